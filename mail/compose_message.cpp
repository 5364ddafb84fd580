// compose_message.cpp -- a whole Japanese mail: header fields, MIME framing,
// the text part and the attachments.
#include "mail/compose.h"
#include "mail/user_text.h"

namespace mail {

// Builds the mail as a list of pieces in sending order, leaving file contents out: a file piece
// only points into d.attachments, so the draft must outlive the result.
std::vector<Piece> compose_message(const Draft& d) {
  // The header fields, each line within 76 columns where the words allow.
  std::string head = "Date: " + d.date + "\r\nFrom: <" + d.from + ">\r\nTo: ";
  for (std::size_t i = 0; i < d.to.size(); ++i) head += (i ? ",\r\n <" : "<") + d.to[i] + ">";
  head += "\r\n" + subject_field(d.subject_sjis);
  head += "Message-ID: " + d.message_id + "\r\nMIME-Version: 1.0\r\n";
  const std::string text_type =
      "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
      "Content-Transfer-Encoding: " +
      std::string(d.base64 ? "base64" : "7bit") + "\r\n";

  std::vector<Piece> pieces;
  // Text that follows text is joined to the last piece, so a new piece starts only after base64
  // data or at the beginning.
  auto text = [&](std::string sjis) {
    if (!pieces.empty() && pieces.back().kind == Piece::Kind::text)
      pieces.back().sjis += sjis;
    else
      pieces.push_back({Piece::Kind::text, std::move(sjis), nullptr});
  };
  text(head);
  if (d.attachments.empty()) {
    text(text_type + "\r\n");
  } else {
    text("Content-Type: multipart/mixed; boundary=\"" + d.boundary +
         "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--" + d.boundary + "\r\n" +
         text_type + "\r\n");
  }
  if (d.base64) {
    if (!d.body_sjis.empty()) pieces.push_back({Piece::Kind::base64_text, d.body_sjis, nullptr});
    text("\r\n");
  } else if (!d.body_sjis.empty()) {
    text(d.body_sjis);
  }
  for (const AttachmentFile& f : d.attachments) {
    // The CR LF before the dashes belongs to the delimiter and not to the part that ends there.
    text("\r\n--" + d.boundary + "\r\nContent-Type: " + content_type_for(f.name_utf8) +
         encoded_word_param("name", f.name_sjis) +
         "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment" +
         rfc2231_param("filename", f.name_utf8) + "\r\n\r\n");
    // An empty file gets no piece, but its part and headers are still written.
    if (f.size > 0) pieces.push_back({Piece::Kind::file_base64, {}, &f});
    text("\r\n");
  }
  if (!d.attachments.empty()) text("--" + d.boundary + "--\r\n");
  return pieces;
}

// Each line is converted by itself and ends in CR LF, whatever ended it before: "a\nb" gives
// "a\r\nb\r\n", and a final line end adds no empty line. `lossy` collects, counted from 1, the
// numbers of the lines that the conversion reported as losing something.
std::string body_to_sjis(std::string_view raw, bool utf8, std::vector<std::size_t>& lossy) {
  std::string out;
  std::size_t start = 0, number = 0;
  while (start < raw.size()) {
    const std::size_t nl = raw.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? raw.size() : nl;
    const std::size_t next = nl == std::string_view::npos ? raw.size() : nl + 1;
    if (end > start && raw[end - 1] == '\r') --end;
    ++number;
    bool lost = false;
    out += user_line_to_sjis(raw.substr(start, end - start), utf8, &lost);
    out += "\r\n";
    if (lost) lossy.push_back(number);
    start = next;
  }
  return out;
}

}  // namespace mail
