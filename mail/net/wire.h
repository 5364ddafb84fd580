// wire.h -- one conversation with a server through the library's socket
// functions: lines out through sendjis, lines in through recvsockoneline.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mail {

class Wire {
 public:
  // Connects; false when there is no connection.
  bool open(const std::string& host, int port, int seconds);
  ~Wire();

  // Sends Shift_JIS text as ISO-2022-JP, whole; false when the connection
  // took less.
  bool send(std::string_view sjis);
  bool send_line(std::string_view sjis) { return send(std::string(sjis) + "\r\n"); }
  // Sends Shift_JIS text as the base64 of its ISO-2022-JP form.
  bool send_base64(std::string_view sjis);
  // Uploads a file as base64; false when not all of it went.
  bool send_file_base64(const std::string& path, unsigned size);
  // Reads one line, its line end stripped; false when none came (closed,
  // timed out, or longer than the library's 4001 bytes).
  bool read_line(std::string& line);
  void close();

 private:
  int sock_ = -1;
  std::vector<char> buffer_;
};

// Server text made safe to print: control characters (C0, DEL and C1) and
// bytes that are no UTF-8 become "?"; the rest of UTF-8 stays.
std::string printable(std::string_view text);

}  // namespace mail
