#include "mail/mime/text_pieces.h"

#include <string>

#include "mail/mime/base64_groups.h"
#include "mail/mime/quoted_printable.h"
#include "mail/mime/uuencode.h"
#include "mail/text/text_charset.h"

namespace mail {
namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Converts what has come into pieces ending at a line end, and hands each on.
class Pieces {
 public:
  Pieces(const Part& part, TextProblems& problems,
         const std::function<void(std::string_view)>& each, std::size_t piece)
      : problems_(problems), each_(each), piece_(piece) {
    label_ = part.param_text("charset");
  }

  // Bytes of the content, in order.
  void add(std::string_view bytes) {
    if (stopped_) return;
    carry_.append(bytes);
    const std::size_t lf = carry_.rfind('\n');
    if (lf != std::string::npos && lf + 1 >= piece_) {
      convert(lf + 1);
    } else if (carry_.size() >= 4 * piece_) {
      // No line end for long: cut at a character's end.
      std::size_t cut = carry_.size();
      for (int back = 0;
           back < 3 && cut > 0 && (static_cast<unsigned char>(carry_[cut - 1]) & 0xC0) == 0x80;
           ++back)
        --cut;
      if (cut > 0 && static_cast<unsigned char>(carry_[cut - 1]) >= 0xC0) --cut;
      convert(cut == 0 ? carry_.size() : cut);
    }
  }
  void finish() {
    if (!stopped_ && !carry_.empty()) convert(carry_.size());
  }
  bool stopped() const { return stopped_; }

 private:
  void convert(std::size_t size) {
    // Pieces end at line ends, where ISO-2022-JP text is read from ASCII
    // again: each converts on its own as it would within the whole.
    const std::string text = carry_.substr(0, size);
    carry_.erase(0, size);
    TextCharset t = text_to_utf8(text, label_);
    if (t.unknown) {
      problems_.unknown_charset = true;
      stopped_ = true;
      return;
    }
    // The charset guessed for the first piece that needed a guess holds
    // for the rest.
    if (!t.guessed.empty() && problems_.guessed.empty()) {
      problems_.guessed = t.guessed;
      label_ = t.guessed;
    }
    problems_.invalid += t.invalid;
    problems_.unread += t.unread;
    problems_.line_ends += t.line_ends;
    problems_.ascii_shown = problems_.ascii_shown || t.ascii_shown;
    problems_.cp932 = problems_.cp932 || t.cp932;
    if (t.utf8.find('\0') != std::string::npos) problems_.zero_bytes = true;
    each_(t.utf8);
  }

  TextProblems& problems_;
  const std::function<void(std::string_view)>& each_;
  std::size_t piece_;
  std::string label_;
  std::string carry_;  // bytes not yet converted
  bool stopped_ = false;
};

}  // namespace

bool text_in_pieces(const Part& part) {
  if (uuencoded(part.encoding)) return false;
  const std::string label = lower(part.param_text("charset"));
  for (const char* wide : {"utf-16", "utf-32", "ucs-2", "ucs-4", "ucs2", "ucs4", "utf16", "utf32"})
    if (label.compare(0, std::char_traits<char>::length(wide), wide) == 0) return false;
  return true;
}

void decode_text_pieces(const Part& part, TextProblems& problems, const ReadProgress& progress,
                        const std::function<void(std::string_view)>& each, std::size_t piece) {
  Pieces pieces(part, problems, each, piece);
  const std::string& e = part.encoding;
  const std::string_view body = part.body;
  if (e == "base64") {
    std::string bytes;
    base64_blocks(
        body, piece / 3 * 4 + 4,
        [&](std::string_view groups) {
          bytes.clear();
          base64_block_bytes(groups, bytes);
          pieces.add(bytes);
        },
        progress);
  } else {
    const bool qp = e == "quoted-printable";
    if (!qp && e != "7bit" && e != "8bit" && e != "binary") problems.unknown_encoding = true;
    // Stretches of whole lines: quoted-printable's soft breaks end with
    // their line, so that each stretch decodes on its own.
    for (std::size_t at = 0; at < body.size() && !pieces.stopped();) {
      std::size_t end = at + piece < body.size() ? body.find('\n', at + piece) : body.size();
      end = end == std::string_view::npos ? body.size() : end + 1;
      const std::string_view stretch = body.substr(at, end - at);
      pieces.add(qp ? std::string_view(qp_bytes(stretch)) : stretch);
      progress.passed(stretch.data() + stretch.size());
      at = end;
    }
  }
  pieces.finish();
}

}  // namespace mail
