// filter_command.cpp -- one library function over files or standard input.
//
// The whole input goes to the function in one call, so that the result is
// the same whatever the input's line structure: escapes, base64 groups and
// ISO-2022-JP shift states may all run across line ends. Only subheader,
// which decodes one header line, is called line by line.
#include <cstdio>
#include <cstring>
#include <string>

#include "command.h"
#include "mail/library.h"
#include "mail/output.h"
#include "mail/platform.h"

namespace cli {
namespace {

struct Filter {
  const char* name;
  const char* what;
};

const Filter filters[] = {
    {"shift2jis", "Shift_JIS to ISO-2022-JP (half-width katakana folded)"},
    {"jis2shift", "ISO-2022-JP to Shift_JIS"},
    {"shift2utf", "Shift_JIS (code page 932) to UTF-8"},
    {"utf2shift", "UTF-8 to Shift_JIS (no-break and zero-width spaces cleaned)"},
    {"bencode", "base64 in 76-column CR LF lines"},
    {"bdecode", "base64 decoding"},
    {"qencode", "quoted-printable encoding (line ends escaped)"},
    {"qdecode", "quoted-printable decoding (only = CR LF is a soft break)"},
    {"subheader", "header lines, one call each: encoded words and RFC 2231 values"},
    {"subjisoneline", "ISO-2022-JP body to Shift_JIS"},
    {"subjisquoted", "quoted-printable ISO-2022-JP body to Shift_JIS"},
    {"subutfquoted", "quoted-printable UTF-8 body to Shift_JIS"},
    {"subutfbase64", "base64 UTF-8 body to Shift_JIS"},
    {"subbase64", "base64 body, decoded bytes up to the first NUL"},
    {"subutf8bit", "8-bit UTF-8 body to Shift_JIS"},
};

bool read_stdin(std::string& bytes) {
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) bytes.append(chunk, got);
  return !std::ferror(stdin);
}

}  // namespace

void list_filters(void (*line)(const char*, const char*)) {
  for (const Filter& f : filters) line(f.name, f.what);
}

int filter_main(const char* name, int argc, char** argv) {
  const mail::lib::Call call = mail::lib::by_name(name);
  if (!call) return -1;
  const std::string who = std::string("tegamix ") + name;

  std::string input;
  if (argc == 0) {
    if (!read_stdin(input)) {
      std::fprintf(stderr, "%s: reading standard input failed\n", who.c_str());
      return 2;
    }
  }
  for (int i = 0; i < argc; ++i) {
    std::string bytes;
    if (std::strcmp(argv[i], "-") == 0 ? !read_stdin(bytes)
                                       : !mail::platform::read_file(argv[i], bytes)) {
      std::fprintf(stderr, "%s: cannot read %s\n", who.c_str(), argv[i]);
      return 2;
    }
    input += bytes;
  }
  if (input.find('\0') != std::string::npos) {
    std::fprintf(stderr, "%s: the input holds a NUL byte, which no string function can take\n",
                 who.c_str());
    return 2;
  }

  mail::Output out;
  if (std::strcmp(name, "subheader") == 0) {
    // Each line decoded alone, its line end written back after the result.
    std::size_t start = 0;
    while (start < input.size()) {
      std::size_t nl = input.find('\n', start);
      std::size_t next = nl == std::string::npos ? input.size() : nl + 1;
      std::size_t end = nl == std::string::npos ? input.size() : nl;
      if (end > start && input[end - 1] == '\r') --end;
      out.write(call(std::string_view(input).substr(start, end - start)));
      out.write(std::string_view(input).substr(end, next - end));
      start = next;
    }
  } else if (!input.empty()) {
    out.write(call(input));
  }
  return out.finish(who.c_str()) ? 0 : 2;
}

}  // namespace cli
