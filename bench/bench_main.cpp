// bench_main.cpp -- the benchmark program: the exports of tegamix.h and the
// in-process anchors, over the corpora in --corpus=DIR.
//
//   tegamix_bench --corpus=DIR [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "corpus.h"
#include "registry.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--corpus=", 9) == 0) {
      dir = argv[i] + 9;
    } else {
      std::fprintf(stderr, "tegamix_bench: unknown argument %s\n", argv[i]);
      return 1;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: tegamix_bench --corpus=DIR [benchmark flags]\n");
    return 1;
  }
  // Loaded once and kept for the whole run: the benchmarks refer to it.
  static const bench::Corpus corpus = bench::load_corpus(dir);
  bench::register_charset(corpus);
  bench::register_encoding(corpus);
  bench::register_header(corpus);
  bench::register_iconv(corpus);
  bench::register_memcpy(corpus);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
