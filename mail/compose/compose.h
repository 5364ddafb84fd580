// compose.h -- a whole Japanese mail: its header fields and MIME framing, the
// text part in the charset and transfer encoding its text needs, and the
// attachments.
//
// The message goes out in ISO-2022-JP when every character of the subject
// and the body has a JIS X 0208 form, else in UTF-8; the text part is 7bit
// when its lines allow, else quoted-printable or base64, whichever is
// shorter. Display names, field values and file names that ISO-2022-JP
// cannot carry go out as UTF-8 words whatever the message's charset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mail/compose/body_encoding.h"
#include "mail/compose/mailbox.h"
#include "mail/text/user_charset.h"
#include "mail/compose/user_field.h"

namespace mail {

struct AttachmentFile {
  std::string path;  // where it is read from
  std::string name;  // its name, in the charset of the draft's texts
  std::int64_t size = 0;
};

// A mail as the user gave it.
struct Draft {
  UserCharset texts = UserCharset::utf8;  // of the subject, names, field values, file names
  std::string date;                       // RFC 5322
  Mailbox from;
  std::vector<Mailbox> to, cc, reply_to;  // Bcc is the envelope's alone
  std::string subject;
  std::vector<UserField> fields;
  std::string body;  // lines ended by LF or CR LF
  UserCharset body_charset = UserCharset::utf8;
  bool base64 = false;  // the text part as base64 whatever its lines
  std::vector<AttachmentFile> attachments;
  std::string message_id;
  std::string boundary;  // used when there are attachments
};

// One stretch of the composed message, as it goes out: text (7-bit already,
// which the library's sendjis passes unchanged), Shift_JIS text sent as the
// base64 of its ISO-2022-JP form, or a file sent as base64.
struct Piece {
  enum class Kind { text, base64_text, file_base64 };
  Kind kind = Kind::text;
  std::string sjis;                      // text, base64_text
  const AttachmentFile* file = nullptr;  // file_base64
};

struct Composed {
  // Header fields, MIME framing, the text part and the attachments, in
  // order. Text pieces end with CR LF; a file's base64 may end without one,
  // and the text after it then starts with CR LF.
  std::vector<Piece> pieces;
  bool iso2022jp = true;
  TransferEncoding body_encoding = TransferEncoding::seven_bit;
  // Sentences for the user: the charset when it is not ISO-2022-JP, a line
  // too long for 7bit, bytes that are no character.
  std::vector<std::string> warnings;
};

// The pieces point into the draft's attachments: keep the draft.
Composed compose_message(const Draft& draft);

// The envelope's recipients: To, Cc and the Bcc that no field names, each
// address once, in that order.
std::vector<std::string> envelope_recipients(const Draft& draft, const std::vector<Mailbox>& bcc);

enum class BodyCharset { auto_detect, utf8, shift_jis };

// The charset of a body file: as asked, or for auto_detect UTF-8 when the
// bytes are valid UTF-8 and code page 932 otherwise.
UserCharset body_charset_of(std::string_view bytes, BodyCharset choice);

}  // namespace mail
