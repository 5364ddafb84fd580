// base64_scan.h -- the symbols of a base64 body gathered across its lines
// in runs, not one character at a time.
//
// The rules are those of the body decoder: bytes outside the alphabet are
// skipped; an "=" where no group can end (fewer than two symbols held) is
// no pad; the group holding the first pad is completed by the symbols after
// it and is the last; at the end a group of two or three symbols is padded
// and a lone symbol dropped. Runs of symbols between line breaks are found
// by a table test eight bytes at a time and copied whole; the owner of the
// bytes is told how far the scan has come, so that the pages of a large
// message behind it may go.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mail/core/read_progress.h"

namespace mail {

namespace base64_scan_detail {
constexpr std::array<unsigned char, 256> make_symbols() {
  std::array<unsigned char, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = 1;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = 1;
  for (int c = '0'; c <= '9'; ++c) t[c] = 1;
  t['+'] = t['/'] = 1;
  return t;
}
inline constexpr std::array<unsigned char, 256> symbol = make_symbols();  // A-Z a-z 0-9 + /

// The end of the run of symbols (no "=") that starts at p.
inline const char* run_end(const char* p, const char* end) {
  while (end - p >= 8) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    if (!(symbol[u[0]] & symbol[u[1]] & symbol[u[2]] & symbol[u[3]] & symbol[u[4]] & symbol[u[5]] &
          symbol[u[6]] & symbol[u[7]]))
      break;
    p += 8;
  }
  while (p < end && symbol[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Calls sink.run(p, n) for each run of symbols, sink.one(c) for a pad or
// the symbols that complete the group of the first pad, and sink.end(held)
// with the symbols of the unfinished group at the end (0 when the first
// pad's group ended the data). Returns where the data ended: after the
// first pad's group, or the body's end.
template <typename Sink>
const char* scan(std::string_view body, Sink& sink, const ReadProgress& progress) {
  const char* p = body.data();
  const char* const end = p + body.size();
  std::size_t held = 0;
  while (p < end) {
    const char* q = run_end(p, end);
    if (q > p) {
      sink.run(p, static_cast<std::size_t>(q - p));
      progress.passed(q);
      held = (held + static_cast<std::size_t>(q - p)) % 4;
      p = q;
      continue;
    }
    if (*p++ != '=' || held < 2) continue;
    // The first pad: its group, completed by whatever symbols follow, is the last.
    sink.one('=');
    while (++held < 4) {
      while (p < end && !symbol[static_cast<unsigned char>(*p)] && *p != '=') ++p;
      if (p == end) break;
      sink.one(*p++);
    }
    if (held == 4) held = 0;
    sink.end(held);
    return p;
  }
  sink.end(held);
  return end;
}
}  // namespace base64_scan_detail

// Calls `block(const std::string&)` with runs of whole groups of `max`
// symbols rounded up to whole groups (the last run may be shorter), in
// order; each is ready for the library's decoders.
template <typename F>
void base64_scan_blocks(std::string_view body, std::size_t max, F&& block,
                        const ReadProgress& progress = {}) {
  struct Sink {
    std::string groups;
    std::size_t size;  // of a run
    F& block;
    void run(const char* p, std::size_t n) {
      while (n > 0) {
        const std::size_t take = n < size - groups.size() ? n : size - groups.size();
        groups.append(p, take);
        p += take;
        n -= take;
        if (groups.size() < size) return;
        block(static_cast<const std::string&>(groups));
        groups.clear();
      }
    }
    void one(char c) { groups += c; }
    void end(std::size_t held) {
      if (held == 1) {
        groups.pop_back();
      } else if (held > 1) {
        groups.append(4 - held, '=');
      }
      if (!groups.empty()) block(static_cast<const std::string&>(groups));
    }
  } sink{{}, (max + 3) / 4 * 4, block};
  sink.groups.reserve(sink.size + 4);
  base64_scan_detail::scan(body, sink, progress);
}

// The number of bytes the body decodes to, by the same rules, counted.
std::int64_t base64_scan_size(std::string_view body, const ReadProgress& progress = {});

// Whether symbols follow the group of the first pad (they are not data).
bool base64_scan_after_pad(std::string_view body, const ReadProgress& progress = {});

// The bytes that whole groups (the last perhaps padded) decode to.
std::size_t base64_group_bytes(std::string_view groups);

}  // namespace mail
