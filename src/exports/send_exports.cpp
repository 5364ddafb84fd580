// send_exports.cpp -- sendjis and sendjis64: one wait, the conversion, and
// the whole text handed to the connection.
//
// Every text is converted whole, however much it grows (a lone half-width
// katakana grows eightfold), and sent whole. A text
// the connection takes only in part goes on after further waits, each of
// the full time, until it went or the peer stopped taking it.
#include <algorithm>
#include <climits>

#include "charset/jis_encode.h"
#include "common/builds.h"
#include "common/scratch.h"
#include "encoding/base64.h"
#include "net/io_timeout.h"
#include "net/send_all.h"
#include "tegamix.h"

using namespace tegamix;

namespace {

int send_result(std::int64_t sent) {
  return sent > INT_MAX ? INT_MAX : static_cast<int>(sent);
}

// The ISO-2022-JP form of text, or `failed` when scratch could not be had.
// Most texts need little more than their length (two-byte characters keep
// theirs, a run of them adds six bytes of escapes): scratch of that size is
// tried first, and the longest form's only for a text that outgrows it.
std::size_t encode_jis(const char* text, Scratch& jis) {
  const std::size_t n = text_length(text);
  const std::size_t bound = jis_encode_bound(n);
  const std::size_t usual = std::min(bound, n + n / 2 + 64);
  jis = Scratch(usual + jis_encode_slack);
  if (!jis.ok()) return failed;
  const std::size_t m = jis_encode(as_bytes(text), n, jis.data(), usual);
  if (m != failed || usual == bound) return m;
  jis = Scratch();  // released before the larger block is taken
  jis = Scratch(bound + jis_encode_slack);
  if (!jis.ok()) return failed;
  return jis_encode(as_bytes(text), n, jis.data(), bound);
}

}  // namespace

extern "C" int sendjis(int sock, const char* text) {
  const net::WaitTime wait = net::call_wait();
  if (!net::wait_writable(sock, wait)) return -1;
  Scratch jis;
  const std::size_t m = encode_jis(text, jis);
  if (m == failed) return -1;
  return send_result(net::send_all(sock, jis.data(), m, wait));
}

extern "C" int sendjis64(int sock, const char* text) {
  const net::WaitTime wait = net::call_wait();
  if (!net::wait_writable(sock, wait)) return -1;
  Scratch jis;
  const std::size_t m = encode_jis(text, jis);
  if (m == failed) return -1;
  const std::size_t length = b64_encoded_length(m);
  Scratch encoded(length + 1);
  if (!encoded.ok()) return -1;
  b64encode(jis.data(), m, encoded.data());
  return send_result(net::send_all(sock, encoded.data(), length, wait));
}
