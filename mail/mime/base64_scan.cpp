/*
 * Measures a base64 body without decoding it. Both body functions hand a small sink to the shared
 * scan(), which decides which symbols count and where the data ends; one sink counts, the other
 * ignores everything because only the returned position matters.
 */
#include "mail/mime/base64_scan.h"

namespace mail {

std::int64_t base64_scan_size(std::string_view body, const ReadProgress& progress) {
  // The symbols counted, and the last four kept: pads stand only in the
  // last group.
  struct Count {
    std::int64_t symbols = 0;
    std::string last;
    void keep() {
      if (last.size() > 4) last.erase(0, last.size() - 4);
    }
    void run(const char* p, std::size_t n) {
      symbols += static_cast<std::int64_t>(n);
      // Only the tail of a run can belong to the last group, so at most four symbols are copied
      // however long the run is.
      last.append(n > 4 ? p + n - 4 : p, n > 4 ? 4 : n);
      keep();
    }
    void one(char c) {
      ++symbols;
      last += c;
      keep();
    }
    // Makes the count a multiple of four. "QUJDRA" has 6 symbols with 2 held: two pads make 8, so
    // 6 bytes less 2 pads, 4 in all.
    void end(std::size_t held) {
      if (held == 1) {
        --symbols;
        last.pop_back();
      } else if (held > 1) {
        symbols += static_cast<std::int64_t>(4 - held);
        last.append(4 - held, '=');
        keep();
      }
    }
  } count;
  base64_scan_detail::scan(body, count, progress);
  std::int64_t n = count.symbols / 4 * 3;
  if (count.symbols >= 4) {
    const std::size_t k = count.last.size();
    if (k >= 1 && count.last[k - 1] == '=') --n;
    if (k >= 2 && count.last[k - 2] == '=') --n;
  }
  return n;
}

bool base64_scan_after_pad(std::string_view body, const ReadProgress& progress) {
  struct Nothing {
    void run(const char*, std::size_t) {}
    void one(char) {}
    void end(std::size_t) {}
  } nothing;
  // Without a pad scan() returns the body's end, and the loop below finds nothing.
  const char* p = base64_scan_detail::scan(body, nothing, progress);
  for (const char* const end = body.data() + body.size(); p < end; ++p)
    if (base64_scan_detail::symbol[static_cast<unsigned char>(*p)]) return true;
  return false;
}

std::size_t base64_group_bytes(std::string_view groups) {
  std::size_t n = groups.size() / 4 * 3;
  if (groups.size() >= 4) {
    if (groups[groups.size() - 1] == '=') --n;
    if (groups[groups.size() - 2] == '=') --n;
  }
  return n;
}

}  // namespace mail
