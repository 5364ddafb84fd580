// compose.cpp -- a whole Japanese mail: header fields, MIME framing,
// the text part and the attachments.
#include "mail/compose/compose.h"

#include <algorithm>

#include "mail/compose/header_field.h"
#include "mail/core/library.h"
#include "mail/compose/media_type.h"
#include "mail/compose/parameter_writing.h"

namespace mail {
namespace {

// The lines of a body, line ends (LF or CR LF) dropped; a last line without
// its end counts.
std::vector<std::string_view> lines_of(std::string_view body) {
  // The results are views into the body, which must outlive them. "a\r\n\r\nb" gives "a", "" and
  // "b", while "a\n" gives one line, not two.
  std::vector<std::string_view> out;
  for (std::size_t start = 0; start < body.size();) {
    const std::size_t nl = body.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? body.size() : nl;
    const std::size_t next = nl == std::string_view::npos ? body.size() : nl + 1;
    // The test against the start keeps an empty line from looking at a byte before it. One CR at
    // most is dropped; a CR elsewhere stays in the line and later keeps the body from going as
    // 7bit.
    if (end > start && body[end - 1] == '\r') --end;
    out.push_back(body.substr(start, end - start));
    start = next;
  }
  return out;
}

// A text of the header in the form the message carries it: ISO-2022-JP
// words in an ISO-2022-JP message when they can hold it, else UTF-8 words.
WordText header_text(UserText text, bool iso2022jp) {
  // The choice is made for each text alone, so one name outside ISO-2022-JP becomes UTF-8 words
  // while the rest of the message stays as it is.
  WordText t{{}, WordText::Charset::iso2022jp};
  if (iso2022jp && jis_form(text, t.bytes)) return t;
  t.charset = WordText::Charset::utf8;
  utf8_form(text, t.bytes);
  return t;
}

std::string mailbox_field(std::string_view name, const std::vector<Mailbox>& boxes,
                          UserCharset texts, bool iso2022jp) {
  // One entry per mailbox, in the same order, since address_field gets the two lists side by side.
  std::vector<WordText> names;
  for (const Mailbox& m : boxes) names.push_back(header_text({m.display, texts}, iso2022jp));
  return address_field(name, boxes, names);
}

std::string line_word(std::size_t number) { return "line " + std::to_string(number); }

}  // namespace

UserCharset body_charset_of(std::string_view bytes, BodyCharset choice) {
  // An explicit choice is taken without looking at the bytes; only auto_detect examines them, and
  // plain ASCII then counts as UTF-8.
  switch (choice) {
    case BodyCharset::utf8:
      return UserCharset::utf8;
    case BodyCharset::shift_jis:
      return UserCharset::cp932;
    case BodyCharset::auto_detect:
      break;
  }
  return valid_utf8(bytes) ? UserCharset::utf8 : UserCharset::cp932;
}

// Addresses come in the order To, Cc, Bcc, each once: one in both To and Bcc keeps its To place.
// The comparison is exact, so a difference in letter case makes two recipients. Bcc is passed
// apart from the draft, and compose_message writes no Bcc field of its own.
std::vector<std::string> envelope_recipients(const Draft& d, const std::vector<Mailbox>& bcc) {
  std::vector<std::string> out;
  for (const auto* list : {&d.to, &d.cc, &bcc})
    for (const Mailbox& m : *list)
      if (std::find(out.begin(), out.end(), m.address) == out.end()) out.push_back(m.address);
  return out;
}

namespace {

// The text part: ISO-2022-JP when the subject and every line can go in it,
// else UTF-8; the transfer encoding its lines need; the warnings that say so.
struct TextPart {
  // Also decides the charset that compose_message tries first for the header texts.
  bool iso2022jp = true;
  EncodedBody body;
};

TextPart text_part(const Draft& d, std::vector<std::string>& warnings) {
  std::string_view body = d.body;
  if (d.body_charset == UserCharset::utf8 && body.substr(0, 3) == "\xEF\xBB\xBF")
    body.remove_prefix(3);  // a byte order mark is no text
  const std::vector<std::string_view> raw_lines = lines_of(body);

  std::string sjis;
  std::vector<std::string> lines;
  // Empty means that everything so far fits ISO-2022-JP; it serves as the flag as well as the
  // wording of the warning.
  std::string outside;  // where the first character ISO-2022-JP lacks stands
  char32_t outside_char = 0;
  // Of the header texts only the subject can turn the whole message to UTF-8; names and user
  // fields fall back one by one in header_text.
  if (!jis_form({d.subject, d.texts}, sjis)) {
    outside = "the subject";
    outside_char = first_outside_jis({d.subject, d.texts});
  }
  // Does not run at all when the subject has already failed, and stops at the first line that does
  // not fit.
  for (std::size_t i = 0; i < raw_lines.size() && outside.empty(); ++i) {
    if (!jis_form({raw_lines[i], d.body_charset}, sjis)) {
      outside = line_word(i + 1) + " of the body";
      outside_char = first_outside_jis({raw_lines[i], d.body_charset});
      break;
    }
    lines.push_back(lib::shift2jis(sjis));
  }
  TextPart part;
  part.iso2022jp = outside.empty();
  if (!part.iso2022jp) {
    // The lines before the failing one are already ISO-2022-JP; they must go, or the body would
    // mix two charsets.
    lines.clear();
    for (std::size_t i = 0; i < raw_lines.size(); ++i) {
      std::string utf8;
      // A line with invalid bytes is reported but still sent, so line numbers and line count stay
      // those of the user's text.
      if (!utf8_form({raw_lines[i], d.body_charset}, utf8))
        warnings.push_back(line_word(i + 1) + " of the body holds bytes that are no " +
                           (d.body_charset == UserCharset::utf8 ? "UTF-8" : "code page 932") +
                           " character; each is sent as a replacement character");
      lines.push_back(std::move(utf8));
    }
  }
  // Encoded from the converted lines, as the limits apply to what is sent: 496 two-byte characters
  // with two three-octet escapes make 998 octets and pass as 7bit, while 497 make 1000 and do not.
  part.body = encode_body(lines, true, d.base64);
  const char* encoding = encoding_name(part.body.encoding);
  if (!part.iso2022jp)
    warnings.push_back(outside + " holds " +
                       (outside_char == 0xFFFD ? std::string("bytes that are no character")
                                               : code_point_name(outside_char)) +
                       ", which ISO-2022-JP cannot carry: the message goes out in UTF-8, its "
                       "body as " +
                       encoding);
  // Silent when base64 was asked for, since the long line then changes nothing. Both this warning
  // and the one above can be given for one message.
  if (const SevenBitCheck c = check_seven_bit(lines); c.long_line && !d.base64)
    warnings.push_back(line_word(c.long_line) + " of the body is " +
                       std::to_string(c.long_line_octets) +
                       " octets long, more than the 998 a mail line may hold: the body goes "
                       "out as " +
                       encoding);
  return part;
}

}  // namespace

Composed compose_message(const Draft& d) {
  Composed out;
  // The text part comes first because the header needs its results: the charset for the words and
  // the encoding name for the content fields.
  const TextPart text = text_part(d, out.warnings);
  out.iso2022jp = text.iso2022jp;
  out.body_encoding = text.body.encoding;
  const char* encoding = encoding_name(text.body.encoding);

  // The header fields, each line within 76 columns where the words allow.
  const bool jis = out.iso2022jp;
  std::string head = "Date: " + d.date + "\r\n";
  head += mailbox_field("From", {d.from}, d.texts, jis);
  if (!d.to.empty()) head += mailbox_field("To", d.to, d.texts, jis);
  if (!d.cc.empty()) head += mailbox_field("Cc", d.cc, d.texts, jis);
  if (!d.reply_to.empty()) head += mailbox_field("Reply-To", d.reply_to, d.texts, jis);
  head += unstructured_field("Subject", header_text({d.subject, d.texts}, jis));
  head += "Message-ID: " + d.message_id + "\r\n";
  for (const UserField& f : d.fields)
    head += unstructured_field(f.name, header_text({f.value, d.texts}, jis));
  head += "MIME-Version: 1.0\r\n";
  const std::string text_type = std::string("Content-Type: text/plain; charset=") +
                                (jis ? "ISO-2022-JP" : "UTF-8") +
                                "\r\nContent-Transfer-Encoding: " + encoding + "\r\n";

  // Joins neighbouring text into one piece, so that a new one starts only after a file. Two
  // attachments that are not empty give five pieces: text, file, text, file, text.
  auto add = [&](std::string t) {
    if (!out.pieces.empty() && out.pieces.back().kind == Piece::Kind::text)
      out.pieces.back().sjis += t;
    else
      out.pieces.push_back({Piece::Kind::text, std::move(t), nullptr});
  };
  if (d.attachments.empty()) {
    add(head + text_type + "\r\n" + text.body.text);
    return out;
  }
  // The text ends with its own CR LF, and the next delimiter brings another that belongs to the
  // delimiter, so the last line keeps its end.
  add(head + "Content-Type: multipart/mixed; boundary=\"" + d.boundary +
      "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--" + d.boundary + "\r\n" +
      text_type + "\r\n" + text.body.text);
  // Each file piece points into the draft's own list, so the draft must outlive the result and its
  // attachments must not move. An empty file gets its part headers but no piece.
  for (const AttachmentFile& f : d.attachments) {
    std::string utf8_name;
    utf8_form({f.name, d.texts}, utf8_name);
    // The name goes out twice: as encoded words in "name", for readers that do not know RFC 2231,
    // and as percent escapes in "filename".
    add("\r\n--" + d.boundary + "\r\nContent-Type: " + media_type_for(utf8_name) +
        word_parameter("name", header_text({f.name, d.texts}, jis)) +
        "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment" +
        rfc2231_parameter("filename", utf8_name) + "\r\n\r\n");
    // The base64 ends without a line end: the delimiter's CR LF ends it.
    if (f.size > 0) out.pieces.push_back({Piece::Kind::file_base64, {}, &f});
  }
  // The two hyphens after the boundary close the multipart; without them a reader would expect
  // another part.
  add("\r\n--" + d.boundary + "--\r\n");
  return out;
}

}  // namespace mail
