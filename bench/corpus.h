// corpus.h -- the corpora made by tools/corpus/make_corpus.py, in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// A text split into lines for per-line calls: the line ends become NULs, so
// every line is a C string in place.
struct Lines {
  std::string bytes;                // the text with each LF replaced by a NUL
  std::vector<std::size_t> starts;  // where each line begins in bytes
  std::vector<std::size_t> lengths;
  std::size_t longest = 0;
  std::size_t file_size = 0;  // what the text weighed with its LFs

  const char* line(std::size_t i) const { return bytes.data() + starts[i]; }
  std::size_t size() const { return starts.size(); }
};

struct Corpus {
  std::string shift, jis, utf8, utf8crlf, b64, qp, headers;
  std::string headers_sjis;  // what each header line decodes to
  Lines shift_lines, jis_lines, header_lines;
  std::vector<std::string> scale_jis, scale_utf8;  // one encoded word each
};

// Reads every corpus file from dir; exits with a message when one is missing.
Corpus load_corpus(const std::string& dir);

Lines split_lines(std::string_view text);

}  // namespace bench
