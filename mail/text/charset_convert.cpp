/*
 * Finds the platform converter's name for a MIME charset label and has the platform turn the bytes
 * into UTF-8. A label is first brought to one spelling by normal_charset, then looked up in a
 * fixed table that gives both an iconv name and a Windows code page. The result carries its own
 * success flag, so an unknown charset is told apart from empty text. A separate helper measures
 * how far to step over a character that could not be read, judging by the iconv name.
 */
#include "mail/text/charset_convert.h"

#include "mail/text/charset_names.h"

namespace mail {
namespace {

struct Row {
  // Compared byte for byte with what normal_charset returns, so a new row must be in lower case
  // with '-' for '_': the label KS_C_5601-1987 is found as "ks-c-5601-1987". A row with a capital
  // or an underscore would never match.
  const char* mime;
  ConverterName name;
};

// MIME names, the aliases of the IANA registry and those mail software
// writes (in the spelling of normal_charset), to each converter's
// name for the same charset. Where mail software uses a name for a larger
// charset (ISO-8859-1 text written on Windows holds windows-1252 bytes, for
// example), the name keeps its own meaning: what the label says is shown.
constexpr Row rows[] = {
    {"us-ascii", {"ASCII", 20127}},
    {"ascii", {"ASCII", 20127}},
    {"utf-8", {"UTF-8", 65001}},
    {"utf8", {"UTF-8", 65001}},
    {"csutf8", {"UTF-8", 65001}},
    {"unicode-1-1-utf-8", {"UTF-8", 65001}},
    {"utf-7", {"UTF-7", 65000}},
    {"csutf7", {"UTF-7", 65000}},
    {"unicode-1-1-utf-7", {"UTF-7", 65000}},
    {"unicode-2-0-utf-7", {"UTF-7", 65000}},
    {"utf-16", {"UTF-16", 1201}},
    {"csutf16", {"UTF-16", 1201}},
    {"utf-16be", {"UTF-16BE", 1201}},
    {"utf-16le", {"UTF-16LE", 1200}},
    {"iso-8859-1", {"ISO-8859-1", 28591}},
    {"iso8859-1", {"ISO-8859-1", 28591}},
    {"iso-8859-1:1987", {"ISO-8859-1", 28591}},
    {"iso-ir-100", {"ISO-8859-1", 28591}},
    {"latin1", {"ISO-8859-1", 28591}},
    {"latin-1", {"ISO-8859-1", 28591}},
    {"l1", {"ISO-8859-1", 28591}},
    {"ibm819", {"ISO-8859-1", 28591}},
    {"cp819", {"ISO-8859-1", 28591}},
    {"csisolatin1", {"ISO-8859-1", 28591}},
    {"iso-8859-2", {"ISO-8859-2", 28592}},
    {"iso8859-2", {"ISO-8859-2", 28592}},
    {"iso-ir-101", {"ISO-8859-2", 28592}},
    {"latin2", {"ISO-8859-2", 28592}},
    {"l2", {"ISO-8859-2", 28592}},
    {"csisolatin2", {"ISO-8859-2", 28592}},
    {"iso-8859-3", {"ISO-8859-3", 28593}},
    {"latin3", {"ISO-8859-3", 28593}},
    {"iso-8859-4", {"ISO-8859-4", 28594}},
    {"latin4", {"ISO-8859-4", 28594}},
    {"iso-8859-5", {"ISO-8859-5", 28595}},
    {"iso8859-5", {"ISO-8859-5", 28595}},
    {"cyrillic", {"ISO-8859-5", 28595}},
    {"csisolatincyrillic", {"ISO-8859-5", 28595}},
    {"iso-8859-6", {"ISO-8859-6", 28596}},
    {"arabic", {"ISO-8859-6", 28596}},
    {"iso-8859-7", {"ISO-8859-7", 28597}},
    {"greek", {"ISO-8859-7", 28597}},
    {"iso-8859-8", {"ISO-8859-8", 28598}},
    {"hebrew", {"ISO-8859-8", 28598}},
    {"iso-8859-8-i", {"ISO-8859-8", 38598}},
    {"iso-8859-9", {"ISO-8859-9", 28599}},
    {"iso8859-9", {"ISO-8859-9", 28599}},
    {"latin5", {"ISO-8859-9", 28599}},
    {"l5", {"ISO-8859-9", 28599}},
    {"iso-8859-13", {"ISO-8859-13", 28603}},
    {"iso-8859-15", {"ISO-8859-15", 28605}},
    {"iso8859-15", {"ISO-8859-15", 28605}},
    {"latin-9", {"ISO-8859-15", 28605}},
    {"latin9", {"ISO-8859-15", 28605}},
    {"windows-1250", {"CP1250", 1250}},
    {"windows-1251", {"CP1251", 1251}},
    {"windows-1252", {"CP1252", 1252}},
    {"windows-1253", {"CP1253", 1253}},
    {"windows-1254", {"CP1254", 1254}},
    {"windows-1255", {"CP1255", 1255}},
    {"windows-1256", {"CP1256", 1256}},
    {"windows-1257", {"CP1257", 1257}},
    {"windows-1258", {"CP1258", 1258}},
    {"cp1250", {"CP1250", 1250}},
    {"cp1251", {"CP1251", 1251}},
    {"cp1252", {"CP1252", 1252}},
    {"cp1253", {"CP1253", 1253}},
    {"cp1254", {"CP1254", 1254}},
    {"cp1255", {"CP1255", 1255}},
    {"cp1256", {"CP1256", 1256}},
    {"cp1257", {"CP1257", 1257}},
    {"cp1258", {"CP1258", 1258}},
    {"koi8-r", {"KOI8-R", 20866}},
    {"cskoi8r", {"KOI8-R", 20866}},
    {"koi8r", {"KOI8-R", 20866}},
    {"koi8-u", {"KOI8-U", 21866}},
    {"ibm866", {"CP866", 866}},
    {"cp866", {"CP866", 866}},
    // EUC-JP as Japanese Windows and most mailers write it: with code page
    // 932's NEC and IBM rows.
    {"euc-jp", {"EUC-JP-MS", 20932}},
    {"eucjp", {"EUC-JP-MS", 20932}},
    {"euc-jp-ms", {"EUC-JP-MS", 20932}},
    {"cseucpkdfmtjapanese", {"EUC-JP-MS", 20932}},
    {"extended-unix-code-packed-format-for-japanese", {"EUC-JP-MS", 20932}},
    {"iso-2022-jp-2", {"ISO-2022-JP-2", 50220}},
    {"csiso2022jp2", {"ISO-2022-JP-2", 50220}},
    {"iso-2022-jp-3", {"ISO-2022-JP-3", 50220}},
    {"euc-kr", {"EUC-KR", 949}},  // code page 949 holds EUC-KR whole
    {"cseuckr", {"EUC-KR", 949}},
    {"ks-c-5601-1987", {"CP949", 949}},
    {"ks-c-5601-1989", {"CP949", 949}},
    {"ks-c-5601", {"CP949", 949}},
    {"ksc5601", {"CP949", 949}},
    {"ksc-5601", {"CP949", 949}},
    {"iso-ir-149", {"CP949", 949}},
    {"korean", {"CP949", 949}},
    {"csksc56011987", {"CP949", 949}},
    {"cp949", {"CP949", 949}},
    {"uhc", {"CP949", 949}},
    {"windows-949", {"CP949", 949}},
    {"iso-2022-kr", {"ISO-2022-KR", 50225}},
    {"csiso2022kr", {"ISO-2022-KR", 50225}},
    {"big5", {"BIG5", 950}},
    {"csbig5", {"BIG5", 950}},
    {"cn-big5", {"BIG5", 950}},
    {"big-5", {"BIG5", 950}},
    {"cp950", {"BIG5", 950}},
    {"big5-hkscs", {"BIG5-HKSCS", 950}},
    {"gb2312", {"GBK", 936}},
    {"csgb2312", {"GBK", 936}},
    {"gb-2312-80", {"GBK", 936}},
    {"euc-cn", {"GBK", 936}},
    {"chinese", {"GBK", 936}},
    {"gbk", {"GBK", 936}},
    {"cp936", {"GBK", 936}},
    {"ms936", {"GBK", 936}},
    {"windows-936", {"GBK", 936}},
    {"gb18030", {"GB18030", 54936}},
    {"hz-gb-2312", {"HZ", 52936}},
    {"tis-620", {"TIS-620", 874}},
    {"windows-874", {"CP874", 874}},
    {"cp874", {"CP874", 874}},
};

}  // namespace

// The first pass tries the name as it is, the second without a leading "x-". "X-EUC-JP" becomes
// "x-euc-jp", matches nothing, loses its prefix and is found as "euc-jp", giving EUC-JP-MS and
// 20932. The pointer returned is into the static table, so it stays valid and must not be freed.
const ConverterName* converter_name(std::string_view mime_name) {
  std::string n = normal_charset(mime_name);
  for (int pass = 0; pass < 2; ++pass) {
    for (const Row& r : rows)
      if (n == r.mime) return &r.name;
    // "x-gbk", "x-euc-jp": private names for registered charsets.
    if (!n.starts_with("x-")) break;
    // Only one prefix counts: "x-x-gbk" is tried as itself and as "x-gbk", and then the loop ends
    // without a match.
    n.erase(0, 2);
  }
  return nullptr;
}

// Gives 0 only for empty input, so a loop that steps by the result moves on while bytes remain.
// The family is chosen by the iconv name, on Windows too; a name in neither family below, such as
// KOI8-R, steps one byte at a time.
std::size_t unreadable_length(std::string_view at, const ConverterName& name) {
  if (at.empty()) return 0;
  const std::string_view n = name.iconv;
  // A byte past the end reads as 0, which is outside the ranges for second and third bytes below.
  // A character cut off by the end of the text therefore counts as 1 and the step does not pass
  // the end.
  auto byte = [&](std::size_t k) {
    return k < at.size() ? static_cast<unsigned char>(at[k]) : static_cast<unsigned char>(0);
  };
  const unsigned char c = byte(0);
  // An ASCII byte stands alone, so text that follows a bad character is not swallowed with it.
  if (c < 0x80) return 1;
  if (n.starts_with("EUC-")) {
    auto euc = [](unsigned char b) { return b >= 0xA1 && b <= 0xFE; };
    // In EUC-JP 0x8F leads a three-byte code and 0x8E a half-width katakana of two bytes. So 8F A2
    // B7 gives 3, 8E B1 gives 2 and B0 A1 gives 2, but B0 41 gives 1, and the letter A is then
    // read by itself.
    if (c == 0x8F && euc(byte(1)) && euc(byte(2))) return 3;
    if (c == 0x8E && byte(1) >= 0xA1 && byte(1) <= 0xDF) return 2;
    return euc(c) && euc(byte(1)) ? 2 : 1;
  }
  if (n == "GBK" || n == "GB18030" || n.starts_with("BIG5") || n == "CP949") {
    const unsigned char t = byte(1);
    // Second bytes here may lie in the ASCII range from 0x40 up, unlike in EUC. C4 E3 gives 2 and
    // C4 40 gives 2, while C4 0A gives 1, so a line break after a stray lead byte survives.
    return c >= 0x81 && c <= 0xFE && t >= 0x40 && t <= 0xFE && t != 0x7F ? 2 : 1;
  }
  return 1;
}

Converted convert_to_utf8(std::string_view bytes, std::string_view mime_name) {
  Converted c;
  const ConverterName* name = converter_name(mime_name);
  // An unknown name returns the defaults: ok false, no text, nothing counted as invalid. Callers
  // need to test ok, because empty input also gives empty text.
  if (!name) return c;
  c.ok = platform::convert_charset(bytes, *name, c.utf8, c.invalid);
  return c;
}

}  // namespace mail
