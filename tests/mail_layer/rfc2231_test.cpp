// RFC 2231 parameter values (charset, percent escapes, continuations) and the
// quoted encoded-word form beside them: every line within 76 columns, and
// the value read back whole.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "field_reading.h"
#include "mail/compose/parameter_writing.h"
#include "mail/text/user_charset.h"

namespace mail {
namespace {

using testing::crlf_lines;
using testing::decoded_value;
using testing::unfolded;

// Checks the two writers of mail header parameters by folding and then reading their output back.
// Line width is measured on the folded text, and the value is compared after unfolding.
// read_parameter is strict: it takes only upper-case hex digits through hex_value and answers "?"
// for a wrong form, so one comparison with the input catches a bad form and a lost byte alike. The
// encoded-word test reads back through decoded_value instead.
int hex_value(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Reads the parameters back as a reader of RFC 2231 does: "name" (quoted),
// "name*" (extended), or "name*0*", "name*1*" ... joined in order. Returns
// the value of `name`, or "?" when its form is wrong.
std::string read_parameter(const std::string& text, const std::string& name) {
  std::map<int, std::string> pieces;
  std::string value;
  const std::string flat = unfolded(text);
  for (std::size_t start = 0; start < flat.size();) {
    if (flat[start] != ';' || flat.compare(start + 1, 1, " ") != 0) return "?";
    // The next "; " ends an item even inside quotes, so a test value written in quoted form must
    // not contain that pair.
    std::size_t end = flat.find("; ", start + 2);
    if (end == std::string::npos) end = flat.size();
    const std::string item = flat.substr(start + 2, end - start - 2);
    start = end;
    // Without '=', eq + 1 wraps to 0 and key and v both become the whole item, which the checks
    // below turn into "?".
    const std::size_t eq = item.find('=');
    const std::string key = item.substr(0, eq), v = item.substr(eq + 1);
    if (key == name) {
      if (v.size() < 2 || v.front() != '"' || v.back() != '"') return "?";
      // Only the outer quotes come off; backslash pairs are not undone.
      value = v.substr(1, v.size() - 2);
      continue;
    }
    if (key.compare(0, name.size() + 1, name + "*") != 0) return "?";
    std::string raw = v;
    int index = 0;
    // std::stoi stops at the closing star: "filename*12*" leaves "12*" and gives 12. Plain
    // "filename*" keeps index 0 and so must carry the charset, as a first piece does.
    if (key != name + "*") index = std::stoi(key.substr(name.size() + 1));
    if (index == 0) {
      if (raw.compare(0, 7, "UTF-8''") != 0) return "?";
      raw = raw.substr(7);
    }
    std::string bytes;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '%') {
        if (i + 2 >= raw.size() + 0 || hex_value(raw[i + 1]) < 0 || hex_value(raw[i + 2]) < 0)
          return "?";
        // "%E8" gives 14 * 16 + 8 = 232, the byte 0xE8; the loop's own step then passes the '%'.
        bytes += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
        i += 2;
      } else if (std::string_view("*'%()<>@,;:\\\"/[]?= ").find(raw[i]) != std::string::npos) {
        return "?";  // not an attribute-char
      } else {
        bytes += raw[i];
      }
    }
    // Keyed by number, so piece 10 follows piece 2. Pieces hold raw bytes, so a character split
    // between two of them is whole again once joined.
    pieces[index] = bytes;
  }
  for (const auto& [index, bytes] : pieces) value += bytes;
  return value;
}

TEST(Rfc2231, KnownParameters) {
  const struct {
    std::string value, text;
  } cases[] = {
      {"report.pdf", ";\r\n filename=\"report.pdf\""},
      {"a b's (1).txt", ";\r\n filename=\"a b's (1).txt\""},
      {"資料.pdf", ";\r\n filename*=UTF-8''%E8%B3%87%E6%96%99.pdf"},
      {"say \"hi\".txt", ";\r\n filename*=UTF-8''say%20%22hi%22.txt"},
      {"50%.txt", ";\r\n filename=\"50%.txt\""},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc2231_parameter("filename", c.value), c.text);
}

TEST(Rfc2231, ValuesReadBackWhole) {
  std::string long_name;
  // Nine characters of three bytes, twelve times, make 324 bytes, or 972 columns once escaped, far
  // beyond one line.
  for (int i = 0; i < 12; ++i) long_name += "会議資料（最終版）";
  const std::string cases[] = {
      "report.pdf",
      "会議資料（最終版）.bin",
      long_name + ".pdf",
      std::string(200, 'a') + ".txt",  // ASCII too long to quote on one line
      "髙橋さんの見積書.xlsx",
      "back\\slash and \"quotes\".txt",
      "tab\tand%percent*star'quote.txt",
      "\xF0\x9F\x93\x8E clip.png",
  };
  for (const std::string& value : cases) {
    SCOPED_TRACE(value);
    const std::string text = rfc2231_parameter("filename", value);
    for (const std::string& line : crlf_lines(text)) EXPECT_LE(line.size(), 76u) << line;
    EXPECT_EQ(read_parameter(text, "filename"), value);
  }
}

TEST(Rfc2231, LongValuesAreContinued) {
  // The ten Japanese characters alone take 90 columns as escapes, so a second piece is
  // unavoidable.
  const std::string text =
      rfc2231_parameter("filename", std::string(40, 'x') + "日本語の長い名前です.txt");
  EXPECT_NE(text.find("filename*0*=UTF-8''"), std::string::npos);
  EXPECT_NE(text.find("filename*1*="), std::string::npos);
  EXPECT_EQ(text.find("filename*1*=UTF-8"), std::string::npos);  // the charset only once
}

TEST(Rfc2231, WordParameters) {
  WordText jis{{}, WordText::Charset::iso2022jp};
  std::string long_name;
  for (int i = 0; i < 8; ++i) long_name += "会議資料（最終版）";
  // Must come before the table below, which copies jis.
  ASSERT_TRUE(jis_form({long_name, UserCharset::utf8}, jis.bytes));
  const struct {
    WordText value;
    std::string want;
  } cases[] = {
      {{"plain.txt", WordText::Charset::utf8}, "plain.txt"},
      {jis, long_name},
      {{"髙橋.pdf", WordText::Charset::utf8}, "髙橋.pdf"},
      {{"=?not a word?=", WordText::Charset::utf8}, "=?not a word?="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const std::string text = word_parameter("name", c.value);
    for (const std::string& line : crlf_lines(text)) EXPECT_LE(line.size(), 76u) << line;
    const std::string flat = unfolded(text);
    ASSERT_EQ(flat.compare(0, 8, "; name=\""), 0) << flat;
    ASSERT_EQ(flat.back(), '"');
    // Drops the 8 characters checked above and the closing quote: 14 characters in all leave a
    // value of 5.
    EXPECT_EQ(decoded_value(flat.substr(8, flat.size() - 9)), c.want);
  }
}

}  // namespace
}  // namespace mail
