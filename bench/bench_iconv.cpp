// bench_iconv.cpp -- glibc iconv(3) in this process on the same bytes: the
// anchors for the charset converters.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

#include "corpus.h"
#include "measure.h"
#include "registry.h"

namespace bench {

namespace {

// Converts the whole input; an invalid byte is skipped and counted, as
// iconv -c does, so that one bad byte does not end the measurement early.
std::size_t convert(iconv_t cd, const std::string& input, std::vector<char>& out,
                    std::size_t& errors) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  errors = 0;
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1)) break;
    if (errno != EILSEQ) break;  // EINVAL: an incomplete character at the end
    ++in;
    --in_left;
    ++errors;
  }
  iconv(cd, nullptr, nullptr, &to, &to_left);
  return out.size() - to_left;
}

void iconv_whole(benchmark::State& state, const char* from, const char* to,
                 const std::string& input, const std::string* reference) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  std::vector<char> out(input.size() * 4 + 64);
  std::size_t errors = 0, written = 0;
  for (auto _ : state) {
    written = convert(cd, input, out, errors);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  count_bytes(state, input.size());
  state.counters["errors"] = static_cast<double>(errors);
  state.counters["matches_reference"] =
      reference == nullptr ? -1.0 : (std::string(out.data(), written) == *reference ? 1.0 : 0.0);
}

}  // namespace

void register_iconv(const Corpus& c) {
  benchmark::RegisterBenchmark("iconv/ISO-2022-JP>CP932", [&c](benchmark::State& s) {
    iconv_whole(s, "ISO-2022-JP", "CP932", c.jis, &c.shift);
  });
  benchmark::RegisterBenchmark("iconv/CP932>ISO-2022-JP", [&c](benchmark::State& s) {
    iconv_whole(s, "CP932", "ISO-2022-JP", c.shift, &c.jis);
  });
  benchmark::RegisterBenchmark("iconv/UTF-8>CP932", [&c](benchmark::State& s) {
    iconv_whole(s, "UTF-8", "CP932", c.utf8, &c.shift);
  });
  benchmark::RegisterBenchmark("iconv/CP932>UTF-8", [&c](benchmark::State& s) {
    iconv_whole(s, "CP932", "UTF-8", c.shift, &c.utf8);
  });
}

}  // namespace bench
