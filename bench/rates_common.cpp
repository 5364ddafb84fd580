// rates_common.cpp -- the line filter, sized texts and the JSON writer.
#include <cstdio>
#include <string>

#include "rates.h"

namespace bench {

Lines mail_lines(const std::string& text) {
  Lines all = split_lines(text);
  Lines l;
  l.file_size = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::size_t n = all.lengths[i];
    // A CR LF line still has its CR here, dropped before the length test: 201 bytes with the CR
    // count as 200 and stay.
    if (n > 0 && all.line(i)[n - 1] == '\r') --n;
    if (n < shortest_line || n > longest_line) continue;
    // An offset, not a pointer, since bytes may reallocate as it grows.
    l.starts.push_back(l.bytes.size());
    l.lengths.push_back(n);
    l.bytes.append(all.line(i), n);
    l.bytes.push_back('\0');
    // Leaves out line ends and NULs, so per-line rates count only the bytes handed to the calls.
    l.file_size += n;
    if (n > l.longest) l.longest = n;
  }
  return l;
}

std::string text_of_size(const std::string& text, std::size_t size) {
  std::string out;
  out.reserve(size);
  while (out.size() < size) out.append(text, 0, size - out.size());
  const std::size_t lf = out.rfind('\n');
  // An LF in the first half is ignored: at size 1024, a last LF at 1000 leaves 1001 bytes, one at
  // 300 leaves all 1024.
  if (lf != std::string::npos && lf > size / 2) out.resize(lf + 1);
  return out;
}

void write_json(const char* path, const char* artefact, const Results& results) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) {
    std::fprintf(stderr, "rates: cannot write %s\n", path);
    return;
  }
  std::fprintf(f, "{\"artefact\": \"%s\", \"rates\": {", artefact);
  // Commas go before each later entry, as JSON allows none after the last.
  bool first = true;
  for (const auto& [name, r] : results) {
    std::fprintf(
        f, "%s\n \"%s\": {\"mb_per_s\": %.3f, \"bytes\": %zu, \"matches\": %d, \"empty\": %zu}",
        first ? "" : ",", name.c_str(), r.mb_per_s, r.bytes, r.matches, r.empty);
    first = false;
  }
  std::fprintf(f, "\n}}\n");
  std::fclose(f);
}

}  // namespace bench
