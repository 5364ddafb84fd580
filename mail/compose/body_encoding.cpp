/*
 * Picks a transfer encoding for lines given without their line ends and applies it. encode_body
 * lets check_seven_bit decide whether they may go unchanged; otherwise it builds the base64 and,
 * unless base64 was asked for, the quoted-printable form to compare lengths. The helpers end a
 * nonempty result with CR LF, so that what follows starts on a new line.
 */
#include "mail/compose/body_encoding.h"

#include "mail/core/library.h"

namespace mail {
namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string base64_of(const std::string& bytes) {
  std::string b = lib::bencode(bytes);
  if (!b.empty() && b.back() != '\n') b += "\r\n";
  return b;
}

std::string quoted_printable_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    std::string q = lib::qencode(l);
    // A soft break just before the line's own end stands for nothing.
    if (q.size() >= 3 && q.compare(q.size() - 3, 3, "=\r\n") == 0) q.resize(q.size() - 3);
    out += q + "\r\n";
  }
  return out;
}

}  // namespace

const char* encoding_name(TransferEncoding e) {
  switch (e) {
    case TransferEncoding::seven_bit:
      return "7bit";
    case TransferEncoding::quoted_printable:
      return "quoted-printable";
    case TransferEncoding::base64:
      return "base64";
  }
  return "7bit";
}

// Only the first long line is recorded, and 998 octets still pass where 999 do not. A lone CR
// counts as eight-bit because it would not survive as a line's content.
SevenBitCheck check_seven_bit(const std::vector<std::string>& lines) {
  SevenBitCheck c;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.size() > max_line_octets && c.long_line == 0) {
      c.long_line = i + 1;
      c.long_line_octets = l.size();
    }
    for (char ch : l)
      if (static_cast<unsigned char>(ch) >= 0x80 || ch == '\0' || ch == '\r') c.eight_bit = true;
  }
  return c;
}

EncodedBody encode_body(const std::vector<std::string>& lines, bool allow_seven_bit, bool base64) {
  // A request for base64 outranks 7bit, even when every line would pass.
  if (!base64 && allow_seven_bit && check_seven_bit(lines).ok())
    return {TransferEncoding::seven_bit, joined(lines)};
  std::string b = base64_of(joined(lines));
  if (base64) return {TransferEncoding::base64, std::move(b)};
  std::string q = quoted_printable_of(lines);
  // On equal lengths quoted-printable wins.
  if (q.size() <= b.size()) return {TransferEncoding::quoted_printable, std::move(q)};
  return {TransferEncoding::base64, std::move(b)};
}

}  // namespace mail
