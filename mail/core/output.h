// output.h -- standard output that remembers whether a write failed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace mail {

class Output {
 public:
  // `text`: what is written is text, and on a console that takes characters
  // (a Windows console) it goes out as characters, so it must then be UTF-8
  // (console() says so). Else the bytes go out as they are.
  explicit Output(std::FILE* to = stdout, bool text = true);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view bytes);
  void flush();
  // Whether the text goes to a console as characters: every character
  // shows, and the caller writes UTF-8 whatever the output was asked to be.
  bool console() const { return console_; }
  // Whether every write and flush so far went out whole.
  bool ok() const { return !failed_; }
  // Flushes; true when every byte went out.
  bool finish();

 private:
  void drain(bool all);

  std::FILE* to_;
  bool console_ = false;
  bool failed_ = false;
  std::string pending_;  // console text not yet written
};

// UTF-8 text on standard error: as characters on a console that takes
// them, else as bytes. error_line adds the line end; error_printf formats.
void error_text(std::string_view utf8);
void error_line(std::string_view utf8);
// (Its formats are checked as the C library's printf reads them: mingw-w64's
// is GNU's, which the build names.)
void error_printf(const char* format, ...) __attribute__((format(TEGAMIX_PRINTF_FORMAT, 1, 2)));

}  // namespace mail
