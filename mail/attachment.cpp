#include "mail/attachment.h"

#include <cstdio>
#include <map>

#include "tegamix.h"
#include "mail/library.h"
#include "mail/body_text.h"
#include "mail/platform.h"

namespace mail {
namespace {

bool b64_symbol(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// The lines handed to the writer: the body's lines, each at most 76 symbols
// (the writer decodes a line of up to 340 symbols; longer lines are cut at
// group boundaries, which decodes the same while no pad has come).
template <typename F>
void base64_lines(std::string_view body, F&& each) {
  std::string line;
  std::size_t symbols = 0;
  auto flush = [&] {
    if (!line.empty()) each(line);
    line.clear();
    symbols = 0;
  };
  for (char c : body) {
    if (c == '\n' || c == '\r') {
      flush();
      continue;
    }
    if (!b64_symbol(static_cast<unsigned char>(c))) continue;
    line += c;
    if (++symbols == 76 && c != '=') flush();
  }
  flush();
}

// What the writer makes of one line: each line is decoded by itself, and
// every group after the line's first "=" gives fewer bytes.
std::int64_t line_size(std::string_view line) {
  std::int64_t n = 0;
  unsigned held = 0, pads = 0;
  for (char c : line) {
    if (!b64_symbol(static_cast<unsigned char>(c))) continue;
    if (c == '=') ++pads;
    if (++held < 4) continue;
    n += pads >= 3 ? 0 : 3 - pads;
    held = 0;
  }
  if (held == 2) n += 1;
  if (held == 3) n += 2;
  return n;
}

// Quoted-printable content decoded, with the "=00" escapes that the string
// decoder would stop at written as zero bytes.
std::string qp_bytes(std::string_view body) {
  const std::string crlf = to_crlf(body);
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t z = crlf.find("=00", at);
    out += lib::qdecode(std::string_view(crlf).substr(at, z == std::string::npos ? z : z - at));
    if (z == std::string::npos) break;
    out += '\0';
    at = z + 3;
  }
  return out;
}

std::string with_number(const std::string& name, long n) {
  if (n == 1) return name;
  const std::size_t dot = name.rfind('.');
  const std::string tag = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + tag;
  return name.substr(0, dot) + tag + name.substr(dot);
}

}  // namespace

std::int64_t decoded_size(const Part& part) {
  if (part.encoding == "base64") {
    std::int64_t n = 0;
    base64_lines(part.body, [&](const std::string& l) { n += line_size(l); });
    return n;
  }
  if (part.encoding == "quoted-printable")
    return static_cast<std::int64_t>(qp_bytes(part.body).size());
  return static_cast<std::int64_t>(part.body.size());
}

Saved save_part(const Part& part, const std::string& folder, const std::string& name) {
  static unsigned counter = 0;
  Saved s;
  const std::string dir = folder + platform::path_separator();
  const std::string temp = dir + ".tegamix-" + std::to_string(platform::process_id()) + "-" +
                           std::to_string(++counter) + ".part";
  if (platform::exists(temp)) platform::remove_file(temp);

  std::int64_t expected = 0;
  if (part.encoding == "base64") {
    const int h = ::openfile(temp.c_str());
    if (h == -1) {
      s.error = "cannot create a file in " + folder;
      return s;
    }
    base64_lines(part.body, [&](const std::string& l) {
      expected += line_size(l);
      ::savefile64(h, l.c_str());
    });
    ::closefile(h);
    // The writer reports nothing; the size on disk tells whether all went.
    if (platform::file_size(temp) != expected) {
      platform::remove_file(temp);
      s.error = "writing into " + folder + " failed (disk full?)";
      return s;
    }
  } else {
    const std::string bytes = part.encoding == "quoted-printable" ? qp_bytes(part.body) : std::string(part.body);
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
      s.error = "cannot create a file in " + folder;
      return s;
    }
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !wrote) {
      platform::remove_file(temp);
      s.error = "writing into " + folder + " failed (disk full?)";
      return s;
    }
    expected = static_cast<std::int64_t>(bytes.size());
  }
  // Numbers already seen taken in this run are not tried again.
  static std::map<std::string, long> next_free;
  long& first = next_free[dir + name];
  if (first == 0) first = 1;
  for (long n = first; n < first + 100000; ++n) {
    const std::string path = dir + with_number(name, n);
    if (platform::exists(path)) continue;
    if (platform::rename_new(temp, path)) {
      first = n + 1;
      s.ok = true;
      s.path = path;
      s.size = expected;
      return s;
    }
  }
  platform::remove_file(temp);
  s.error = "no free name for " + name + " in " + folder;
  return s;
}

}  // namespace mail
