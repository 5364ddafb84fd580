// bench_encoding.cpp -- bencode, bdecode, qencode and qdecode over the corpus.
#include <benchmark/benchmark.h>

#include <string>

#include "corpus.h"
#include "measure.h"
#include "registry.h"
#include "tegamix.h"

namespace bench {

void register_encoding(const Corpus& c) {
  // Capacities just past each export's own test (2n + 6, 3n + 6 and n), the
  // quoted-printable one large enough for the soft breaks of the worst case.
  benchmark::RegisterBenchmark("bencode/whole", [&c](benchmark::State& s) {
    whole_text(s, c.utf8, 2 * c.utf8.size() + 7, [](char* in, char* out) { bencode(in, out); },
               &c.b64);
  });
  benchmark::RegisterBenchmark("bdecode/whole", [&c](benchmark::State& s) {
    whole_text(s, c.b64, c.b64.size() + 1, [](char* in, char* out) { bdecode(in, out); }, &c.utf8);
  });
  benchmark::RegisterBenchmark("qencode/whole", [&c](benchmark::State& s) {
    const std::size_t n = c.utf8.size();
    whole_text(s, c.utf8, 3 * n + 3 * (n / 25) + 7, [](char* in, char* out) { qencode(in, out); },
               nullptr);
  });
  benchmark::RegisterBenchmark("qdecode/whole", [&c](benchmark::State& s) {
    whole_text(s, c.qp, c.qp.size() + 1, [](char* in, char* out) { qdecode(in, out); },
               &c.utf8crlf);
  });
}

}  // namespace bench
