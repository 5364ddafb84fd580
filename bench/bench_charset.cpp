// bench_charset.cpp -- jis2shift, shift2jis, shift2utf and utf2shift over the
// corpus, as a mail client calls them.
#include <benchmark/benchmark.h>

#include <string>

#include "corpus.h"
#include "measure.h"
#include "registry.h"
#include "tegamix.h"

namespace bench {

namespace {

// Capacities a caller who knows each worst case offers (the header's sizing
// macros), so that no result is refused.
std::size_t jis2shift_capacity(std::size_t n) { return TEGAMIX_JIS2SHIFT_CAPACITY(n); }
std::size_t shift2jis_capacity(std::size_t n) { return TEGAMIX_SHIFT2JIS_CAPACITY(n); }

bool has_cleanable_spaces(const std::string& utf8) {
  return utf8.find("\xC2\xA0") != std::string::npos ||
         utf8.find("\xE2\x80\x8B") != std::string::npos;
}

}  // namespace

void register_charset(const Corpus& c) {
  benchmark::RegisterBenchmark("jis2shift/whole", [&c](benchmark::State& s) {
    whole_text(
        s, c.jis, jis2shift_capacity(c.jis.size()), [](char* in, char* out) { jis2shift(in, out); },
        &c.shift);
  });
  benchmark::RegisterBenchmark("jis2shift/lines", [&c](benchmark::State& s) {
    per_line(
        s, c.jis_lines, jis2shift_capacity,
        [](const char* in, std::size_t, char* out) { jis2shift(in, out); }, &c.shift);
  });
  benchmark::RegisterBenchmark("shift2jis/whole", [&c](benchmark::State& s) {
    whole_text(
        s, c.shift, shift2jis_capacity(c.shift.size()),
        [](char* in, char* out) { shift2jis(in, out); }, &c.jis);
  });
  benchmark::RegisterBenchmark("shift2jis/lines", [&c](benchmark::State& s) {
    per_line(
        s, c.shift_lines, shift2jis_capacity,
        [](const char* in, std::size_t, char* out) { shift2jis(in, out); }, &c.jis);
  });
  benchmark::RegisterBenchmark("shift2utf/whole", [&c](benchmark::State& s) {
    whole_text(
        s, c.shift, TEGAMIX_SHIFT2UTF_CAPACITY(c.shift.size()),
        [](char* in, char* out) { shift2utf(in, out); }, &c.utf8);
  });
  // utf2shift cleans its input in place. The corpus holds no no-break or
  // zero-width space, so cleaning changes nothing and the input needs no
  // restoring (whole_text checks that it stayed the same); were there any,
  // the input would be copied back before every call.
  benchmark::RegisterBenchmark("utf2shift/whole", [&c](benchmark::State& s) {
    whole_text(
        s, c.utf8, TEGAMIX_UTF2SHIFT_CAPACITY(c.utf8.size()),
        [](char* in, char* out) { utf2shift(in, out); }, &c.shift, has_cleanable_spaces(c.utf8));
  });
}

}  // namespace bench
