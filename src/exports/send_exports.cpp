// send_exports.cpp -- sendjis and sendjis64: one wait, the conversion, and
// the whole text handed to the connection.
//
// Every text is converted whole, however much it grows (a lone half-width
// katakana grows eightfold), and sent whole. A text
// the connection takes only in part goes on after further waits, each of
// the full time, until it went or the peer stopped taking it.
#include <climits>

#include "charset/jis_encode_fitting.h"
#include "common/builds.h"
#include "common/scratch.h"
#include "encoding/base64.h"
#include "net/io_timeout.h"
#include "net/send_all.h"
#include "tegamix.h"

using namespace tegamix;

namespace {

int send_result(std::int64_t sent) { return sent > INT_MAX ? INT_MAX : static_cast<int>(sent); }

// The ISO-2022-JP form of text, or `failed` when scratch could not be had:
// the shift2jis core with no limit but the longest form, in scratch of what
// the text needs.
std::size_t encode_jis(const char* text, Scratch& jis) {
  return jis_encode_fitting(
      as_bytes(text), text_length(text), [](std::size_t most) { return most; }, jis);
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
