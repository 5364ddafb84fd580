// filter_command.cpp -- one library function over files or standard input.
//
// The files are one text, read and converted in blocks (mail/filter_stream.h)
// that are cut only where the result cannot change: escapes, base64 groups
// and ISO-2022-JP shift states may all run across line ends and across the
// ends of the files, and the bytes are those of one call on the whole text.
// Only subheader and header, which decode one header line, go line by line.
#include <cstdio>
#include <cstring>
#include <string>

#include "command.h"
#include "exit_status.h"
#include "exports/export_contracts.h"
#include "mail/core/output.h"
#include "mail/core/platform.h"
#include "mail/mime/filter_stream.h"
#include "options.h"
#include "stderr_diagnostics.h"

namespace cli {
namespace {

// Beside the library's functions: a header line decoded as decode shows it.
const char* const header_what =
    "header lines decoded as decode shows them (any spelling, runs of words)";

// What the filter of that name does, or nullptr when there is none.
const char* find(const char* name) {
  if (std::strcmp(name, "header") == 0) return header_what;
  for (const tegamix::contracts::StringExport& e : tegamix::contracts::string_exports)
    if (!e.same_as && std::strcmp(e.name, name) == 0) return e.what;
  return nullptr;
}

// Feeds one file (or standard input) to the stream, read straight into the
// stream's own buffer a block at a time; false when it cannot be read, with
// `nul` set when it holds a NUL byte.
bool feed(std::FILE* in, mail::FilterStream& stream, bool& nul) {
  // Unbuffered: a block is one read, not one read and a copy through stdio
  // (standard input only before its first read, when it is named twice).
  static bool standard_set = false;
  if (in != stdin || !standard_set) std::setvbuf(in, nullptr, _IONBF, 0);
  if (in == stdin) standard_set = true;
  while (!stream.ended()) {
    std::size_t room = 0;
    char* at = stream.room(room);
    if (room == 0) break;
    const std::size_t got = std::fread(at, 1, room, in);
    if (got == 0) break;
    const void* z = std::memchr(at, '\0', got);
    if (z) {
      stream.took(static_cast<std::size_t>(static_cast<const char*>(z) - at));
      nul = true;
      return true;
    }
    stream.took(got);
  }
  return !std::ferror(in);
}

}  // namespace

void list_filters(void (*line)(const char*, const char*)) {
  for (const tegamix::contracts::StringExport& e : tegamix::contracts::string_exports) {
    if (e.same_as) continue;
    line(e.name, e.what);
    if (std::strcmp(e.name, "subheader") == 0) line("header", header_what);
  }
}

int filter_main(const char* name, int argc, char** argv) {
  const char* const what = find(name);
  if (!what) return -1;
  const std::string who = std::string("tegamix ") + name;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      const std::string text = "usage: " + who + " [FILE]...\n\n" + what +
                               ".\nThe files (standard input when none is given, or for -) are\n"
                               "one text; the result goes to standard output.\n";
      return print_text(text.c_str());
    }
  }

  // Each block's result goes out in one write, not copied through stdio.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  mail::Output out(stdout, false);  // the library's bytes, as they are
  bool line_end = true;             // whether the result so far ends a line (or is empty)
  auto to_out = mail::sink_of([&](std::string_view bytes) {
    out.write(bytes);
    line_end = bytes.back() == '\n';
    return true;
  });
  auto stream = mail::make_filter_stream(name, to_out);
  bool nul = false;
  for (int i = 0; i < (argc == 0 ? 1 : argc) && !nul && !stream->ended(); ++i) {
    const bool standard = argc == 0 || std::strcmp(argv[i], "-") == 0;
    std::FILE* in = standard ? stdin : mail::platform::open_file(argv[i], "rb");
    const bool ok = in && feed(in, *stream, nul);
    if (in && !standard) std::fclose(in);
    if (!ok) {
      stream->finish();
      finish_output(out, who.c_str());
      mail::error_printf("%s: cannot read %s\n", who.c_str(),
                         standard ? "standard input" : argv[i]);
      return exit_local;
    }
  }
  stream->finish();
  // base64 lines all end, the last one too.
  if (std::strcmp(name, "bencode") == 0 && !line_end) out.write("\r\n");
  if (nul)
    mail::error_printf(
        "%s: the input holds a NUL byte, which no string function can take; "
        "the text after it is not converted\n",
        who.c_str());
  else if (stream->ended())
    mail::error_printf(
        "%s: the result holds a zero byte, where the function ends it; "
        "the text after it is not converted\n",
        who.c_str());
  if (!finish_output(out, who.c_str())) return exit_local;
  return nul ? exit_local : exit_ok;
}

}  // namespace cli
