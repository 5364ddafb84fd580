// rates_iconv.cpp -- glibc iconv(3) over the same inputs as the exports:
// whole texts, single lines and the sizes of the shift2utf comparison.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "caller_buffer.h"
#include "rates.h"
#include "tegamix.h"

namespace bench {
namespace {

// Converts n bytes; a byte iconv has no code for is skipped, as iconv -c
// does. Returns the bytes written.
std::size_t convert(iconv_t cd, const char* text, std::size_t n, std::vector<char>& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text);
  std::size_t in_left = n;
  char* to = out.data();
  std::size_t to_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1)) break;
    if (errno != EILSEQ) break;
    ++in;
    --in_left;
  }
  iconv(cd, nullptr, nullptr, &to, &to_left);
  return out.size() - to_left;
}

struct Pair {
  const char* name;
  const char* from;
  const char* to;
  const std::string Corpus::*input;
};

const Pair pairs[] = {
    {"ISO-2022-JP>CP932", "ISO-2022-JP", "CP932", &Corpus::jis},
    {"CP932>ISO-2022-JP", "CP932", "ISO-2022-JP", &Corpus::shift},
    {"CP932>UTF-8", "CP932", "UTF-8", &Corpus::shift},
    {"UTF-8>CP932", "UTF-8", "CP932", &Corpus::utf8},
};

Rate whole(const Settings& s, iconv_t cd, const std::string& text) {
  std::vector<char> out(text.size() * 4 + 64);
  Rate r;
  r.bytes = text.size();
  r.mb_per_s = best_rate(s, text.size(), [&] { convert(cd, text.data(), text.size(), out); });
  return r;
}

}  // namespace

void measure_anchors(const Settings& s, const Corpus& c, bool sizes, Results& results) {
  for (const Pair& p : pairs) {
    iconv_t cd = iconv_open(p.to, p.from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      std::fprintf(stderr, "rates: iconv_open %s failed\n", p.name);
      continue;
    }
    const std::string& text = c.*p.input;
    results[std::string("iconv/") + p.name + "/whole"] = whole(s, cd, text);
    const Lines l = mail_lines(text);
    std::vector<char> out(l.longest * 4 + 64);
    Rate r;
    r.bytes = l.file_size;
    r.mb_per_s = best_rate(s, l.file_size, [&] {
      for (std::size_t i = 0; i < l.size(); ++i) convert(cd, l.line(i), l.lengths[i], out);
    });
    results[std::string("iconv/") + p.name + "/lines"] = r;
    if (sizes && p.input == &Corpus::shift && std::string(p.to) == "UTF-8") {
      for (std::size_t size : shift2utf_sizes) {
        // shift2utf as a caller makes the call, with room for the longest
        // result, and iconv on the same bytes, in turn.
        std::string sized = text_of_size(text, size);
        CallerBuffer buffer(TEGAMIX_SHIFT2UTF_CAPACITY(sized.size()));
        std::vector<char> to(sized.size() * 4 + 64);
        const auto [ours, theirs] = best_rates_in_turn(
            s, sized.size(),
            [&] {
              shift2utf(sized.data(), buffer.data());
              buffer.refill();
            },
            [&] { convert(cd, sized.data(), sized.size(), to); });
        shift2utf(sized.data(), buffer.data());
        const std::size_t empty = buffer.refill() == 0 ? 1 : 0;
        const std::string key = "/size/" + std::to_string(size);
        results["shift2utf" + key] = Rate{ours, sized.size(), -1, empty};
        results["iconv/CP932>UTF-8" + key] = Rate{theirs, sized.size(), -1, 0};
      }
    }
    iconv_close(cd);
  }
  std::fprintf(stderr, "  iconv done\n");
}

}  // namespace bench
