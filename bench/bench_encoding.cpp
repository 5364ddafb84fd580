// bench_encoding.cpp -- bencode, bdecode, qencode and qdecode over the corpus.
#include <benchmark/benchmark.h>

#include <string>

#include "corpus.h"
#include "measure.h"
#include "registry.h"
#include "tegamix.h"

namespace bench {

void register_encoding(const Corpus& c) {
  // Capacities just past each export's own test (the header's sizing
  // macros), the quoted-printable one large enough for the soft breaks of the
  // worst case.
  benchmark::RegisterBenchmark("bencode/whole", [&c](benchmark::State& s) {
    whole_text(
        s, c.utf8, TEGAMIX_BENCODE_CAPACITY(c.utf8.size()),
        [](char* in, char* out) { bencode(in, out); }, &c.b64);
  });
  benchmark::RegisterBenchmark("bdecode/whole", [&c](benchmark::State& s) {
    whole_text(
        s, c.b64, TEGAMIX_BDECODE_CAPACITY(c.b64.size()),
        [](char* in, char* out) { bdecode(in, out); }, &c.utf8);
  });
  benchmark::RegisterBenchmark("qencode/whole", [&c](benchmark::State& s) {
    const std::size_t n = c.utf8.size();
    whole_text(
        s, c.utf8, TEGAMIX_QENCODE_CAPACITY(n), [](char* in, char* out) { qencode(in, out); },
        nullptr);
  });
  benchmark::RegisterBenchmark("qdecode/whole", [&c](benchmark::State& s) {
    whole_text(
        s, c.qp, TEGAMIX_QDECODE_CAPACITY(c.qp.size()),
        [](char* in, char* out) { qdecode(in, out); }, &c.utf8crlf);
  });
}

}  // namespace bench
