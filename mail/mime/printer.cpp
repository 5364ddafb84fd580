/*
 * Prints one mail message for reading, or, with the structure option, as one-line records whose
 * free text is in hex. The message is parsed into a tree of parts, and a to-do list walks it: each
 * step takes one part, prints header fields if it is a message, and either queues its children or
 * shows it as text or as an attachment. Whatever comes from the mail for display is decoded to
 * UTF-8, made visible, then converted to the output's encoding, in that order. Problems met on the
 * way are counted in the report and told to the diagnostics when there are any. The carrier, the
 * charsets and the running numbers are kept in the printer between steps.
 */
#include "mail/mime/printer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "mail/mime/attachment.h"
#include "mail/mime/base64_groups.h"
#include "mail/mime/body_text.h"
#include "mail/mime/text_pieces.h"
#include "mail/text/carrier_emoji.h"
#include "mail/mime/header_text.h"
#include "mail/mime/mime.h"
#include "mail/store/safe_name.h"
#include "mail/mime/uuencode.h"
#include "mail/text/visible_text.h"

namespace mail {
namespace {

// The output follows this order whatever the order in the message. Of a field that occurs twice
// only the first is shown, since Part::field returns the first match.
const char* const shown_fields[] = {"Date", "From", "To", "Cc", "Subject"};

// Keeps text with blanks or line ends a single word in a structure record: "a b" becomes "612062".
// Empty input gives an empty string, so the record then has nothing in that place.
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

// The tests run in order, and a name alone is enough: a text/plain part with a file name is an
// attachment even when its disposition is "inline". Without a name, text of each subtype is shown,
// while an image or a message/delivery-status leaf counts as an attachment.
bool is_attachment(const Part& p) {
  if (p.container) return false;
  if (p.disposition == "attachment") return true;
  if (p.file_name()) return true;
  return p.type.compare(0, 5, "text/") != 0;
}

class Printer {
 public:
  // The label, options, output and report are held by reference and must outlive the printer; only
  // the progress object is copied.
  Printer(const std::string& label, const PrintOptions& o, Output& out, PrintReport& r,
          const ReadProgress& progress)
      : label_(label), o_(o), out_(out), r_(r), progress_(progress) {}

  // The message's label (its path, UTF-8) in the output's encoding.
  void begin() {
    bool lost = false;
    const std::string shown = terminal(label_, &lost);
    line((o_.structure ? "message " : "=== ") + shown);
    if (lost) lost_warning("the message's name");
  }

  void message(const Part& m, int depth) {
    // The parts to print, the next last: a message may nest far deeper
    // than the stack would take. A message's header fields come first.
    std::vector<Pending> todo{{&m, depth, true, Carrier::unknown}};
    while (!todo.empty()) {
      // Copied out before the pop, because content() pushes onto the same vector, which may move
      // its elements.
      const Pending next = todo.back();
      todo.pop_back();
      // Each entry brings its own carrier, so parts that follow an attached message go back to the
      // outer sender's. An attached message without a From field keeps the one it was queued with.
      carrier_ = next.carrier;
      if (next.fields) {
        // Phone pictograms are read as the sender's carrier's.
        if (const Field* from = next.part->field("From")) carrier_ = carrier_of(from->value);
        fields(*next.part, next.depth);
      }
      content(*next.part, next.depth, todo);
    }
  }

 private:
  // The part pointer refers into the parsed tree, which must stay unchanged while entries are
  // waiting.
  struct Pending {
    const Part* part;
    int depth;
    bool fields;  // a message: its header fields are printed first
    Carrier carrier;
  };

  void fields(const Part& m, int depth) {
    // The charsets that the message's texts name, for raw 8-bit header text.
    charsets_.clear();
    // The walk also enters attached messages, so their text charsets are candidates too. They are
    // kept in document order without duplicates.
    walk(m, [&](const Part& p, int) {
      if (p.container || p.type.compare(0, 5, "text/") != 0) return;
      std::string cs = p.charset();
      if (!cs.empty() && std::find(charsets_.begin(), charsets_.end(), cs) == charsets_.end())
        charsets_.push_back(std::move(cs));
    });
    for (const char* name : shown_fields) {
      const Field* f = m.field(name);
      if (!f) continue;
      HeaderProblems hp;
      bool lost = false;
      const std::string decoded = visible_field(decode_header(f->value, &hp, &charsets_));
      // hp.cp932 is set by the decoding just above, so these two statements cannot be merged or
      // swapped.
      const std::string text = terminal(decoded, &lost, hp.cp932);
      header_warnings(hp, std::string("the ") + name + " field");
      if (lost) lost_warning(std::string("the ") + name + " field");
      if (o_.structure) {
        // At depth 0 a subject "Hi" gives "header 0 Subject 4869".
        line("header " + std::to_string(depth) + " " + name + " " + hex(text));
      } else {
        line(std::string(name) + ": " + text);
      }
    }
    if (!o_.structure) line("");
  }

  // A default HeaderProblems gives no warning, so attachment() can call this even when there is no
  // name to decode. The cp932 flag is not reported here; it only steers terminal().
  void header_warnings(const HeaderProblems& hp, const std::string& where) {
    if (hp.unknown)
      warn(where + " has a word in a character set that is not supported; its ASCII is shown");
    if (!hp.guessed.empty()) warn(where + " holds 8-bit text, read as " + hp.guessed);
    if (hp.zero_bytes) warn(where + " holds zero bytes, shown as ^@");
    if (hp.line_ends) line_end_warning(where, hp.line_ends);
    if (hp.raw_bytes)
      warn(where + ": " + std::to_string(hp.raw_bytes) +
           " 8-bit bytes that no character set of the message reads are shown as <XX>");
    if (hp.invalid)
      warn(where + ": " + std::to_string(hp.invalid) +
           " bytes or codes that its character set does not hold are shown as replacement "
           "characters");
    if (hp.unread) unread_warning(where, hp.unread);
  }

  void unread_warning(const std::string& where, std::size_t runs) {
    warn(where + ": " + std::to_string(runs) +
         " runs in a character set that this system cannot convert (JIS X 0212, KS C 5601, "
         "GB 2312, JIS X 0213 and the like) are shown as they came, escapes as ^[");
  }

  void line_end_warning(const std::string& where, std::size_t n) {
    warn(where + ": " + std::to_string(n) +
         " ISO-2022-JP line ends come in two-byte mode without a return to ASCII; the text "
         "is read as returning to ASCII there");
  }

  void lost_warning(const std::string& where) {
    warn(where + " holds characters that code page 932 cannot show; they are shown as ?");
  }

  void content(const Part& p, int depth, std::vector<Pending>& todo) {
    // Counted before the first warning below, since part_name() reads this number for the part in
    // hand.
    ++part_number_;
    if (o_.structure)
      line("part " + std::to_string(depth) + " " + p.type + " " +
           (p.container ? "container" : "leaf") + " " +
           (p.container ? std::string("-") : hex(p.body)));
    for (const std::string& d : p.defects) warn(d);
    if (p.container && p.type.compare(0, 8, "message/") == 0) {
      if (!o_.structure) line("--- attached message (" + p.type + ")");
      todo.push_back({&p.parts[0], depth + 1, true, carrier_});
      return;
    }
    if (p.container) {
      // Outside structure mode one alternative is shown: the first text/plain that is no
      // attachment, or else the first part whatever its type. In structure mode each alternative
      // is listed.
      const Part* chosen = nullptr;
      if (p.type == "multipart/alternative") {
        for (const Part& c : p.parts)
          if (!chosen && c.type == "text/plain" && !is_attachment(c)) chosen = &c;
        if (!chosen && !p.parts.empty()) chosen = &p.parts[0];
      }
      // Pushed in reverse because the list is taken from its end: parts A, B, C go in as C, B, A
      // and come out as A, B, C. The choice is compared by address, as two alternatives may have
      // equal types.
      for (auto c = p.parts.rbegin(); c != p.parts.rend(); ++c) {
        if (chosen && &*c != chosen && !o_.structure) continue;
        todo.push_back({&*c, depth + 1, false, carrier_});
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
    // The blocks are looked for in the raw body, which is the text itself only under these three
    // encodings. Returning false leaves the part to the caller, which shows it with text().
    if (p.type != "text/plain" ||
        (p.encoding != "7bit" && p.encoding != "8bit" && p.encoding != "binary"))
      return false;
    const std::vector<UuBlock> blocks = uu_blocks(p.body, progress_);
    if (blocks.empty()) return false;
    // The text between the blocks, kept here: parts hold views of the message.
    std::string between;
    // `at` is the end of the last block copied around. In a 100-byte body with a block from 40 to
    // 70, bytes 0 to 39 and then 70 to 99 are kept. This relies on blocks that come in order and
    // do not overlap.
    std::size_t at = 0;
    for (const UuBlock& b : blocks) {
      between.append(p.body, at, b.begin - at);
      at = b.end;
    }
    between.append(p.body.substr(at));
    // A copy keeps the type, charset and encoding that text() needs. Its body is a view of
    // `between`, which therefore has to live until text() returns.
    Part rest = p;
    rest.body = between;
    text(rest, depth);
    for (const UuBlock& b : blocks) {
      // A part made up for the block, so that attachment() can treat it like a real one. It takes
      // an attachment number but no part number, and its body stays a view of the message.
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

  // A text this large is shown piece by piece as it is decoded, never held
  // whole (the warnings about it then come after it).
  static constexpr std::size_t whole_text_limit = 4 << 20;

  void text(const Part& p, int depth) {
    TextProblems problems;
    bool lost = false;
    // The limit is measured on the body before transfer decoding, and a body of exactly 4194304
    // bytes is still held whole. Structure mode needs the whole text, as it goes on one line in
    // hex.
    if (p.body.size() > whole_text_limit && !o_.structure && mail::text_in_pieces(p)) {
      show_in_pieces(p, problems, lost);
      text_warnings(p, problems, lost);
      if (problems.unknown_charset) not_shown(p);
      return;
    }
    const std::string decoded = visible_text(to_lf(decode_text(p, problems, progress_)));
    // problems.cp932 has its value only after decode_text() has run, so the conversion must come
    // second.
    const std::string t = terminal(decoded, &lost, problems.cp932);
    text_warnings(p, problems, lost);
    if (o_.structure) {
      line("text " + std::to_string(depth) + " " + hex(t));
      return;
    }
    // Tested after the structure branch, so a structure record is written even for an unknown
    // charset; only the readable output puts a notice in place of the text.
    if (problems.unknown_charset) {
      not_shown(p);
      return;
    }
    out_.write(t);
    // Ends the last line so that what follows starts on its own; an empty text adds nothing.
    if (!t.empty() && t.back() != '\n') out_.write("\n");
  }

  void show_in_pieces(const Part& p, TextProblems& problems, bool& lost) {
    // Starts true so that a text with no output gets no line end, and keeps its value over pieces
    // that come out empty.
    bool ends_line = true;
    bool held_cr = false;  // a CR at a piece's end, whose LF may start the next
    decode_text_pieces(p, problems, progress_, [&](std::string_view utf8) {
      std::string piece;
      // The CR held back goes before the next piece, so that to_lf() sees the pair together: "a\r"
      // then "\nb" is written as "a" and "\nb", one line end and not two.
      if (held_cr) piece += '\r';
      piece.append(utf8);
      held_cr = !piece.empty() && piece.back() == '\r';
      if (held_cr) piece.pop_back();
      const std::string t = terminal(visible_text(to_lf(piece)), &lost, problems.cp932);
      out_.write(t);
      if (!t.empty()) ends_line = t.back() == '\n';
    });
    // No piece followed the held CR, so it was a line end of its own.
    if (held_cr) {
      out_.write("\n");
      ends_line = true;
    }
    if (!ends_line) out_.write("\n");
  }

  void not_shown(const Part& p) {
    // The charset name comes from the message, so it is made visible like other mail text. The
    // size is that of the body as sent, before transfer decoding.
    line("[text in " + terminal(visible_field(p.charset())) + ", " + std::to_string(p.body.size()) +
         " bytes, not shown]");
  }

  void text_warnings(const Part& p, const TextProblems& problems, bool lost) {
    const std::string where = part_name(p);
    if (problems.unknown_charset)
      warn(where + ": the character set \"" + p.charset() +
           "\" is not supported; the text is not shown");
    if (problems.unknown_encoding)
      warn(where + ": the transfer encoding \"" + p.encoding +
           "\" is not supported; the text is shown as it is");
    if (problems.ascii_shown)
      warn(where + ": the character set \"" + p.charset() +
           "\" is not known; its text is all 7-bit and is shown as it is");
    if (problems.line_ends) line_end_warning(where, problems.line_ends);
    if (problems.zero_bytes) warn(where + " holds zero bytes, shown as ^@");
    if (!problems.guessed.empty())
      warn(where + " is labelled " + (p.charset().empty() ? "with no charset" : p.charset()) +
           " but its text reads as " + problems.guessed);
    if (problems.invalid)
      warn(where + ": " + std::to_string(problems.invalid) +
           " bytes or codes that its character set does not hold are shown as replacement "
           "characters");
    if (problems.unread) unread_warning(where, problems.unread);
    if (lost) lost_warning(where);
  }

  void attachment(const Part& p, int depth) {
    // Runs on through attached messages, so a number names one attachment in the whole printout.
    // It also gives the fallback file name, such as "attachment-3".
    ++index_;
    const Param* fn = p.file_name();
    HeaderProblems hp;
    const std::string utf8 = fn ? decode_param(*fn, &hp, &charsets_) : std::string();
    header_warnings(hp, "the name of attachment " + std::to_string(index_));
    bool lost = false;
    const std::string shown = terminal(visible_field(utf8), &lost, hp.cp932);
    if (lost) lost_warning("the name of attachment " + std::to_string(index_));
    // -1 means not yet known: a successful save fills it in, and otherwise, also after a failed
    // save, decoded_size() works it out below.
    std::int64_t size = -1;
    std::string where, path;
    if (!o_.save_dir.empty()) {
      // Paths are UTF-8 on every platform (Windows's wide file names hold
      // every character); only what the system forbids becomes "_".
      const std::string safe = safe_name(utf8, false, "attachment-" + std::to_string(index_));
      // The file name is made from the UTF-8 name and not from `shown`, in which characters may
      // already have been lost to the output's encoding.
      Saved s = save_part(p, o_.save_dir, safe, progress_);
      if (s.ok) {
        size = s.size;
        ++r_.saved;
        bool path_lost = false;
        path = terminal(s.path, &path_lost);
        if (path_lost) lost_warning("the path of attachment " + std::to_string(index_));
        where = " saved as " + path;
      } else {
        // A failed save is recorded in the report and the printing goes on; the attachment's line
        // then says NOT saved.
        r_.failed = true;
        // Diagnostics are UTF-8 whatever the output's encoding.
        if (o_.diagnostics)
          o_.diagnostics->error(label_,
                                "attachment " + visible_field(utf8) + " not saved: " + s.error);
        where = " NOT saved";
      }
    }
    if (size < 0) size = decoded_size(p, progress_);
    if (o_.structure) {
      // An unsaved 12-byte "a.txt" at depth 1 gives "file 1 612e747874 12 -". The dash stands for
      // both a failed save and no save directory.
      line("file " + std::to_string(depth) + " " + hex(shown) + " " + std::to_string(size) + " " +
           (path.empty() ? std::string("-") : hex(path)));
      return;
    }
    line("[attachment " + std::to_string(index_) + ": " + (shown.empty() ? "(no name)" : shown) +
         " (" + p.type + ", " + std::to_string(size) + " bytes)" + where + "]");
  }

  // Decoded text (UTF-8) in the terminal's charset. Text read through code
  // page 932 has its phone pictograms shown as Unicode emoji in UTF-8; code
  // page 932 keeps their codes. (In UTF-8 mail, private-use characters are
  // each carrier's own, which no table here gives.)
  std::string terminal(const std::string& utf8, bool* lost = nullptr, bool cp932 = false) {
    // This way out leaves *lost as it was, so UTF-8 output brings no lost-character warning.
    if (o_.terminal.text == UserCharset::utf8) return cp932 ? pictograms(utf8) : utf8;
    return recode(utf8, UserCharset::utf8, o_.terminal.text, lost);
  }

  std::string pictograms(const std::string& text) {
    return o_.terminal.text == UserCharset::utf8 ? with_carrier_emoji(text, carrier_) : text;
  }

  void line(const std::string& s) {
    out_.write(s);
    out_.write("\n");
  }

  void warn(const std::string& what) {
    // Counted before the test for diagnostics, so the report is the same whether or not warnings
    // are shown.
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
  // Set by message() for each entry and read by pictograms() and by content() when it queues
  // children.
  Carrier carrier_ = Carrier::unknown;
  std::vector<std::string> charsets_;  // of the message being printed
};

}  // namespace

// The parsed parts are views into `raw`, which must stay in place until this returns. A new
// printer for each message starts the part and attachment numbers afresh, while the report adds up
// over calls.
void print_message(std::string_view raw, const std::string& label, const PrintOptions& options,
                   Output& out, PrintReport& report, const ReadProgress& progress) {
  ++report.messages;
  const Part m = parse_message(raw, progress);
  Printer p(label, options, out, report, progress);
  p.begin();
  p.message(m, 0);
}

}  // namespace mail
