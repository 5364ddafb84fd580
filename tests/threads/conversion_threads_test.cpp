// conversion_threads_test.cpp -- the conversion and decoding exports on eight
// threads at once, each call on buffers of its own, give what they give on
// one thread. Built with ThreadSanitizer, this also shows that they share no
// state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exports/export_contracts.h"
#include "support/buffers.h"
#include "support/sample_text.h"
#include "tegamix.h"

namespace {

using tegamix_test::InputText;
using tegamix_test::OutputBuffer;

// Each export with the capacity a caller who knows its worst case offers.
using Export = tegamix::contracts::StringExport;

const Export& named(const std::string& name) {
  if (const Export* e = tegamix::contracts::find(name)) return *e;
  ADD_FAILURE() << "no export " << name;
  return tegamix::contracts::string_exports[0];
}

struct Outcome {
  std::string result;
  std::string input_after;  // utf2shift cleans it, subheader consumes it
  bool guards_held;
  bool operator==(const Outcome&) const = default;
};

Outcome run(const Export& e, const std::string& input, std::size_t capacity) {
  InputText in(input);
  OutputBuffer out(capacity);
  const bool returned_output = e.call(in.get(), out.get()) == out.get();
  return {out.str(), in.str(), returned_output && out.untouched_after_result()};
}

std::string through(const char* name, const std::string& input) {
  const Export& e = named(name);
  return run(e, input, e.capacity(input.size())).result;
}

std::string without_line_ends(std::string s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// A header line of encoded words over the given Shift_JIS text: B words in
// ISO-2022-JP, or Q words in UTF-8.
std::string header_line(const std::string& sjis, bool utf8_q) {
  std::string line = "Subject: ";
  for (std::size_t at = 0; at < sjis.size();) {
    std::size_t end = at;
    while (end < sjis.size() && end - at < 30) {
      const auto c = static_cast<unsigned char>(sjis[end]);
      end += (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 2 : 1;
    }
    const std::string piece = without_line_ends(sjis.substr(at, end - at));
    if (utf8_q) {
      static const char hex[] = "0123456789ABCDEF";
      line += "=?UTF-8?Q?";
      for (unsigned char c : through("shift2utf", piece)) {
        line += '=';
        line += hex[c >> 4];
        line += hex[c & 15];
      }
    } else {
      line +=
          "=?ISO-2022-JP?B?" + without_line_ends(through("bencode", through("shift2jis", piece)));
    }
    line += "?= ";
    at = end;
  }
  return line;
}

struct Job {
  const Export* e;
  std::string input;
  std::size_t capacity;
  Outcome expected;
};

// Every export on texts of several sizes (the larger ones take more than one
// pass of the decoders' blocks), each with room for the worst case and with
// exactly the room its one-thread result needs.
std::vector<Job> jobs() {
  std::vector<Job> all;
  for (std::size_t size : {0u, 90u, 5000u, 70000u}) {
    const std::string sjis = tegamix_test::sample_shift_jis(size, static_cast<std::uint32_t>(size));
    const std::string jis = through("shift2jis", sjis);
    const std::string utf8 = through("shift2utf", sjis);
    const std::string header = header_line(sjis.substr(0, 3000), size % 2 == 0);
    const std::pair<const char*, std::string> inputs[] = {
        {"jis2shift", jis},
        {"shift2jis", sjis},
        {"shift2utf", sjis},
        {"utf2shift", utf8 + "\xC2\xA0 \xE2\x80\x8B"},
        {"bencode", sjis},
        {"bdecode", through("bencode", sjis)},
        {"qencode", utf8},
        {"qdecode", through("qencode", utf8)},
        {"subheader", header},
        {"jis64_decode", header},
        {"subjisoneline", jis},
        {"subjisquoted", through("qencode", jis)},
        {"subutfquoted", through("qencode", utf8)},
        {"subutfbase64", through("bencode", utf8)},
        {"subbase64", through("bencode", sjis)},
        {"subutf8bit", utf8},
    };
    for (const auto& [name, input] : inputs) {
      const Export& e = named(name);
      const Outcome roomy = run(e, input, e.capacity(input.size()));
      EXPECT_TRUE(roomy.guards_held) << name << " " << size;
      all.push_back({&e, input, e.capacity(input.size()), roomy});
      const std::size_t exact = roomy.result.size() + 1;
      all.push_back({&e, input, exact, run(e, input, exact)});
    }
  }
  return all;
}

TEST(ConversionThreads, EightThreadsGiveTheOneThreadResults) {
  const std::vector<Job> all = jobs();
  constexpr unsigned thread_count = 8;
  constexpr unsigned rounds = 3;
  std::atomic<unsigned> ready{0};
  std::atomic<unsigned> mismatches{0};
  std::mutex first_mismatch_lock;
  std::string first_mismatch;

  auto work = [&](unsigned t) {
    ready.fetch_add(1);
    while (ready.load() < thread_count) std::this_thread::yield();
    // Each thread starts at its own place in the list, so that different
    // exports and the same export on different buffers overlap.
    for (unsigned r = 0; r < rounds; ++r) {
      for (std::size_t k = 0; k < all.size(); ++k) {
        const Job& job = all[(k + t * all.size() / thread_count) % all.size()];
        if (run(*job.e, job.input, job.capacity) == job.expected) continue;
        mismatches.fetch_add(1);
        std::lock_guard<std::mutex> hold(first_mismatch_lock);
        if (first_mismatch.empty())
          first_mismatch = std::string(job.e->name) + " on " + std::to_string(job.input.size()) +
                           " bytes, capacity " + std::to_string(job.capacity);
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < thread_count; ++t) threads.emplace_back(work, t);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0u) << "first: " << first_mismatch;
}

}  // namespace
