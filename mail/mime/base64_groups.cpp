#include "mail/mime/base64_groups.h"

#include "mail/core/library.h"

namespace mail {
namespace detail {
bool base64_symbol(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}
}  // namespace detail

namespace {

constexpr std::size_t block_symbols = 64 * 1024;

// The bytes of whole groups, of which the last may be padded.
std::size_t group_bytes(std::string_view groups) {
  std::size_t n = groups.size() / 4 * 3;
  if (groups.size() >= 4) {
    if (groups[groups.size() - 1] == '=') --n;
    if (groups[groups.size() - 2] == '=') --n;
  }
  return n;
}

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value(char c) {
  for (int i = 0; i < 64; ++i)
    if (alphabet[i] == c) return i;
  return 0;
}

// One group whose bytes hold a zero byte, where the library's text result
// stops. Each byte is read in turn from a copy of the group whose earlier
// symbols are set so that the bytes before it are not zero: the first byte
// is made of symbols 1 and 2, the second of 2 and 3, the third of 3 and 4.
std::string group_with_zero(std::string_view g) {
  const std::size_t n = group_bytes(g);
  std::string out = lib::bdecode(g);
  if (out.size() >= n) return out.substr(0, n);
  std::string probe(g);
  out.resize(1, out.empty() ? '\0' : out[0]);
  if (n >= 2) {
    probe[0] = 'Q';  // the first byte becomes 0x40 or more
    const std::string r = lib::bdecode(probe);
    out += r.size() >= 2 ? r[1] : '\0';
  }
  if (n >= 3) {
    probe[1] = alphabet[(value(g[1]) & 0x30) | 1];  // the second byte is not zero
    const std::string r = lib::bdecode(probe);
    out += r.size() >= 3 ? r[2] : '\0';
  }
  return out;
}

}  // namespace

bool base64_after_pad(std::string_view body, const ReadProgress& progress) {
  return base64_scan_after_pad(body, progress);
}

std::int64_t base64_size(std::string_view body, const ReadProgress& progress) {
  return base64_scan_size(body, progress);
}

void base64_block_bytes(std::string_view b, std::string& out) {
  std::string d = lib::bdecode(b);
  const std::size_t want = group_bytes(b);
  if (d.size() >= want) {
    out.append(d, 0, want);
    return;
  }
  // A zero byte: the groups before it are whole, the rest group by group.
  const std::size_t good = d.size() / 3 * 4;
  out.append(d, 0, d.size() / 3 * 3);
  for (std::size_t at = good; at < b.size(); at += 4) {
    const std::string_view g = b.substr(at, 4);
    std::string gd = lib::bdecode(g);
    out += gd.size() >= group_bytes(g) ? gd : group_with_zero(g);
  }
}

std::string base64_bytes(std::string_view body, const ReadProgress& progress) {
  std::string out;
  base64_blocks(
      body, block_symbols, [&](std::string_view b) { base64_block_bytes(b, out); }, progress);
  return out;
}

}  // namespace mail
