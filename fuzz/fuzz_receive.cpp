// fuzz_receive.cpp -- the seven receive functions on any bytes, arriving in
// segments cut where the input says.
//
// A writer thread feeds one end of a socket pair, one segment at a time: the
// next goes only once the reader has taken everything before it, so the
// reader meets the end of what has arrived wherever a cut is. Then the peer
// closes. The reader calls receive functions until one gives -1, and each
// call's result, delivered text and the bytes it took must be those of the
// one-byte reference reader (tests/support/stream_line_reference.h) followed by
// the conversion of the string decoders. What is left in the socket after
// the last call must be what the reference left.
//
// Every output buffer is an exact-size heap block (a write past capacity + 1
// or a read past its NUL is caught); a delivered result leaves everything
// behind its NUL as it was, a refused one (0) the whole buffer.
//
// Input: byte 0 the member (low bits) and whether it changes from call to
// call (0x80); bytes 1-2 the capacity; bytes 3-4 a count of filler bytes put
// before the data, byte 5 the filler (so that lines around the 4001-byte
// limit take few input bytes); byte 6 the number of cuts, then two bytes per
// cut; then the data.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/io_timeout.h"
#include "support/buffers.h"
#include "support/stream_line_reference.h"
#include "tegamix.h"

namespace {

using tegamix_test::OutputBuffer;

void require(bool condition) {
  if (!condition) std::abort();
}

enum Member {
  sockoneline,
  jisheader,
  jisoneline,
  jisquoted,
  utfquoted,
  utfbase64,
  utf8bit,
  member_count
};

int receive(Member m, int s, char* out) {
  switch (m) {
    case sockoneline:
      return recvsockoneline(s, out);
    case jisheader:
      return recvjisheader(s, out);
    case jisoneline:
      return recvjisoneline(s, out);
    case jisquoted:
      return recvjisquoted(s, out);
    case utfquoted:
      return recvutfquoted(s, out);
    case utfbase64:
      return recvutfbase64(s, out);
    case utf8bit:
      return recvutf8bit(s, out);
    default:
      std::abort();
  }
}

// A string decoder on text, with room for anything it can give.
std::string decoded(char* (*f)(char*, char*), const std::string& text) {
  tegamix_test::InputText in(text);
  OutputBuffer out(4 * text.size() + 8);
  f(in.get(), out.get());
  return out.str();
}

struct Expected {
  int result;
  bool delivered;  // the buffer holds `text`; otherwise it is as it was
  std::string text;
  std::size_t taken;
};

// What one call must give: the reference's line, converted as the string
// decoders convert, under the receive family's capacity test.
Expected expected_call(Member m, const std::string& stream, std::size_t from,
                       std::size_t capacity) {
  const bool quoted = m == jisquoted || m == utfquoted;
  const tegamix_test::StreamLine line =
      tegamix_test::reference_line_from_stream(stream, from, quoted, false);
  if (line.failed) return {-1, false, "", line.taken};
  const std::string text = line.line.c_str();  // every converter sees up to the first NUL
  std::string converted;
  switch (m) {
    case sockoneline:
      converted = text;
      break;
    case jisheader: {
      converted = decoded([](char* t, char* o) { return subheader(t, o); }, text);
      // The decoder's own scratch holds capacity + 3 bytes of result.
      if (converted.size() > capacity + 3) converted.clear();
      break;
    }
    case jisoneline:
    case jisquoted:
      converted = decoded([](char* t, char* o) { return subjisoneline(t, o); }, text);
      break;
    case utfquoted:
    case utf8bit:
      converted = decoded([](char* t, char* o) { return subutf8bit(t, o); }, text);
      break;
    case utfbase64:
      converted = decoded([](char* t, char* o) { return subutfbase64(t, o); }, text);
      break;
    default:
      std::abort();
  }
  if (converted.size() + 1 > capacity) return {0, false, "", line.taken};
  const int result =
      m == sockoneline ? static_cast<int>(line.line.size()) : static_cast<int>(converted.size());
  return {result, true, converted, line.taken};
}

long pending(int s) {
  int n = 0;
  if (::ioctl(s, FIONREAD, &n) != 0) return 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Long enough never to end a line while the writer is merely slow; the
  // peer always closes in the end.
  tegamix::net::testing::set_wait_milliseconds(20000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const Member first = static_cast<Member>(data[0] % member_count);
  const bool changing = data[0] & 0x80;
  const std::size_t capacity = (data[1] | data[2] << 8) % 4200;
  const std::size_t filler = (data[3] | data[4] << 8) % 4300;
  std::string stream(filler, static_cast<char>(data[5]));
  const std::size_t cut_count = data[6] % 16;
  std::size_t at = 7;
  std::vector<std::size_t> cuts;
  for (std::size_t k = 0; k < cut_count && at + 1 < size; ++k, at += 2)
    cuts.push_back(static_cast<std::size_t>(data[at] | data[at + 1] << 8));
  stream.append(reinterpret_cast<const char*>(data + at), size - at);
  for (std::size_t& c : cuts) c %= stream.size() + 1;
  cuts.push_back(stream.size());
  std::sort(cuts.begin(), cuts.end());

  int pair[2];
  require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
  const int reader = pair[0], writer = pair[1];
  const int room = 1 << 20;
  ::setsockopt(writer, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  ::setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);

  std::atomic<bool> calls_over{false};
  std::thread feed([&] {
    std::size_t sent = 0;
    for (std::size_t cut : cuts) {
      while (sent < cut) {
        const ssize_t n = ::send(writer, stream.data() + sent, cut - sent, MSG_NOSIGNAL);
        require(n > 0);
        sent += static_cast<std::size_t>(n);
      }
      while (pending(reader) > 0 && !calls_over.load()) std::this_thread::yield();
    }
    ::shutdown(writer, SHUT_WR);
  });

  std::size_t from = 0;
  for (int call = 0; call < 64; ++call) {
    const Member m = changing ? static_cast<Member>((first + call) % member_count) : first;
    const Expected want = expected_call(m, stream, from, capacity);
    OutputBuffer out(capacity);
    const int got = receive(m, reader, out.get());
    require(got == want.result);
    if (want.delivered) {
      require(out.str() == want.text);
      require(out.untouched_after_result());
    } else {
      require(out.untouched_from(0));
    }
    from += want.taken;
    if (got == -1) break;
  }
  calls_over.store(true);
  feed.join();

  // The bytes no call took are still in the socket, in order.
  std::string left;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::recv(reader, chunk, sizeof chunk, 0);
    require(n >= 0);
    if (n == 0) break;
    left.append(chunk, static_cast<std::size_t>(n));
  }
  require(left == stream.substr(std::min(from, stream.size())));
  ::close(reader);
  ::close(writer);
  return 0;
}
