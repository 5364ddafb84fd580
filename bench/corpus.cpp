// corpus.cpp -- reads the corpus files.
#include "corpus.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

// A file that cannot be opened ends the process with status 2, so callers need no error check.
std::string read_file(const std::string& path) {
  // Binary mode keeps CR LF pairs and byte counts as they are on disk.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "bench: cannot read %s (run tools/corpus/make_corpus.py)\n", path.c_str());
    std::exit(2);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> read_words(const std::string& path) {
  std::vector<std::string> words;
  const std::string text = read_file(path);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    words.emplace_back(text, start, end - start);
    // Stepping past the newline means a final one adds no empty word, while a blank line in
    // between does.
    start = end + 1;
  }
  return words;
}

}  // namespace

// Turns each newline into a NUL so that every line is a C string inside one block. For "ab\n\ncd"
// the starts are 0, 3, 4, the lengths 2, 0, 2 and longest is 2.
Lines split_lines(std::string_view text) {
  Lines l;
  l.bytes.assign(text.begin(), text.end());
  // Gives a last line without a newline its terminator, and keeps bytes[end] in range when end is
  // text.size().
  l.bytes.push_back('\0');
  l.file_size = text.size();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    l.bytes[end] = '\0';
    l.starts.push_back(start);
    l.lengths.push_back(end - start);
    if (end - start > l.longest) l.longest = end - start;
    start = end + 1;
  }
  return l;
}

Corpus load_corpus(const std::string& dir) {
  Corpus c;
  c.shift = read_file(dir + "/sjis.txt");
  c.jis = read_file(dir + "/jis.txt");
  c.utf8 = read_file(dir + "/utf8.txt");
  c.utf8crlf = read_file(dir + "/utf8crlf.txt");
  c.b64 = read_file(dir + "/b64.txt");
  c.qp = read_file(dir + "/qp.txt");
  c.headers = read_file(dir + "/headers.txt");
  c.headers_sjis = read_file(dir + "/headers_sjis.txt");
  // Splitting works on a copy, so the whole text keeps its newlines.
  c.shift_lines = split_lines(c.shift);
  c.jis_lines = split_lines(c.jis);
  c.header_lines = split_lines(c.headers);
  c.scale_jis = read_words(dir + "/scale_jis.txt");
  c.scale_utf8 = read_words(dir + "/scale_utf8.txt");
  return c;
}

}  // namespace bench
