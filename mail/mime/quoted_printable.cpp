/*
 * Decodes a quoted-printable body in two steps: the text is first rewritten into the form the
 * library's decoder reads, then decoded in runs between zero escapes, which are joined with real
 * zero bytes.
 */
#include "mail/mime/quoted_printable.h"

#include "mail/core/library.h"

namespace mail {
namespace {

bool hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string qp_prepared(std::string_view body) {
  std::string r;
  r.reserve(body.size() + body.size() / 32);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      r += "\r\n";
      continue;
    }
    if (c != '=') {
      r += c;
      continue;
    }
    // Only the "=" is copied here; its two digits follow as plain characters on the next turns, so
    // "=41" passes through unchanged.
    if (i + 2 < body.size() && hex(body[i + 1]) && hex(body[i + 2])) {
      r += c;
      continue;
    }
    // A soft break may have blanks before its line end.
    std::size_t j = i + 1;
    while (j < body.size() && (body[j] == ' ' || body[j] == '\t')) ++j;
    if (j == body.size()) {
      i = j;  // a soft break that ends the part
      continue;
    }
    if (body[j] == '\r' || body[j] == '\n') {
      r += "=\r\n";
      if (body[j] == '\r' && j + 1 < body.size() && body[j + 1] == '\n') ++j;
      // Stops on the line end's last character, as the loop's own step moves past it.
      i = j;
      continue;
    }
    r += "=3D";
  }
  return r;
}

std::string qp_bytes(std::string_view body) {
  const std::string text = qp_prepared(body);
  std::string out;
  std::size_t at = 0;
  for (;;) {
    // A literal "=" cannot match by accident: "==00" was prepared as "=3D=00", which gives "=" and
    // one zero byte.
    const std::size_t z = text.find("=00", at);
    out += lib::qdecode(std::string_view(text).substr(at, z == std::string::npos ? z : z - at));
    if (z == std::string::npos) break;
    out += '\0';
    at = z + 3;
  }
  return out;
}

}  // namespace mail
