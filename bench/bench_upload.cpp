// bench_upload.cpp -- sendsockfile64 (and sendjisfile) of a 64 MiB file over
// loopback, beside a plain loop that base64-encodes the same file into
// 76-character lines and sends each 228-byte chunk with one send.
//
// Run: tegamix_upload_bench [MiB]. The upload's closing pause (200 ms, the
// last count kept in view) is reported apart and left out of its rate; the
// progress window is in the rate, served on its thread as in any upload.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tegamix.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kClosingPause = 0.2;

struct Loopback {
  int listener = -1, client = -1, server = -1;
  std::thread drain;
  long long drained = 0;

  Loopback() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof in;
    ::bind(listener, reinterpret_cast<sockaddr*>(&in), sizeof in);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&in), &len);
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&in), sizeof in);
    server = ::accept(listener, nullptr, nullptr);
    drain = std::thread([this] {
      static char block[1 << 16];
      for (ssize_t n; (n = ::recv(server, block, sizeof block, 0)) > 0;) drained += n;
    });
  }
  ~Loopback() {
    ::shutdown(client, SHUT_WR);
    drain.join();
    ::close(client);
    ::close(server);
    ::close(listener);
  }
};

// The plain loop: 228 bytes read, four 76-character lines made, one send.
long long plain_base64(int sock, const char* name) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::FILE* f = std::fopen(name, "rb");
  unsigned char in[228];
  char out[320];
  long long done = 0;
  for (std::size_t got; (got = std::fread(in, 1, sizeof in, f)) > 0;) {
    std::size_t o = 0, data = 0;
    for (std::size_t i = 0; i < got; i += 3) {
      const std::size_t left = got - i;
      const unsigned v = in[i] << 16 | (left > 1 ? in[i + 1] : 0) << 8 | (left > 2 ? in[i + 2] : 0);
      out[o++] = alphabet[v >> 18];
      out[o++] = alphabet[v >> 12 & 63];
      out[o++] = left > 1 ? alphabet[v >> 6 & 63] : '=';
      out[o++] = left > 2 ? alphabet[v & 63] : '=';
      data += 4;
      if (data % 76 == 0) out[o++] = '\r', out[o++] = '\n';
    }
    if (::send(sock, out, o, MSG_NOSIGNAL) < 0) break;
    done += static_cast<long long>(got);
  }
  std::fclose(f);
  return done;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints and returns the rate in MB/s.
double report(const char* what, long long bytes, double seconds, double apart) {
  const double rate = static_cast<double>(bytes) / 1e6 / (seconds - apart);
  std::printf("%-34s %8.1f MB/s  (%.3f s%s)\n", what, rate, seconds - apart,
              apart > 0 ? ", closing pause of 0.200 s apart" : "");
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 64;
  const std::string name = "/tmp/tegamix_upload_bench.dat";
  {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    std::string block(1 << 20, '\0');
    unsigned x = 12345;
    for (char& c : block) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    for (long i = 0; i < mib; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  const auto size = static_cast<unsigned>(mib << 20);
  std::printf("file: %ld MiB of bytes of every value\n", mib);
  // Rounds in turn, so that both see the same load on a shared machine;
  // the medians are compared.
  constexpr int kRounds = 5;
  std::vector<double> plain, upload;
  for (int round = 0; round < kRounds; ++round) {
    {
      Loopback l;
      const auto start = Clock::now();
      const long long done = plain_base64(l.client, name.c_str());
      plain.push_back(report("plain loop (228 bytes, one send)", done, seconds_since(start), 0));
    }
    {
      Loopback l;
      const auto start = Clock::now();
      const int done = sendsockfile64(l.client, name.c_str(), size);
      upload.push_back(
          report("sendsockfile64, window included", done, seconds_since(start), kClosingPause));
    }
  }
  std::sort(plain.begin(), plain.end());
  std::sort(upload.begin(), upload.end());
  std::printf("medians: plain loop %.1f MB/s, sendsockfile64 %.1f MB/s: %.2f of the plain loop\n",
              plain[kRounds / 2], upload[kRounds / 2], upload[kRounds / 2] / plain[kRounds / 2]);
  {
    // Text: bytes below 0x80, so that the conversion keeps its length.
    std::FILE* f = std::fopen(name.c_str(), "wb");
    std::string line = "The quick brown fox jumps over the lazy dog. 0123456789\r\n";
    std::string block;
    while (block.size() < (1u << 20)) block += line;
    block.resize(1 << 20);
    for (long i = 0; i < mib; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    Loopback l;
    const auto start = Clock::now();
    const int done = sendjisfile(l.client, name.c_str(), size);
    report("sendjisfile (ASCII text)", done, seconds_since(start), kClosingPause);
  }
  std::remove(name.c_str());
  return 0;
}
