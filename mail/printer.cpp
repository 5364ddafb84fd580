/*
 * Prints one parsed message either as readable text or, with the structure option, as one record
 * per line with decoded text and content in hex. Printer walks the tree of parts: message writes
 * the header fields and hands over to content, which descends into containers and sends each leaf
 * to text or attachment. An attached message leads from content back to message, one level deeper.
 * Decoded text is Shift_JIS until terminal converts it for output, and warnings go to stderr and
 * are counted in the report.
 */
#include "mail/printer.h"

#include <cstdio>

#include "mail/library.h"
#include "mail/attachment.h"
#include "mail/body_text.h"
#include "mail/header_text.h"
#include "mail/mime.h"
#include "mail/safe_name.h"
#include "mail/platform.h"

namespace mail {
namespace {

const char* const shown_fields[] = {"Date", "From", "To", "Cc", "Subject"};

// Hex holds no spaces or line ends, so any text fits into one field of a record: "A\n" becomes
// "410a". The unsigned cast keeps bytes from 0x80 up from giving a negative index.
std::string hex(std::string_view s) {
  static const char digits[] = "0123456789abcdef";
  std::string r;
  r.reserve(s.size() * 2);
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    r += digits[u >> 4];
    r += digits[u & 15];
  }
  return r;
}

// The order decides: a text part with a file name is an attachment even when its disposition does
// not say so, and a nameless text/html part is body text.
bool is_attachment(const Part& p) {
  if (p.container) return false;
  if (p.disposition == "attachment") return true;
  if (p.file_name()) return true;
  return p.type.compare(0, 5, "text/") != 0;
}

// Serves a single message and keeps references to the label, options, output and report, which
// must all outlive it.
class Printer {
 public:
  Printer(const std::string& label, const PrintOptions& o, Output& out, PrintReport& r)
      : label_(label), o_(o), out_(out), r_(r) {}

  void message(const Part& m, int depth) {
    for (const char* name : shown_fields) {
      const Field* f = m.field(name);
      if (!f) continue;
      bool unknown = false;
      const std::string text = terminal(decode_header(f->value, &unknown));
      if (unknown)
        warn(std::string("a word of ") + name + " in a character set that is not supported");
      if (o_.structure) {
        line("header " + std::to_string(depth) + " " + name + " " + hex(text));
      } else {
        line(std::string(name) + ": " + text);
      }
    }
    if (!o_.structure) line("");
    content(m, depth);
  }

 private:
  void content(const Part& p, int depth) {
    if (o_.structure)
      line("part " + std::to_string(depth) + " " + p.type + " " +
           (p.container ? "container" : "leaf") + " " +
           (p.container ? std::string("-") : hex(p.body)));
    for (const std::string& d : p.defects) warn(d);
    if (p.container && p.type.compare(0, 8, "message/") == 0) {
      if (!o_.structure) line("--- attached message (" + p.type + ")");
      // Relies on a message/ container holding at least one part.
      message(p.parts[0], depth + 1);
      return;
    }
    if (p.container) {
      const Part* chosen = nullptr;
      if (p.type == "multipart/alternative") {
        // The first text/plain part that is no attachment wins; without one the first part is
        // taken. With text/html before text/plain, only the plain part is printed.
        for (const Part& c : p.parts)
          if (!chosen && c.type == "text/plain" && !is_attachment(c)) chosen = &c;
        if (!chosen && !p.parts.empty()) chosen = &p.parts[0];
      }
      for (const Part& c : p.parts) {
        // Passed-over alternatives are neither printed nor saved, and their attachments get no
        // number. The structure listing visits them all, so its numbering can differ.
        if (chosen && &c != chosen && !o_.structure) continue;
        content(c, depth + 1);
      }
      return;
    }
    if (is_attachment(p)) {
      attachment(p, depth);
    } else {
      text(p, depth);
    }
  }

  void text(const Part& p, int depth) {
    TextProblems problems;
    std::string t = to_lf(terminal(decode_text(p, problems)));
    if (problems.unknown_charset)
      warn("the character set \"" + p.charset() + "\" is not supported; the text is not shown");
    if (problems.unknown_encoding)
      warn("the transfer encoding \"" + p.encoding +
           "\" is not supported; the text is shown as it is");
    if (problems.nul_bytes) warn("a text part holds NUL bytes, which were left out");
    if (o_.structure) {
      line("text " + std::to_string(depth) + " " + hex(t));
      return;
    }
    // Checked after the structure branch, which writes its text record even for an unknown
    // character set.
    if (problems.unknown_charset) {
      line("[text in " + p.charset() + ", " + std::to_string(p.body.size()) + " bytes, not shown]");
      return;
    }
    out_.write(t);
    // Ends the text with a line break so that whatever follows starts on a line of its own.
    if (!t.empty() && t.back() != '\n') out_.write("\n");
  }

  void attachment(const Part& p, int depth) {
    // Counted before anything can fail, so an attachment that is not saved keeps its number and
    // the next one still moves on.
    ++index_;
    const Param* fn = p.file_name();
    bool unknown = false;
    std::string sjis = fn ? decode_param(*fn, &unknown) : std::string();
    if (unknown) warn("an attachment name in a character set that is not supported");
    const std::string shown = terminal(sjis);
    // -1 means not yet known: a successful save supplies the size, otherwise decoded_size works it
    // out below.
    std::int64_t size = -1;
    std::string where;
    if (!o_.save_dir.empty()) {
      // Names on disk are UTF-8 on Linux and code page 932 on Windows.
      const std::string fs = platform_utf8_ ? lib::shift2utf(sjis) : sjis;
      const std::string safe =
          safe_name(fs, !platform_utf8_, "attachment-" + std::to_string(index_));
      Saved s = save_part(p, o_.save_dir, safe);
      if (s.ok) {
        size = s.size;
        ++r_.saved;
        where = " saved as " + (platform_utf8_ == o_.utf8 ? s.path : convert_path(s.path));
      } else {
        // A failed save sets its own flag instead of adding to the problem count, and the
        // remaining parts are still printed.
        r_.failed = true;
        std::fprintf(stderr, "%s: %s: attachment %s not saved: %s\n", o_.who, label_.c_str(),
                     shown.c_str(), s.error.c_str());
        where = " NOT saved";
      }
    }
    if (size < 0) size = decoded_size(p);
    if (o_.structure) {
      line("file " + std::to_string(depth) + " " + hex(shown) + " " + std::to_string(size));
      return;
    }
    line("[attachment " + std::to_string(index_) + ": " + (shown.empty() ? "(no name)" : shown) +
         " (" + p.type + ", " + std::to_string(size) + " bytes)" + where + "]");
  }

  std::string convert_path(const std::string& path) {
    // Called only when disk names and output differ in encoding, so output in UTF-8 implies a
    // Shift_JIS path, and the other way round.
    return o_.utf8 ? lib::shift2utf(path) : lib::utf2shift(path);
  }

  std::string terminal(const std::string& sjis) { return o_.utf8 ? lib::shift2utf(sjis) : sjis; }

  void line(const std::string& s) {
    out_.write(s);
    out_.write("\n");
  }

  void warn(const std::string& what) {
    ++r_.problems;
    out_.flush();  // so that the warning stands after what came before it
    std::fprintf(stderr, "%s: %s: %s\n", o_.who, label_.c_str(), what.c_str());
  }

 public:
  const Part* top_ = nullptr;
  // Must be set before message is called, since attachment uses it to choose the encoding of file
  // names.
  bool platform_utf8_ = true;

 private:
  const std::string& label_;
  const PrintOptions& o_;
  Output& out_;
  PrintReport& r_;
  // Runs through the whole tree, attached messages included, because the same Printer handles
  // them.
  int index_ = 0;
};

}  // namespace

void print_message(std::string_view raw, const std::string& label, const PrintOptions& options,
                   Output& out, PrintReport& report) {
  ++report.messages;
  // Lives to the end of the function, as the printing works on references and pointers into this
  // tree.
  const Part m = parse_message(raw);
  Printer p(label, options, out, report);
  p.top_ = &m;
  p.platform_utf8_ = platform::terminal_is_utf8();
  if (options.structure) {
    out.write("message " + std::string(label) + "\n");
  } else {
    out.write("=== " + std::string(label) + "\n");
  }
  p.message(m, 0);
}

}  // namespace mail
