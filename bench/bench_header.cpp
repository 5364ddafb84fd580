// bench_header.cpp -- subheader on header lines, one call a line as a mail
// client makes them, and on single lines of very many encoded words.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "measure.h"
#include "registry.h"
#include "tegamix.h"

namespace bench {

namespace {

std::size_t subheader_capacity(std::size_t n) { return TEGAMIX_SUBHEADER_CAPACITY(n); }

// Nanoseconds a word measured for each (style, word count), so that a run
// whose time per word grows with the line can skip the next, longer size
// instead of spending minutes on it.
std::map<std::string, std::map<std::size_t, double>> per_word_ns;

constexpr double longest_run_seconds = 20.0;

std::string join(const std::vector<std::string>& words, std::size_t count) {
  std::string line;
  for (std::size_t i = 0; i < count && i < words.size(); ++i) {
    if (i) line += ' ';
    line += words[i];
  }
  return line;
}

void scaling(benchmark::State& state, const std::string& style,
             const std::vector<std::string>& words, std::size_t count) {
  auto& seen = per_word_ns[style];
  if (!seen.empty()) {
    // Time per word at the largest size so far, and how it grew from the
    // size before; grown alike once more, would the run take too long?
    auto last = seen.rbegin();
    double predicted = last->second * 1e-9 * static_cast<double>(count);
    if (seen.size() >= 2) {
      auto before = std::next(last);
      const double growth = last->second / before->second;
      const double steps = static_cast<double>(count) / static_cast<double>(last->first);
      const double size_step =
          static_cast<double>(last->first) / static_cast<double>(before->first);
      if (growth > 2.0) predicted *= std::pow(growth, std::log(steps) / std::log(size_step));
    }
    if (predicted > longest_run_seconds) {
      char why[96];
      std::snprintf(why, sizeof why, "skipped: one call at this size would take about %.1f s",
                    predicted);
      state.SkipWithError(why);
      return;
    }
  }
  const std::string line = join(words, count);
  std::vector<char> scratch(line.size() + 1);
  CallerBuffer out(subheader_capacity(line.size()));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // subheader consumes its text: each call gets a fresh copy, inside the
    // timing (a linear cost, so it cannot bend the curve).
    std::memcpy(scratch.data(), line.c_str(), line.size() + 1);
    subheader(scratch.data(), out.data());
    benchmark::ClobberMemory();
    out.refill();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  count_bytes(state, line.size());
  state.counters["words"] = static_cast<double>(count);
  state.counters["ns_per_word"] =
      seconds * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(count);
  seen[count] = state.counters["ns_per_word"];
  std::memcpy(scratch.data(), line.c_str(), line.size() + 1);
  subheader(scratch.data(), out.data());
  const std::string got = out.result();
  out.refill();
  finish(state, got, nullptr, out.intact());
}

}  // namespace

void register_header(const Corpus& c) {
  // Each line is copied into a scratch before its call (subheader consumes
  // its text); the copy is part of the time, as it is part of the caller's.
  benchmark::RegisterBenchmark("subheader/lines", [&c](benchmark::State& s) {
    std::vector<char> scratch(c.header_lines.longest + 1);
    per_line(
        s, c.header_lines, subheader_capacity,
        [&scratch](const char* in, std::size_t n, char* out) {
          std::memcpy(scratch.data(), in, n + 1);
          subheader(scratch.data(), out);
        },
        &c.headers_sjis);
  });
  for (const auto& [style, words] :
       {std::pair{"jis", &c.scale_jis}, std::pair{"utf8", &c.scale_utf8}}) {
    for (std::size_t count : {1000u, 10000u, 100000u}) {
      const std::string name =
          std::string("subheader/scale_") + style + "/" + std::to_string(count);
      benchmark::RegisterBenchmark(name.c_str(), [style = std::string(style), words,
                                                  count](benchmark::State& s) {
        scaling(s, style, *words, count);
      })->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace bench
