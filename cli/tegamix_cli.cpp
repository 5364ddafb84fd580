// tegamix_cli.cpp -- the tegamix command: one library function as a filter
// from standard input to standard output.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "binary_stdio.h"
#include "connect_command.h"
#include "save_command.h"
#include "upload_command.h"
#include "tegamix.h"

namespace {

// How run() cuts the input: one unit is what a conversion function gets in one call.
enum class Unit {
  line,       // each line, its line end included, in one call
  bare_line,  // each line without its line end, which is written back after the result
  block57,    // blocks of whole 57-byte groups, so that 76-column lines run on
  block,      // blocks of input; a soft break joins the encodings
};

// A row of the table. The function returns the start of its result, and Runner reads from that
// pointer instead of assuming the start of the output buffer.
struct Filter {
  const char* name;
  char* (*convert)(char*, char*);
  Unit unit;
  const char* what;
};

// The exports that only read their text take it as const; the table holds
// one shape for all.
template <char* (*F)(const char*, char*)>
char* reading(char* text, char* out) {
  // F is a template argument, so each use makes a real function of the table's type, and no
  // function pointer has to be cast to another type.
  return F(text, out);
}

const Filter filters[] = {
    {"shift2jis", reading<shift2jis>, Unit::line,
     "Shift_JIS to ISO-2022-JP (half-width katakana folded)"},
    {"jis2shift", reading<jis2shift>, Unit::line, "ISO-2022-JP to Shift_JIS"},
    {"shift2utf", reading<shift2utf>, Unit::line, "Shift_JIS (code page 932) to UTF-8"},
    {"utf2shift", utf2shift, Unit::line,
     "UTF-8 to Shift_JIS (no-break and zero-width spaces cleaned)"},
    {"bencode", reading<bencode>, Unit::block57, "base64 in 76-column CR LF lines"},
    {"bdecode", reading<bdecode>, Unit::line, "base64 decoding, line by line"},
    {"qencode", reading<qencode>, Unit::block, "quoted-printable encoding (line ends escaped)"},
    {"qdecode", reading<qdecode>, Unit::line, "quoted-printable decoding, soft breaks joined"},
    {"subheader", subheader, Unit::bare_line,
     "header lines: MIME encoded words and RFC 2231 values to Shift_JIS"},
    {"subjisoneline", reading<subjisoneline>, Unit::line, "ISO-2022-JP body to Shift_JIS"},
    {"subjisquoted", reading<subjisquoted>, Unit::line,
     "quoted-printable ISO-2022-JP body to Shift_JIS"},
    {"subutfquoted", reading<subutfquoted>, Unit::line, "quoted-printable UTF-8 body to Shift_JIS"},
    {"subutfbase64", reading<subutfbase64>, Unit::line, "base64 UTF-8 body to Shift_JIS"},
    {"subbase64", reading<subbase64>, Unit::line, "base64 body, decoded bytes up to the first NUL"},
    {"subutf8bit", reading<subutf8bit>, Unit::line, "8-bit UTF-8 body to Shift_JIS"},
};

void usage(std::FILE* to) {
  std::fputs(
      "usage: tegamix FUNCTION < input > output\n"
      "       tegamix --help | --version\n"
      "\n"
      "Runs one tegamix library function over standard input and writes its\n"
      "result to standard output, byte for byte. Text is Shift_JIS on the\n"
      "library's side. Input is taken line by line (line ends kept) unless\n"
      "said otherwise. The library works on NUL-terminated strings, so input\n"
      "holding a NUL byte is refused.\n"
      "\n"
      "functions:\n",
      to);
  // The help is made from the table, so a new row shows up by itself. The longest name,
  // subjisoneline, has 13 characters and fits the 14 columns.
  for (const Filter& f : filters) std::fprintf(to, "  %-14s %s\n", f.name, f.what);
  std::fputs("\ncommands:\n", to);
  std::fputs(connect_usage, to);
  std::fputs(upload_usage, to);
  std::fputs(save_usage, to);
  std::fputs(
      "\n"
      "exit status: 0 done; 1 usage; 2 input or output failed, or a NUL byte in the input.\n",
      to);
}

// Calls the filter on one piece at a time and reuses its two buffers between calls. It keeps a
// reference to the filter, which must outlive it.
class Runner {
 public:
  explicit Runner(const Filter& f) : filter_(f) {}

  // Converts one piece; false when output fails.
  bool convert(std::string_view piece, std::string_view line_end = {}) {
    // The piece is a view into a longer text with no NUL at its end, and some functions take a
    // writable pointer, so each call works on a terminated copy.
    text_.assign(piece.begin(), piece.end());
    text_.push_back('\0');
    // Room for the longest result of any function: 5 bytes per input byte.
    const std::size_t capacity = piece.size() * 5 + 8;
    // A piece of 100 bytes gets 508 bytes and one more for the NUL set below.
    out_.assign(capacity + 1, 'x');
    out_[capacity] = '\0';
    const char* result = filter_.convert(text_.data(), out_.data());
    const std::size_t length = std::strlen(result);
    // Points into the buffers of this call, so last() holds good only until the next convert().
    last_ = std::string_view(result, length);
    return write(last_) && write(line_end);
  }

  bool write(std::string_view bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  }

  std::string_view last() const { return last_; }

 private:
  const Filter& filter_;
  std::vector<char> text_;
  std::vector<char> out_;
  std::string_view last_;
};

// Reads chunks into pending, converts every whole unit found there and carries the rest over to
// the next chunk. Returns the exit status, 0 or 2.
int run(const Filter& f) {
  Runner runner(f);
  std::string pending;
  std::vector<char> chunk(1 << 16);
  bool first_block = true;
  // 57 bytes make 76 base64 characters, so a block of 58368 bytes gives 1024 full lines, and the
  // output of one block joins the next without a short line between them.
  const std::size_t block = f.unit == Unit::block57 ? 57 * 1024 : 1 << 16;

  auto emit_line = [&](std::string_view line) {
    if (f.unit == Unit::bare_line) {
      // "ab\r\n" is converted as "ab" and its "\r\n" is written back unchanged. A last line
      // without a line end gets an empty one.
      std::size_t end = line.size();
      if (end && line[end - 1] == '\n') --end;
      if (end && line[end - 1] == '\r') --end;
      return runner.convert(line.substr(0, end), line.substr(end));
    }
    return runner.convert(line);
  };
  auto emit_block = [&](std::string_view piece) {
    // Encodings of separate calls each restart their lines; a soft break
    // keeps quoted-printable lines within 76 columns across the seam.
    if (f.unit == Unit::block && !first_block && !runner.last().ends_with("=\r\n") &&
        !runner.write("=\r\n"))
      return false;
    first_block = false;
    return runner.convert(piece);
  };

  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stdin);
    if (got == 0) break;
    // Checked chunk by chunk, so results from earlier chunks may already be written when the input
    // is refused.
    if (std::memchr(chunk.data(), '\0', got)) {
      std::fprintf(stderr,
                   "tegamix %s: the input holds a NUL byte, which no string function can take\n",
                   f.name);
      return 2;
    }
    pending.append(chunk.data(), got);
    bool by_line = f.unit == Unit::line || f.unit == Unit::bare_line;
    std::size_t start = 0;
    if (by_line) {
      // With "a\nbc" pending, "a\n" is converted and "bc" waits for more input, so a line that
      // spans two chunks still reaches the function whole.
      for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
        if (!emit_line(std::string_view(pending).substr(start, nl + 1 - start))) return 2;
    } else {
      for (; pending.size() - start >= block; start += block)
        if (!emit_block(std::string_view(pending).substr(start, block))) return 2;
    }
    // Erased once after the loops, because the views passed on point into pending and start counts
    // from its beginning.
    pending.erase(0, start);
  }
  // fread returns 0 at the end of input and on an error alike. The check stands before the
  // remainder is handled, so a line cut short by a read error is not converted as if it were
  // complete.
  if (std::ferror(stdin)) {
    std::fprintf(stderr, "tegamix %s: reading standard input failed\n", f.name);
    return 2;
  }
  // What is left is a last line without a line end, or a block shorter than the full size.
  if (!pending.empty()) {
    const bool by_line = f.unit == Unit::line || f.unit == Unit::bare_line;
    if (!(by_line ? emit_line(pending) : emit_block(pending))) return 2;
  }
  // fwrite may only have filled the stream's buffer, so a full disk can show up as late as this
  // flush.
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "tegamix %s: writing standard output failed\n", f.name);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  use_binary_stdio();
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("tegamix " TEGAMIX_VERSION);
    return 0;
  }
  // The commands take arguments of their own, so they are matched before the count is checked.
  // Each gets only what follows its name.
  if (argc >= 2 && std::strcmp(argv[1], "connect") == 0) return connect_command(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "upload") == 0) return upload_command(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "save") == 0) return save_command(argc - 2, argv + 2);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  // A filter takes no arguments, so any other count ends here, including --version or --help with
  // something after it.
  if (argc != 2) {
    usage(stderr);
    return 1;
  }
  for (const Filter& f : filters)
    if (std::strcmp(argv[1], f.name) == 0) return run(f);
  std::fprintf(stderr, "tegamix: unknown function '%s' (see tegamix --help)\n", argv[1]);
  return 1;
}
