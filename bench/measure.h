// measure.h -- the two ways the benchmarks call an export: once over a whole
// text, or once per line of it, always through a caller's output buffer.
//
// The time of each iteration includes what a caller has to do around the
// call: the export's own measuring of the capacity (a strlen of the buffer),
// and the refilling of the bytes the call changed. Bytes processed are always
// the size of the input file, so that rates compare with the anchors that
// read the same file.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "caller_buffer.h"
#include "corpus.h"

namespace bench {

// What every benchmark reports after its timing loop, from one more call
// made outside the timing. An empty result from a non-empty input means the
// export gave nothing (or refused the capacity); a buffer that is not intact
// means a call wrote past its result; either makes the rate meaningless.
inline void finish(benchmark::State& state, const std::string& got, const std::string* reference,
                   bool intact) {
  if (got.empty()) {
    state.SkipWithError("empty result: the export gave nothing");
    return;
  }
  if (!intact) {
    state.SkipWithError("the output buffer was changed after the result's NUL");
    return;
  }
  state.counters["matches_reference"] =
      reference == nullptr ? -1.0 : (got == *reference ? 1.0 : 0.0);
}

inline void count_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

// One call over the whole input per iteration. call(char* text, char* out).
// The input is a private copy; when restore_input is set (the export may
// change its input) it is copied back before every call, inside the timing.
template <class Call>
void whole_text(benchmark::State& state, const std::string& input, std::size_t capacity, Call call,
                const std::string* reference, bool restore_input = false) {
  std::string text = input;
  CallerBuffer out(capacity);
  for (auto _ : state) {
    if (restore_input) std::memcpy(text.data(), input.data(), input.size() + 1);
    call(text.data(), out.data());
    benchmark::ClobberMemory();
    out.refill();
  }
  count_bytes(state, input.size());
  if (text != input) {
    state.SkipWithError("the export changed its input: later calls converted other text");
    return;
  }
  call(text.data(), out.data());
  const std::string got = out.result();
  out.refill();
  finish(state, got, reference, out.intact());
}

// One call per line per iteration, each line offered a capacity of
// capacity_for(line length). call(const char* line, std::size_t length, char* out).
// The check joins the results with LFs, as the lines stood in the file.
template <class Capacity, class Call>
void per_line(benchmark::State& state, const Lines& lines, Capacity capacity_for, Call call,
              const std::string* reference) {
  CallerBuffer out(capacity_for(lines.longest));
  const std::size_t count = lines.size();
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i) {
      out.offer(capacity_for(lines.lengths[i]));
      call(lines.line(i), lines.lengths[i], out.data());
      benchmark::ClobberMemory();
      out.refill();
    }
  }
  count_bytes(state, lines.file_size);
  std::string got;
  std::size_t empty = 0, nonempty = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (lines.lengths[i] > 0) ++nonempty;
    out.offer(capacity_for(lines.lengths[i]));
    call(lines.line(i), lines.lengths[i], out.data());
    got += out.data();
    got += '\n';
    if (out.refill() == 0 && lines.lengths[i] > 0) ++empty;
  }
  state.counters["empty_results"] = static_cast<double>(empty);
  if (empty == nonempty) got.clear();
  finish(state, got, reference, out.intact());
}

}  // namespace bench
