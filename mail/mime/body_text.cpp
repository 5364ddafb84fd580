/*
 * Turns the raw body of a part into usable text. content_bytes() undoes the transfer encoding, and
 * decode_text() passes its result through the charset conversion, copying what that reports into
 * the caller's TextProblems. The two line-end converters are independent single passes, which
 * decode_text() does not apply.
 */
#include "mail/mime/body_text.h"

#include "mail/mime/base64_groups.h"
#include "mail/mime/quoted_printable.h"
#include "mail/text/text_charset.h"
#include "mail/mime/uuencode.h"

namespace mail {

std::string to_crlf(std::string_view text) {
  std::string r;
  r.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      r += "\r\n";
      // The LF of a CR LF pair is skipped, or the pair would become two line ends.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      r += "\r\n";
    } else {
      r += c;
    }
  }
  return r;
}

std::string to_lf(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      r += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      r += c;
    }
  }
  return r;
}

std::string content_bytes(const Part& part, bool* unknown_encoding, const ReadProgress& progress) {
  const std::string& e = part.encoding;
  if (e == "base64") return base64_bytes(part.body, progress);
  if (e == "quoted-printable") return qp_bytes(part.body);
  if (uuencoded(e)) {
    std::string out;
    // Each segment is decoded alone because decoding stops after the first padded group; joined
    // together, the segments after a padded one would be lost.
    for (const std::string& s : uu_to_base64(part.body).segments) out += base64_bytes(s);
    return out;
  }
  // The flag is only ever set, not cleared, so the caller must start it at false. The body is
  // still returned unchanged.
  if (unknown_encoding && e != "7bit" && e != "8bit" && e != "binary") *unknown_encoding = true;
  return std::string(part.body);
}

std::string decode_text(const Part& part, TextProblems& problems, const ReadProgress& progress) {
  const std::string bytes = content_bytes(part, &problems.unknown_encoding, progress);
  TextCharset t = text_to_utf8(bytes, part.param_text("charset"));
  problems.unknown_charset = t.unknown;
  problems.ascii_shown = t.ascii_shown;
  problems.line_ends = t.line_ends;
  problems.cp932 = t.cp932;
  problems.guessed = t.guessed;
  problems.invalid = t.invalid;
  problems.unread = t.unread;
  // Zero bytes of the text itself (UTF-16 text holds them in every unit).
  if (t.utf8.find('\0') != std::string::npos) problems.zero_bytes = true;
  // A member of a local is not moved implicitly; without std::move the whole text would be copied.
  return std::move(t.utf8);
}

}  // namespace mail
