/*
 * Decodes the body of a text part with library decoders picked by transfer encoding and charset.
 * decode_text first brings line ends to CR LF and drops NULs, then branches on the encoding and,
 * within it, on the charset. UTF-8 goes through utf8_text, which may decode a second time; JIS has
 * its own decoders; the rest, unknown charsets included, get the transfer decoding alone. Unknown
 * names are only flagged in the caller's TextProblems, and decoding goes on.
 */
#include "mail/body_text.h"

#include "mail/library.h"
#include "mail/charset_names.h"
#include "mail/cp932_forms.h"

namespace mail {

// An existing CR LF counts as one end, so a second run changes nothing: "a\rb\n" becomes
// "a\r\nb\r\n" and stays so.
std::string to_crlf(std::string_view text) {
  std::string r;
  r.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      r += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      r += "\r\n";
    } else {
      r += c;
    }
  }
  return r;
}

std::string to_lf(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      r += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      r += c;
    }
  }
  return r;
}

namespace {

// UTF-8 text whose result shows a "?" may hold characters that code page
// 932 keeps under other code points: then the transfer decoding alone,
// those characters respelt, and the UTF-8 conversion.
std::string utf8_text(const std::string& body, std::string (*matching)(std::string_view),
                      std::string (*transfer)(std::string_view)) {
  std::string r = matching(body);
  // A question mark really in the text also gets past this test; the first result still stands
  // unless has_jis_forms finds something to respell.
  if (r.find('?') == std::string::npos) return r;
  const std::string raw = transfer(body);
  if (!has_jis_forms(raw)) return r;
  return lib::subutf8bit(to_cp932_forms(raw));
}

std::string as_is(std::string_view s) { return std::string(s); }

}  // namespace

std::string decode_text(const Part& part, TextProblems& problems) {
  std::string body = to_crlf(part.body);
  if (body.find('\0') != std::string::npos) {
    // The string decoders stop at a NUL; the rest of the text matters more.
    problems.nul_bytes = true;
    std::erase(body, '\0');
  }
  const std::string name = part.charset();
  // A part that names no charset is read as UTF-8 and not reported as unknown.
  Charset cs = name.empty() ? Charset::utf8 : charset_named(name);
  if (cs == Charset::unknown) problems.unknown_charset = true;

  const std::string& e = part.encoding;
  if (e == "quoted-printable") {
    switch (cs) {
      case Charset::jis:
        return lib::subjisquoted(body);
      case Charset::utf8:
        return utf8_text(body, lib::subutfquoted, lib::qdecode);
      default:
        return lib::qdecode(body);
    }
  }
  if (e == "base64") {
    switch (cs) {
      case Charset::utf8:
        return utf8_text(body, lib::subutfbase64, lib::subbase64);
      case Charset::jis:
        return lib::subjisoneline(lib::subbase64(body));
      default:
        return lib::subbase64(body);
    }
  }
  if (e != "7bit" && e != "8bit" && e != "binary") problems.unknown_encoding = true;
  switch (cs) {
    case Charset::jis:
      return lib::subjisoneline(body);
    case Charset::utf8:
      return utf8_text(body, lib::subutf8bit, as_is);
    default:
      return body;
  }
}

}  // namespace mail
