// rates_main.cpp -- each export's rate over the whole text and over single
// lines of mail, with the same harness for libtegamix.so and tegamix.dll
// (under Wine), and shift2utf at text sizes from 1 KiB to 64 MiB.
//
//   tegamix_rates --corpus=DIR --out=FILE [--artefact=NAME] [--sizes]
//                 [--min-time=S] [--repetitions=N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "caller_buffer.h"
#include "corpus.h"
#include "exports/export_contracts.h"
#include "rates.h"
#include "tegamix.h"

namespace bench {
namespace {

using Export = char* (*)(char*, char*);
using Capacity = std::size_t (*)(std::size_t);

// Each export with the capacity a caller who knows its worst case offers
// (see README.md).
struct Subject {
  const char* name;
  Export call;
  Capacity capacity;
  const std::string Corpus::*input;
  const std::string Corpus::*reference;  // nullptr: none to compare with
  bool consumes_input;                   // subheader: a fresh copy each call
};

// The table's row of the export `name`.
const tegamix::contracts::StringExport& row(const char* name) {
  const tegamix::contracts::StringExport* e = tegamix::contracts::find(name);
  if (!e) std::abort();
  return *e;
}

Subject subject(const char* name, const std::string Corpus::*input,
                const std::string Corpus::*reference, bool consumes_input = false) {
  const tegamix::contracts::StringExport& e = row(name);
  return {e.name, e.call, e.capacity, input, reference, consumes_input};
}

const Subject subjects[] = {
    subject("jis2shift", &Corpus::jis, &Corpus::shift),
    subject("shift2jis", &Corpus::shift, &Corpus::jis),
    subject("shift2utf", &Corpus::shift, &Corpus::utf8),
    subject("utf2shift", &Corpus::utf8, &Corpus::shift),
    subject("bencode", &Corpus::utf8, &Corpus::b64),
    subject("bdecode", &Corpus::b64, &Corpus::utf8),
    subject("qencode", &Corpus::utf8, nullptr),
    subject("qdecode", &Corpus::qp, &Corpus::utf8crlf),
    subject("subheader", &Corpus::headers, nullptr, true),
};

bool has_cleanable_spaces(const std::string& utf8) {
  return utf8.find("\xC2\xA0") != std::string::npos ||
         utf8.find("\xE2\x80\x8B") != std::string::npos;
}

// One call over the whole text, into a buffer refilled after each call as
// a caller must (the refill is part of the time, as in the main benchmark).
Rate whole(const Settings& s, const Subject& sub, const std::string& input,
           const std::string* reference) {
  std::string text = input;
  CallerBuffer out(sub.capacity(input.size()));
  Rate r;
  r.bytes = input.size();
  r.mb_per_s = best_rate(s, input.size(), [&] {
    sub.call(text.data(), out.data());
    out.refill();
  });
  sub.call(text.data(), out.data());
  const std::string got = out.result();
  out.refill();
  if (got.empty() && !input.empty()) r.empty = 1;
  if (reference != nullptr) r.matches = got == *reference && out.intact() ? 1 : 0;
  return r;
}

// One call per line of 20 to 200 bytes.
Rate lines(const Settings& s, const Subject& sub, const Lines& l) {
  std::vector<char> copy(l.longest + 1);
  CallerBuffer out(sub.capacity(l.longest));
  std::vector<std::size_t> capacity(l.size());
  for (std::size_t i = 0; i < l.size(); ++i) capacity[i] = sub.capacity(l.lengths[i]);
  Lines mine = l;  // utf2shift may clean a line in place; the corpus has nothing it cleans
  auto one = [&](std::size_t i) {
    char* text = mine.bytes.data() + mine.starts[i];
    if (sub.consumes_input) {
      std::memcpy(copy.data(), l.line(i), l.lengths[i] + 1);
      text = copy.data();
    }
    out.offer(capacity[i]);
    sub.call(text, out.data());
    return out.refill_all();
  };
  Rate r;
  r.bytes = l.file_size;
  r.mb_per_s = best_rate(s, l.file_size, [&] {
    for (std::size_t i = 0; i < l.size(); ++i) one(i);
  });
  for (std::size_t i = 0; i < l.size(); ++i)
    if (one(i) == 0 && l.lengths[i] > 0) ++r.empty;
  r.matches = out.intact() ? -1 : 0;
  return r;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  std::string dir, out_path, artefact = "so", only;
  bool sizes = false;
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "--corpus=", 9) == 0)
      dir = a + 9;
    else if (std::strncmp(a, "--out=", 6) == 0)
      out_path = a + 6;
    else if (std::strncmp(a, "--artefact=", 11) == 0)
      artefact = a + 11;
    else if (std::strncmp(a, "--only=", 7) == 0)
      only = std::string(",") + (a + 7) + ",";
    else if (std::strcmp(a, "--sizes") == 0)
      sizes = true;
    else if (std::strncmp(a, "--min-time=", 11) == 0)
      s.min_seconds = std::atof(a + 11);
    else if (std::strncmp(a, "--repetitions=", 14) == 0)
      s.repetitions = std::atoi(a + 14);
    else {
      std::fprintf(stderr, "tegamix_rates: unknown argument %s\n", a);
      return 1;
    }
  }
  if (dir.empty() || out_path.empty()) {
    std::fprintf(stderr,
                 "usage: tegamix_rates --corpus=DIR --out=FILE [--artefact=NAME] [--sizes] "
                 "[--only=EXPORT,...]\n");
    return 1;
  }
  const Corpus c = load_corpus(dir);
  if (has_cleanable_spaces(c.utf8)) {
    std::fprintf(stderr, "tegamix_rates: the corpus holds spaces utf2shift cleans\n");
    return 1;
  }
  Results results;
  for (const Subject& sub : subjects) {
    // --only=a,b measures those exports alone, without the anchors.
    if (!only.empty() && only.find(std::string(",") + sub.name + ",") == std::string::npos)
      continue;
    const std::string& input = c.*sub.input;
    if (!sub.consumes_input) {
      results[std::string(sub.name) + "/whole"] =
          whole(s, sub, input, sub.reference ? &(c.*sub.reference) : nullptr);
    }
    results[std::string(sub.name) + "/lines"] = lines(s, sub, mail_lines(input));
    std::fprintf(stderr, "  %-10s done\n", sub.name);
  }
  if (only.empty()) measure_anchors(s, c, sizes, results);
  write_json(out_path.c_str(), artefact.c_str(), results);
  return 0;
}
