// fuzz_compose.cpp -- the composer of `tegamix send` on any user text: a
// subject, a display name, a field value and a body, in UTF-8 or code page
// 932, whatever bytes they hold.
//
// Whatever goes in, what goes out is a message a server may take: 7-bit
// bytes only, no NUL, CR LF line ends only, no line over 998 octets, the
// header ended by an empty line and the message by CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mail/compose/compose.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Four texts, separated by NUL bytes (which no text of the user holds).
  std::vector<std::string> texts(4);
  std::size_t k = 0;
  for (char c : rest) {
    if (c == '\0') {
      if (++k == texts.size()) break;
    } else {
      texts[k] += c;
    }
  }
  mail::Draft d;
  d.texts = flags & 1 ? mail::UserCharset::cp932 : mail::UserCharset::utf8;
  d.body_charset = flags & 2 ? mail::UserCharset::cp932 : mail::UserCharset::utf8;
  d.base64 = flags & 4;
  std::string why;
  if (!mail::parse_mailbox(texts[1] + " <taro@example.jp>", d.from, why))
    require(mail::parse_mailbox("taro@example.jp", d.from, why));
  d.to = {d.from};
  d.subject = texts[0];
  mail::UserField f;
  if (mail::parse_user_field("X-Note: " + texts[2], f, why)) d.fields.push_back(f);
  d.body = texts[3];
  d.date = "Fri, 25 Dec 2026 10:00:00 +0900";
  d.message_id = "<1@example.jp>";
  d.boundary = "=_tegamix_fuzz";
  if (flags & 8) d.attachments.push_back({"/nonexistent", texts[1], 10});

  const mail::Composed c = mail::compose_message(d);
  std::string all;
  for (const mail::Piece& p : c.pieces) {
    if (p.kind == mail::Piece::Kind::text) {
      require(!p.sjis.empty());
      all += p.sjis;
    } else {
      all += "FILE";
    }
  }
  std::size_t line = 0;
  bool in_header = true;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(all[i]);
    require(b < 0x80 && b != 0);
    if (b == '\r') {
      require(i + 1 < all.size() && all[i + 1] == '\n');
      if (in_header && line == 0) in_header = false;
      line = 0;
      ++i;
      continue;
    }
    require(b != '\n');
    ++line;
    require(line <= 998);
  }
  require(!in_header);
  require(all.size() >= 2 && all.compare(all.size() - 2, 2, "\r\n") == 0);
  return 0;
}
