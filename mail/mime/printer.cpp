#include "mail/mime/printer.h"

#include <cstdio>
#include <vector>

#include "mail/mime/attachment.h"
#include "mail/mime/base64_groups.h"
#include "mail/mime/body_text.h"
#include "mail/mime/header_text.h"
#include "mail/mime/mime.h"
#include "mail/store/safe_name.h"
#include "mail/mime/uuencode.h"
#include "mail/text/visible_text.h"

namespace mail {
namespace {

const char* const shown_fields[] = {"Date", "From", "To", "Cc", "Subject"};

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

bool is_attachment(const Part& p) {
  if (p.container) return false;
  if (p.disposition == "attachment") return true;
  if (p.file_name()) return true;
  return p.type.compare(0, 5, "text/") != 0;
}

class Printer {
 public:
  Printer(const std::string& label, const PrintOptions& o, Output& out, PrintReport& r,
          const ReadProgress& progress)
      : label_(label), o_(o), out_(out), r_(r), progress_(progress) {}

  void message(const Part& m, int depth) {
    for (const char* name : shown_fields) {
      const Field* f = m.field(name);
      if (!f) continue;
      HeaderProblems hp;
      bool lost = false;
      const std::string text = terminal(visible_field(decode_header(f->value, &hp)), &lost);
      header_warnings(hp, std::string("the ") + name + " field");
      if (lost) lost_warning(std::string("the ") + name + " field");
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
  void header_warnings(const HeaderProblems& hp, const std::string& where) {
    if (hp.unknown)
      warn(where + " has a word in a character set that is not supported; its ASCII is shown");
    if (!hp.guessed.empty()) warn(where + " holds 8-bit text, read as " + hp.guessed);
    if (hp.zero_bytes) warn(where + " holds zero bytes, shown as ^@");
    if (hp.invalid)
      warn(where + ": " + std::to_string(hp.invalid) +
           " bytes or codes that its character set does not hold are shown as replacement "
           "characters");
  }

  void lost_warning(const std::string& where) {
    warn(where + " holds characters that code page 932 cannot show; they are shown as ?");
  }

  void content(const Part& p, int depth) {
    ++part_number_;
    if (o_.structure)
      line("part " + std::to_string(depth) + " " + p.type + " " +
           (p.container ? "container" : "leaf") + " " +
           (p.container ? std::string("-") : hex(p.body)));
    for (const std::string& d : p.defects) warn(d);
    if (p.container && p.type.compare(0, 8, "message/") == 0) {
      if (!o_.structure) line("--- attached message (" + p.type + ")");
      message(p.parts[0], depth + 1);
      return;
    }
    if (p.container) {
      const Part* chosen = nullptr;
      if (p.type == "multipart/alternative") {
        for (const Part& c : p.parts)
          if (!chosen && c.type == "text/plain" && !is_attachment(c)) chosen = &c;
        if (!chosen && !p.parts.empty()) chosen = &p.parts[0];
      }
      for (const Part& c : p.parts) {
        if (chosen && &c != chosen && !o_.structure) continue;
        content(c, depth + 1);
      }
      return;
    }
    if (p.encoding == "base64" && base64_after_pad(p.body, progress_))
      warn(part_name(p) + ": text after the end of its base64 data is left out");
    if (uuencoded(p.encoding)) {
      const Uuencoded u = uu_to_base64(p.body);
      if (!u.begun || !u.ended || u.damaged)
        warn(part_name(p) + ": the uuencoded data is cut short; what there is is kept");
    }
    if (is_attachment(p)) {
      attachment(p, depth);
    } else if (!text_with_uu_blocks(p, depth)) {
      text(p, depth);
    }
  }

  // Older mailers sent attachments as uuencoded blocks inside plain text:
  // the text is shown without them and each block saved as an attachment.
  bool text_with_uu_blocks(const Part& p, int depth) {
    if (p.type != "text/plain" ||
        (p.encoding != "7bit" && p.encoding != "8bit" && p.encoding != "binary"))
      return false;
    const std::vector<UuBlock> blocks = uu_blocks(p.body);
    if (blocks.empty()) return false;
    // The text between the blocks, kept here: parts hold views of the message.
    std::string between;
    std::size_t at = 0;
    for (const UuBlock& b : blocks) {
      between.append(p.body, at, b.begin - at);
      at = b.end;
    }
    between.append(p.body.substr(at));
    Part rest = p;
    rest.body = between;
    text(rest, depth);
    for (const UuBlock& b : blocks) {
      Part file;
      file.type = "application/octet-stream";
      file.encoding = "x-uuencode";
      file.body = p.body.substr(b.begin, b.end - b.begin);
      file.disposition = "attachment";
      file.disposition_params.push_back({"filename", uu_to_base64(file.body).name, false, {}});
      attachment(file, depth);
    }
    return true;
  }

  // Warnings about a part name it by its number in document order (the
  // message itself is part 1) and its type.
  std::string part_name(const Part& p) const {
    return "part " + std::to_string(part_number_) + " (" + p.type + ")";
  }

  void text(const Part& p, int depth) {
    TextProblems problems;
    bool lost = false;
    const std::string where = part_name(p);
    std::string t = terminal(visible_text(to_lf(decode_text(p, problems, progress_))), &lost);
    if (problems.unknown_charset)
      warn(where + ": the character set \"" + p.charset() +
           "\" is not supported; the text is not shown");
    if (problems.unknown_encoding)
      warn(where + ": the transfer encoding \"" + p.encoding +
           "\" is not supported; the text is shown as it is");
    if (problems.zero_bytes) warn(where + " holds zero bytes, shown as ^@");
    if (!problems.guessed.empty())
      warn(where + " is labelled " + (p.charset().empty() ? "with no charset" : p.charset()) +
           " but holds 8-bit text, read as " + problems.guessed);
    if (problems.invalid)
      warn(where + ": " + std::to_string(problems.invalid) +
           " bytes or codes that its character set does not hold are shown as replacement "
           "characters");
    if (lost) lost_warning(where);
    if (o_.structure) {
      line("text " + std::to_string(depth) + " " + hex(t));
      return;
    }
    if (problems.unknown_charset) {
      line("[text in " + terminal(visible_field(p.charset())) + ", " +
           std::to_string(p.body.size()) + " bytes, not shown]");
      return;
    }
    out_.write(t);
    if (!t.empty() && t.back() != '\n') out_.write("\n");
  }

  void attachment(const Part& p, int depth) {
    ++index_;
    const Param* fn = p.file_name();
    HeaderProblems hp;
    const std::string utf8 = fn ? decode_param(*fn, &hp) : std::string();
    header_warnings(hp, "the name of attachment " + std::to_string(index_));
    bool lost = false;
    const std::string shown = terminal(visible_field(utf8), &lost);
    if (lost) lost_warning("the name of attachment " + std::to_string(index_));
    std::int64_t size = -1;
    std::string where, path;
    if (!o_.save_dir.empty()) {
      // Names on disk are UTF-8 on Linux and code page 932 on Windows; the
      // name's control characters become "_" there.
      const UserCharset names = o_.terminal.file_names;
      bool fs_lost = false;
      const std::string fs = recode(utf8, UserCharset::utf8, names, &fs_lost);
      if (fs_lost)
        warn("the name of attachment " + std::to_string(index_) +
             " holds characters that file names here cannot hold; they are written as _");
      const std::string safe =
          safe_name(fs, names == UserCharset::cp932, "attachment-" + std::to_string(index_));
      Saved s = save_part(p, o_.save_dir, safe, progress_);
      if (s.ok) {
        size = s.size;
        ++r_.saved;
        path = recode(s.path, names, o_.terminal.text);
        where = " saved as " + path;
      } else {
        r_.failed = true;
        if (o_.diagnostics)
          o_.diagnostics->error(label_, "attachment " + shown + " not saved: " + s.error);
        where = " NOT saved";
      }
    }
    if (size < 0) size = decoded_size(p, progress_);
    if (o_.structure) {
      line("file " + std::to_string(depth) + " " + hex(shown) + " " + std::to_string(size) + " " +
           (path.empty() ? std::string("-") : hex(path)));
      return;
    }
    line("[attachment " + std::to_string(index_) + ": " + (shown.empty() ? "(no name)" : shown) +
         " (" + p.type + ", " + std::to_string(size) + " bytes)" + where + "]");
  }

  // Decoded text (UTF-8) in the terminal's charset.
  std::string terminal(const std::string& utf8, bool* lost = nullptr) {
    return recode(utf8, UserCharset::utf8, o_.terminal.text, lost);
  }

  void line(const std::string& s) {
    out_.write(s);
    out_.write("\n");
  }

  void warn(const std::string& what) {
    ++r_.problems;
    if (!o_.diagnostics) return;
    out_.flush();  // so that the warning stands after what came before it
    o_.diagnostics->warning(label_, what);
  }

  const std::string& label_;
  const PrintOptions& o_;
  Output& out_;
  PrintReport& r_;
  ReadProgress progress_;
  int index_ = 0;
  int part_number_ = 0;
};

}  // namespace

void print_message(std::string_view raw, const std::string& label, const PrintOptions& options,
                   Output& out, PrintReport& report, const ReadProgress& progress) {
  ++report.messages;
  const Part m = parse_message(raw, progress);
  Printer p(label, options, out, report, progress);
  if (options.structure) {
    out.write("message " + std::string(label) + "\n");
  } else {
    out.write("=== " + std::string(label) + "\n");
  }
  p.message(m, 0);
}

}  // namespace mail
