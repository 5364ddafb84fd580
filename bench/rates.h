// rates.h -- a small timing harness that builds for Linux and for Windows
// alike, so that the shared library and the DLL are measured by the same
// code on the same bytes.
//
// A measurement calls a function over and over until min_seconds have
// passed, and keeps the best of `repetitions` such runs. Rates are bytes of
// input a second, in MB (10^6 bytes).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"

namespace bench {

struct Settings {
  double min_seconds = 0.2;
  int repetitions = 5;
};

struct Rate {
  double mb_per_s = 0;
  std::size_t bytes = 0;  // input bytes of one call of the work
  int matches = -1;       // 1 or 0 when a reference was compared, else -1
  std::size_t empty = 0;  // calls that gave an empty result from a non-empty input
};

// The results of one program run, by name ("jis2shift/whole", ...).
using Results = std::map<std::string, Rate>;

// The rate of one repetition: `work()`, which handles `bytes` input bytes
// a call, called until min_seconds have passed.
template <class Work>
double one_rate(const Settings& s, std::size_t bytes, Work& work) {
  using clock = std::chrono::steady_clock;
  std::size_t calls = 0;
  const auto start = clock::now();
  double seconds = 0;
  do {
    work();
    ++calls;
    seconds = std::chrono::duration<double>(clock::now() - start).count();
  } while (seconds < s.min_seconds);
  return static_cast<double>(bytes) * static_cast<double>(calls) / seconds / 1e6;
}

// Best rate of `work()` over the repetitions.
template <class Work>
double best_rate(const Settings& s, std::size_t bytes, Work work) {
  work();  // warm: pages touched, tables in cache, the build chosen
  double best = 0;
  for (int r = 0; r < s.repetitions; ++r) best = std::max(best, one_rate(s, bytes, work));
  return best;
}

// Best rates of two works on the same bytes, their repetitions taken in
// turn, so that a busy moment of a shared machine falls on both alike.
template <class A, class B>
std::pair<double, double> best_rates_in_turn(const Settings& s, std::size_t bytes, A a, B b) {
  a();
  b();
  double best_a = 0, best_b = 0;
  for (int r = 0; r < s.repetitions; ++r) {
    best_a = std::max(best_a, one_rate(s, bytes, a));
    best_b = std::max(best_b, one_rate(s, bytes, b));
  }
  return {best_a, best_b};
}

// Lines of 20 to 200 bytes, the length of one line of mail, as the per-line
// figures take them: without their LF or CR LF, as a line arrives from
// the receive functions.
inline constexpr std::size_t shortest_line = 20;
inline constexpr std::size_t longest_line = 200;

// The lines of `text` within those lengths, each a C string in place.
Lines mail_lines(const std::string& text);

// Text of about `size` bytes: `text` repeated, cut after the last LF that
// fits (or at `size` when there is none).
std::string text_of_size(const std::string& text, std::size_t size);

// The sizes at which shift2utf and its anchor are compared.
inline const std::vector<std::size_t> shift2utf_sizes = {
    1u << 10, 4u << 10, 16u << 10, 64u << 10, 256u << 10, 1u << 20,
    4u << 20, 9u << 20, 12u << 20, 16u << 20, 32u << 20,  64u << 20};

void write_json(const char* path, const char* artefact, const Results& results);

// The anchors this platform has in-process (glibc iconv on Linux; none on
// Windows), over the same inputs.
// With `sizes`, shift2utf and iconv at every text size as well, in turn.
void measure_anchors(const Settings& s, const Corpus& c, bool sizes, Results& results);

}  // namespace bench
