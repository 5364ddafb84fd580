// header_reference.h -- the header decoder written the slow, literal way,
// for differential tests and fuzzing of the real one.
//
// Every pass tries the 31 prefixes in order over the whole remaining text,
// decodes the first one found, then makes the text after the word the new
// remaining text, exactly as the rule is stated. The table and the digit rule
// are written out again here on purpose, so that a slip in either copy shows
// as a difference. Only the building blocks that have their own tests
// (base64, ISO-2022-JP, UTF-8) are shared.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "charset/codepage.h"
#include "charset/jis_decode.h"
#include "encoding/base64.h"

namespace tegamix_test {

enum class RefCharset { jis, utf8, shift };
enum class RefMode { b, q, percent };

struct RefRow {
  const char* prefix;
  RefCharset charset;
  RefMode mode;
};

inline const RefRow reference_rows[31] = {
    {"=?ISO-2022-JP?B?", RefCharset::jis, RefMode::b},
    {"=?ISO-2022-JP?b?", RefCharset::jis, RefMode::b},
    {"=?iso-2022-jp?B?", RefCharset::jis, RefMode::b},
    {"=?UTF-8?B?", RefCharset::utf8, RefMode::b},
    {"=?utf-8?B?", RefCharset::utf8, RefMode::b},
    {"=?SJIS?B?", RefCharset::shift, RefMode::b},
    {"=?SJIS?b?", RefCharset::shift, RefMode::b},
    {"=?sjis?b?", RefCharset::shift, RefMode::b},
    {"=?Shift_JIS?B?", RefCharset::shift, RefMode::b},
    {"=?Shift-JIS?B?", RefCharset::shift, RefMode::b},
    {"=?ISO-2022-JP?Q?", RefCharset::jis, RefMode::q},
    {"=?iso-2022-jp?Q?", RefCharset::jis, RefMode::q},
    {"=?UTF-8?Q?", RefCharset::utf8, RefMode::q},
    {"=?utf-8?Q?", RefCharset::utf8, RefMode::q},
    {"=?SJIS?Q?", RefCharset::shift, RefMode::q},
    {"=?SJIS?q?", RefCharset::shift, RefMode::q},
    {"=?sjis?q?", RefCharset::shift, RefMode::q},
    {"=?Shift_JIS?Q?", RefCharset::shift, RefMode::q},
    {"=?Shift-JIS?Q?", RefCharset::shift, RefMode::q},
    {"*=ISO-2022-JP'ja'", RefCharset::jis, RefMode::percent},
    {"*=iso-2022-jp'ja'", RefCharset::jis, RefMode::percent},
    {"*=ISO-2022-JP''", RefCharset::jis, RefMode::percent},
    {"*=iso-2022-jp''", RefCharset::jis, RefMode::percent},
    {"*=UTF-8'ja'", RefCharset::utf8, RefMode::percent},
    {"*=utf-8'ja'", RefCharset::utf8, RefMode::percent},
    {"*=UTF-8''", RefCharset::utf8, RefMode::percent},
    {"*=utf-8''", RefCharset::utf8, RefMode::percent},
    {"*=Shift_JIS'ja'", RefCharset::shift, RefMode::percent},
    {"*=Shift-JIS'ja'", RefCharset::shift, RefMode::percent},
    {"*=Shift_JIS''", RefCharset::shift, RefMode::percent},
    {"*=Shift-JIS''", RefCharset::shift, RefMode::percent},
};

// One escape digit, compared as a signed byte; anything below "0" keeps the
// previous value.
inline int reference_digit(unsigned char c, int previous) {
  const auto s = static_cast<signed char>(c);
  if (s >= 0x61) return s - 0x57;
  if (s >= 0x41) return s - 0x37;
  if (s >= 0x30) return s - 0x30;
  return previous;
}

// Decodes a header line (no NUL inside). Returns the Shift_JIS result.
inline std::string reference_header_decode(std::string text) {
  std::string accumulated;
  RefCharset charset = RefCharset::jis;
  int high = 0;
  int low = 0;
  for (;;) {
    const std::string current = text;
    const std::size_t length = current.size();
    const RefRow* row = nullptr;
    std::size_t p = std::string::npos;
    for (const RefRow& candidate : reference_rows) {
      p = current.find(candidate.prefix);
      if (p != std::string::npos) {
        row = &candidate;
        break;
      }
    }
    if (!row) {
      accumulated += current;
      text.clear();
      break;
    }
    charset = row->charset;
    accumulated += current.substr(0, p);
    if (row->mode == RefMode::percent) accumulated += '=';
    std::size_t pos = p + std::strlen(row->prefix);
    if (row->mode == RefMode::b) {
      const std::size_t stop = current.find("?=", pos);
      const std::string collected =
          current.substr(pos, stop == std::string::npos ? std::string::npos : stop - pos);
      pos = stop == std::string::npos ? length : stop + 2;
      std::vector<unsigned char> decoded(collected.size() + 1);
      tegamix::b64decode(reinterpret_cast<const unsigned char*>(collected.c_str()),
                         collected.size(), decoded.data());
      accumulated += reinterpret_cast<const char*>(decoded.data());
    } else {
      const char escape = row->mode == RefMode::q ? '=' : '%';
      while (pos < length) {
        const char c = current[pos];
        if (c == '?' && pos + 1 < length && current[pos + 1] == '=') {
          pos += 2;
          break;
        }
        if (c == '_') {
          accumulated += row->mode == RefMode::q ? ' ' : '_';
          pos += 1;
        } else if (c == escape) {
          // A digit position on the NUL, or past it, keeps its value.
          const auto at = [&](std::size_t i) -> unsigned char {
            return i < length ? static_cast<unsigned char>(current[i]) : 0;
          };
          high = reference_digit(at(pos + 1), high);
          low = reference_digit(at(pos + 2), low);
          accumulated += static_cast<char>((high * 16 + low) % 256);
          pos += 3;
        } else {
          accumulated += c;
          pos += 1;
        }
      }
    }
    text = pos < length ? current.substr(pos) : std::string();
  }

  // One conversion of everything, by the last word's character set; a
  // decoded zero byte ends the text.
  const std::string whole(accumulated.c_str());
  const auto* in = reinterpret_cast<const unsigned char*>(whole.c_str());
  std::vector<unsigned char> out(tegamix::jis_decode_room(whole.size()) + 1);
  switch (charset) {
    case RefCharset::jis:
      tegamix::jis_decode(in, whole.size(), out.data());
      return reinterpret_cast<const char*>(out.data());
    case RefCharset::utf8:
      if (tegamix::codepage::utf8_to_shift(in, whole.size(), out.data()) == tegamix::failed)
        return std::string();
      return reinterpret_cast<const char*>(out.data());
    case RefCharset::shift:
      return whole;
  }
  return std::string();
}

}  // namespace tegamix_test
