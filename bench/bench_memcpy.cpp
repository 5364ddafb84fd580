// bench_memcpy.cpp -- memcpy of each input file into a buffer of its size:
// the limit the report measures each export against (a fraction of this
// rate on the same bytes).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "corpus.h"
#include "measure.h"
#include "registry.h"

namespace bench {

void register_memcpy(const Corpus& c) {
  const std::pair<const char*, const std::string*> inputs[] = {
      {"memcpy/sjis.txt", &c.shift}, {"memcpy/jis.txt", &c.jis},
      {"memcpy/utf8.txt", &c.utf8},  {"memcpy/b64.txt", &c.b64},
      {"memcpy/qp.txt", &c.qp},      {"memcpy/headers.txt", &c.headers}};
  for (const auto& [name, text] : inputs) {
    benchmark::RegisterBenchmark(name, [text](benchmark::State& s) {
      std::vector<char> out(text->size() + 1, 'x');
      for (auto _ : s) {
        std::memcpy(out.data(), text->data(), text->size() + 1);
        benchmark::ClobberMemory();
      }
      count_bytes(s, text->size());
    });
  }
}

}  // namespace bench
