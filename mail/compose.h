// compose.h -- the header fields and MIME framing of a Japanese mail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// The subject (Shift_JIS) as "Subject:" and ISO-2022-JP B words, each word
// whole characters and at most 75 columns, folded onto lines of at most 76
// columns with CR LF and a space. Pure ASCII without "=?" stays as it is.
std::string subject_field(std::string_view sjis);

// An RFC 2231 parameter (name*=UTF-8''%XX..., or name*0*=, name*1*= ...
// continuations when long) for a UTF-8 value, each piece on its own folded
// line; starts with ";".
std::string rfc2231_param(std::string_view name, std::string_view utf8);

// A quoted parameter holding the value (Shift_JIS) as ISO-2022-JP B words.
std::string encoded_word_param(std::string_view name, std::string_view sjis);

// A content type for a file name, from its extension.
const char* content_type_for(std::string_view file_name);

// A boundary and a Message-ID that no text of this mail can hold.
std::string make_boundary();
std::string make_message_id(std::string_view from);

struct AttachmentFile {
  std::string path;       // where it is read from
  std::string name_sjis;  // its name, for the encoded-word parameter
  std::string name_utf8;  // its name, for the RFC 2231 parameter
  std::int64_t size = 0;
};

// A Japanese mail as the user gave it, its texts already Shift_JIS.
struct Draft {
  std::string date;  // RFC 5322
  std::string from;
  std::vector<std::string> to;
  std::string subject_sjis;
  std::string body_sjis;  // lines ended by CR LF
  bool base64 = false;    // the text part as base64 rather than 7bit
  std::vector<AttachmentFile> attachments;
  std::string message_id;
  std::string boundary;  // used when there are attachments
};

// One stretch of the composed message, as it goes out: Shift_JIS text sent
// as ISO-2022-JP, Shift_JIS text sent as the base64 of its ISO-2022-JP form,
// or a file sent as base64.
struct Piece {
  enum class Kind { text, base64_text, file_base64 };
  Kind kind = Kind::text;
  std::string sjis;             // text, base64_text
  const AttachmentFile* file = nullptr;  // file_base64
};

// The whole message: header fields, MIME framing, the text part and the
// attachments, in order. Text pieces start at the start of a line and end
// with CR LF.
std::vector<Piece> compose_message(const Draft& draft);

// The user's text (UTF-8 or code page 932, lines ended by LF or CR LF) as
// Shift_JIS lines ended by CR LF; the numbers of the lines that lost a
// character go to `lossy`.
std::string body_to_sjis(std::string_view raw, bool utf8, std::vector<std::size_t>& lossy);

}  // namespace mail
