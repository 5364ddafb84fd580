// body_encoding.h -- the transfer encoding of a text part: 7bit when every
// line may go as it is, else quoted-printable or base64, whichever is
// shorter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mail {

enum class TransferEncoding { seven_bit, quoted_printable, base64 };

const char* encoding_name(TransferEncoding e);  // "7bit", "quoted-printable", "base64"

// The longest a line of a message may be, CR LF not counted.
constexpr std::size_t max_line_octets = 998;

struct EncodedBody {
  TransferEncoding encoding = TransferEncoding::seven_bit;
  std::string text;  // CR LF lines, the last one ended too; empty for no lines
};

// Why a body cannot go as 7bit: none, a line too long (its number, from 1),
// or bytes that 7bit may not hold (8-bit, NUL, a lone CR).
struct SevenBitCheck {
  std::size_t long_line = 0;  // 0: none
  std::size_t long_line_octets = 0;
  bool eight_bit = false;
  bool ok() const { return long_line == 0 && !eight_bit; }
};
SevenBitCheck check_seven_bit(const std::vector<std::string>& lines);

// Encodes the lines (the bytes of the part's charset, without line ends):
// 7bit when allowed and possible, base64 when `base64` is asked for, else
// the shorter of quoted-printable (line by line, so that its line ends stay
// line ends) and base64 (of the lines joined with CR LF).
EncodedBody encode_body(const std::vector<std::string>& lines, bool allow_seven_bit, bool base64);

}  // namespace mail
