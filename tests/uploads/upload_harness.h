// upload_harness.h -- a file, a loopback connection and an upload between
// them, as a mail client would run one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/peer_socket.h"
#include "support/process_id.h"
#include "tegamix.h"
#include "uploads/desktop.h"

namespace tegamix_test {

using UploadFunction = int (*)(int, const char*, unsigned int);

// A file in the tests' temporary folder, removed at the end.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes, const std::string& stem = "upload") {
    // Names of this process alone: several test programs may run at once.
    static std::atomic<int> counter{0};
    path_ = ::testing::TempDir() + "tegamix_" + stem + "_" + std::to_string(process_id()) + "_" +
            std::to_string(counter++) + ".dat";
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path_;
    if (f) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      std::fclose(f);
    }
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  const char* name() const { return path_.c_str(); }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
    std::fclose(f);
  }
  return bytes;
}

// A connected pair on 127.0.0.1: `client` is the upload's socket, `server`
// the mail server's end.
struct Connection {
  PeerSocket listener = no_peer, client = no_peer, server = no_peer;

  // small: little room for unsent data, so that the upload waits on the
  // server's reading.
  explicit Connection(bool small = false) {
    start_peer_sockets();
    std::uint16_t port = 0;
    listener = listen_loopback(&port);
    // The accepted socket takes the listener's buffers; far less than a
    // text chunk of 150000 bytes can then be on its way.
    if (small) desktop::limit_buffers(listener, 16384);
    client = connect_loopback(port);
    if (small) desktop::limit_buffers(client, 16384);
    server = accept_one(listener);
    EXPECT_NE(client, no_peer);
    EXPECT_NE(server, no_peer);
  }
  ~Connection() {
    close_client();
    if (server != no_peer) peer_close(server);
    if (listener != no_peer) peer_close(listener);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int socket() const { return static_cast<int>(client); }
  void close_client() {
    if (client != no_peer) peer_close(client);
    client = no_peer;
  }

  // Everything the server receives until the client's end is closed.
  std::string read_to_end() const {
    std::string got;
    char block[65536];
    for (long n; (n = peer_recv(server, block, sizeof block)) > 0;)
      got.append(block, static_cast<std::size_t>(n));
    return got;
  }
  std::string read_exactly(std::size_t n) const {
    std::string got;
    char block[65536];
    while (got.size() < n) {
      const long r = peer_recv(server, block, std::min(sizeof block, n - got.size()));
      if (r <= 0) break;
      got.append(block, static_cast<std::size_t>(r));
    }
    return got;
  }
};

struct Outcome {
  int result;
  std::string wire;
};

// Runs one upload on this thread while the server reads everything.
inline Outcome upload_and_collect(UploadFunction upload, const char* name, unsigned int size) {
  Connection c;
  std::string wire;
  std::thread reader([&] { wire = c.read_to_end(); });
  const int result = upload(c.socket(), name, size);
  c.close_client();
  reader.join();
  return {result, wire};
}

// An upload on a thread of its own (the mail client's), while the test acts
// as the user and the server.
class BackgroundUpload {
 public:
  BackgroundUpload(UploadFunction upload, int socket, std::string name, unsigned int size)
      : name_(std::move(name)), thread_([this, upload, socket, size] {
          result_ = upload(socket, name_.c_str(), size);
          done_ = true;
        }) {}
  ~BackgroundUpload() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_; }
  int result() {
    thread_.join();
    return result_;
  }

 private:
  std::string name_;
  std::atomic<bool> done_{false};
  int result_ = -2;
  std::thread thread_;
};

// Polls until `condition` holds; false after a generous deadline. For
// states that, once reached, stay until the test moves on.
template <class Condition>
bool eventually(Condition condition, int milliseconds = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The progress window, once shown with its texts and its bar set up (the
// upload sets the bar's range and colours after the texts).
inline desktop::Window wait_for_window() {
  desktop::Window w = 0;
  eventually([&] {
    w = desktop::find_progress_window();
    if (w == 0 || desktop::item_text(w, desktop::kSizeLine).empty()) return false;
    desktop::Bar bar;
    return desktop::bar(w, &bar) && bar.high == 100 &&
           (!bar.colours_known || bar.fill == 0x00FF00u);
  });
  return w;
}

// Base64 of the whole input in 76-character lines, each ended by CR LF, the
// last one only when it holds 76 data characters.
inline std::string base64_lines(const std::string& in) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string flat;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::size_t left = in.size() - i;
    const unsigned b0 = static_cast<unsigned char>(in[i]);
    const unsigned b1 = left > 1 ? static_cast<unsigned char>(in[i + 1]) : 0;
    const unsigned b2 = left > 2 ? static_cast<unsigned char>(in[i + 2]) : 0;
    const unsigned v = b0 << 16 | b1 << 8 | b2;
    flat += alphabet[v >> 18];
    flat += alphabet[v >> 12 & 63];
    flat += left > 1 ? alphabet[v >> 6 & 63] : '=';
    flat += left > 2 ? alphabet[v & 63] : '=';
  }
  // A line break follows every 76th data character; pads are not data.
  const std::size_t data = (in.size() * 4 + 2) / 3;
  std::string out;
  for (std::size_t i = 0; i < flat.size(); i += 76) {
    out += flat.substr(i, 76);
    if (i + 76 <= data) out += "\r\n";
  }
  return out;
}

}  // namespace tegamix_test
