// memory_peak.cpp -- the heap that each conversion export takes during one
// call, on texts from 1 KiB to 64 MiB, against the size of its text and its
// result.
//
// The program replaces malloc and its relatives with glibc's own behind a
// counter of live bytes, so every block the shared library asks for during a
// call is seen, whatever asks for it. A block counts with its usable size.
// The caller's text and output buffer are made before the call and are not
// counted: the figure is what the call adds.
//
// Usage: tegamix_memory [largest size in MiB, default 64]
// Prints a Markdown table: per export and text size, the peak bytes taken
// with the room a caller who knows the worst case offers, and with exactly
// the room the result needs, and each as a multiple of text + result.
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "exports/export_contracts.h"
#include "support/sample_text.h"
#include "tegamix.h"

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> blocks{0};

void taken(void* p) {
  if (!p) return;
  const std::size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t high = peak.load();
  while (now > high && !peak.compare_exchange_weak(high, now)) {
  }
  blocks.fetch_add(1);
}

void given_back(void* p) {
  if (p) live.fetch_sub(malloc_usable_size(p));
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  taken(p);
  return p;
}
void* calloc(std::size_t count, std::size_t size) {
  void* p = __libc_calloc(count, size);
  taken(p);
  return p;
}
void* realloc(void* old, std::size_t size) {
  given_back(old);
  void* p = __libc_realloc(old, size);
  taken(p ? p : (size ? old : nullptr));
  return p;
}
void free(void* p) {
  given_back(p);
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  taken(p);
  return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace {

using tegamix::contracts::Fit;
using tegamix::contracts::StringExport;

// The table's row of an export; each is offered the capacity there, as a
// caller who knows the worst case offers.
const StringExport& named(const char* name) {
  const StringExport* e = tegamix::contracts::find(name);
  if (!e) std::abort();
  return *e;
}

struct Measured {
  std::size_t peak;    // bytes the call took at its highest
  std::size_t result;  // the result's length
};

Measured measure(const StringExport& e, const std::string& input, std::size_t capacity) {
  std::string text = input;  // utf2shift and subheader write into theirs
  std::string out(capacity, 'x');
  const std::size_t before = live.load();
  peak.store(before);
  e.call(text.data(), out.data());
  const std::size_t high = peak.load();
  if (live.load() != before) {
    std::fprintf(stderr, "%s kept %zu bytes after the call\n", e.name, live.load() - before);
    std::exit(1);
  }
  return {high - before, std::strlen(out.c_str())};
}

std::string through(const char* name, const std::string& input) {
  const StringExport& e = named(name);
  std::string text = input;
  std::string out(e.capacity(input.size()), 'x');
  e.call(text.data(), out.data());
  return out.c_str();
}

std::string without_line_ends(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

bool lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Shift_JIS text in pieces of up to 30 bytes, each as an encoded word.
std::string header_line(const std::string& sjis, std::size_t size) {
  std::string line = "Subject: ";
  for (std::size_t at = 0; at < sjis.size() && line.size() < size;) {
    std::size_t end = at;
    std::string piece;
    while (end < sjis.size() && piece.size() < 30) {
      const std::size_t width = lead(static_cast<unsigned char>(sjis[end])) ? 2 : 1;
      if (sjis[end] != '\r' && sjis[end] != '\n') piece += sjis.substr(end, width);
      end += width;
    }
    std::string b64 = through("bencode", through("shift2jis", piece));
    while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) b64.pop_back();
    line += "=?ISO-2022-JP?B?" + b64 + "?= ";
    at = end;
  }
  return line;
}

// The text cut after the last line end (or encoded word) within `size` bytes.
std::string cut(const std::string& text, std::size_t size, const char* boundary) {
  if (text.size() <= size) return text;
  const std::size_t at = text.rfind(boundary, size - std::strlen(boundary));
  return text.substr(0, at == std::string::npos ? size : at + std::strlen(boundary));
}

struct Inputs {
  std::string sjis, jis, utf8, b64_sjis, b64_utf8, qp_utf8, qp_jis, header;
};

Inputs inputs_of(std::size_t size) {
  // Encoded forms are longer than the text: start from text as long as the
  // size, and cut each form to the size at a line end.
  const std::string sjis = tegamix_test::sample_shift_jis(size);
  Inputs in;
  in.sjis = sjis;
  in.jis = cut(through("shift2jis", sjis), size, "\r\n");
  in.utf8 = cut(through("shift2utf", sjis), size, "\r\n");
  in.b64_sjis = cut(through("bencode", sjis), size, "\r\n");
  in.b64_utf8 = cut(through("bencode", in.utf8), size, "\r\n");
  in.qp_utf8 = cut(through("qencode", in.utf8), size, "\r\n");
  in.qp_jis = cut(through("qencode", in.jis), size, "\r\n");
  in.header = cut(header_line(sjis, size), size, "?= ");
  return in;
}

std::string figure(Measured m, std::size_t n) {
  char text[64];
  const auto bytes = static_cast<double>(m.peak);
  const double ratio = n + m.result ? bytes / static_cast<double>(n + m.result) : 0.0;
  if (m.peak < 10 * 1024)
    std::snprintf(text, sizeof text, "%zu B (%.2f)", m.peak, ratio);
  else if (m.peak < 10 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.0f KiB (%.2f)", bytes / 1024.0, ratio);
  else
    std::snprintf(text, sizeof text, "%.1f MiB (%.2f)", bytes / 1048576.0, ratio);
  return text;
}

// The socket functions on one end of a socket pair, the other drained by a
// thread (which allocates nothing while it runs).
struct SocketPair {
  int library = -1, peer = -1;
  SocketPair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    library = ends[0];
    peer = ends[1];
  }
  ~SocketPair() {
    ::close(library);
    ::close(peer);
  }
};

Measured measure_send(int (*send)(int, const char*), const std::string& text) {
  SocketPair pair;
  std::thread drain([&] {
    char chunk[65536];
    while (::recv(pair.peer, chunk, sizeof chunk, 0) > 0) {
    }
  });
  const std::size_t before = live.load();
  peak.store(before);
  const int sent = send(pair.library, text.c_str());
  const std::size_t high = peak.load();
  const bool all_released = live.load() == before;
  ::shutdown(pair.library, SHUT_WR);
  drain.join();
  if (sent < 0 || !all_released) std::abort();
  return {high - before, static_cast<std::size_t>(sent)};
}

Measured measure_receive(int (*receive)(int, char*), const std::string& line) {
  SocketPair pair;
  if (::send(pair.peer, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
    std::abort();
  std::string out(line.size() + 1, 'x');
  const std::size_t before = live.load();
  peak.store(before);
  const int got = receive(pair.library, out.data());
  const std::size_t high = peak.load();
  if (got < 0 || live.load() != before) std::abort();
  return {high - before, std::strlen(out.c_str())};
}

Measured measure_upload(int (*upload)(int, const char*, unsigned), const std::string& path,
                        std::size_t size, bool check = true) {
  SocketPair pair;
  std::thread drain([&] {
    char chunk[65536];
    while (::recv(pair.peer, chunk, sizeof chunk, 0) > 0) {
    }
  });
  const std::size_t before = live.load();
  peak.store(before);
  const int done = upload(pair.library, path.c_str(), static_cast<unsigned>(size));
  const std::size_t high = peak.load();
  const bool all_released = live.load() == before;
  ::shutdown(pair.library, SHUT_WR);
  drain.join();
  if (check && (done != static_cast<int>(size) || !all_released)) {
    std::fprintf(stderr, "upload: %d of %zu, %zu bytes kept\n", done, size, live.load() - before);
    std::abort();
  }
  return {high - before, 0};  // against the file's length alone
}

Measured measure_savefile(const std::string& path, const std::string& line) {
  const int handle = openfile(path.c_str());
  if (handle == -1) std::abort();
  // The stream takes its buffer at its first write and keeps it until it is
  // closed: a first line gives it one.
  savefile64(handle, "QUJD");
  const std::size_t before = live.load();
  peak.store(before);
  savefile64(handle, line.c_str());
  const std::size_t high = peak.load();
  const bool all_released = live.load() == before;
  closefile(handle);
  if (!all_released) std::abort();
  return {high - before, line.size() * 3 / 4};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t largest_mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  std::vector<std::size_t> sizes = {1024, 64 * 1024, 1024 * 1024};
  for (std::size_t mib = 16; mib <= largest_mib; mib *= 4) sizes.push_back(mib * 1024 * 1024);

  struct Row {
    const char* name;
    const char* text;
    std::vector<std::string> roomy, exact;
  };
  std::vector<Row> rows;
  for (const StringExport& e : tegamix::contracts::string_exports)
    if (!e.same_as) rows.push_back({e.name, "", {}, {}});

  for (std::size_t size : sizes) {
    std::fprintf(stderr, "memory: texts of %zu bytes\n", size);
    const Inputs in = inputs_of(size);
    // Each export's text, and what kind of text it is.
    const struct {
      const char* name;
      const std::string* text;
      const char* kind;
    } input_of[] = {
        {"jis2shift", &in.jis, "ISO-2022-JP"},
        {"shift2jis", &in.sjis, "Shift_JIS"},
        {"shift2utf", &in.sjis, "Shift_JIS"},
        {"utf2shift", &in.utf8, "UTF-8"},
        {"bencode", &in.sjis, "Shift_JIS"},
        {"bdecode", &in.b64_sjis, "base64"},
        {"qencode", &in.utf8, "UTF-8"},
        {"qdecode", &in.qp_utf8, "quoted-printable"},
        {"subheader", &in.header, "B words"},
        {"subjisoneline", &in.jis, "ISO-2022-JP"},
        {"subjisquoted", &in.qp_jis, "q-p ISO-2022-JP"},
        {"subutfquoted", &in.qp_utf8, "q-p UTF-8"},
        {"subutfbase64", &in.b64_utf8, "base64 UTF-8"},
        {"subbase64", &in.b64_sjis, "base64"},
        {"subutf8bit", &in.utf8, "UTF-8"},
    };
    for (Row& row : rows) {
      const StringExport& e = named(row.name);
      const auto* input =
          std::find_if(std::begin(input_of), std::end(input_of),
                       [&](const auto& i) { return std::strcmp(i.name, e.name) == 0; });
      if (input == std::end(input_of)) std::abort();
      const std::string& text = *input->text;
      row.text = input->kind;
      const Measured roomy = measure(e, text, e.capacity(text.size()));
      row.roomy.push_back(figure(roomy, text.size()));
      // The codecs test the text's length: a result's own length offers them nothing.
      if (e.fit != Fit::text_length) {
        const std::size_t need = roomy.result + (e.fit == Fit::result ? 0 : 1);
        row.exact.push_back(figure(measure(e, text, need), text.size()));
      } else {
        row.exact.push_back("as left");
      }
    }
  }

  auto size_name = [](std::size_t s) {
    return s < 1048576 ? std::to_string(s / 1024) + " KiB" : std::to_string(s / 1048576) + " MiB";
  };
  for (int pass = 0; pass < 2; ++pass) {
    std::printf(pass == 0 ? "\nWith the room a caller who knows the worst case offers:\n\n"
                          : "\nWith exactly the room the result needs:\n\n");
    std::printf("| export | text |");
    for (std::size_t s : sizes) std::printf(" %s |", size_name(s).c_str());
    std::printf("\n| --- | --- |");
    for (std::size_t k = 0; k < sizes.size(); ++k) std::printf(" ---: |");
    std::printf("\n");
    for (const Row& row : rows) {
      if (pass == 1 && row.exact[0] == "as left") continue;
      std::printf("| `%s` | %s |", row.name, row.text);
      for (const std::string& f : pass == 0 ? row.roomy : row.exact)
        std::printf(" %s |", f.c_str());
      std::printf("\n");
    }
  }

  // Sending: the Shift_JIS text converted (and for sendjis64 base64-encoded)
  // and handed to the connection.
  std::printf("\nSending (the result is what went to the connection):\n\n| export | text |");
  for (std::size_t s : sizes) std::printf(" %s |", size_name(s).c_str());
  std::printf("\n| --- | --- |");
  for (std::size_t k = 0; k < sizes.size(); ++k) std::printf(" ---: |");
  std::printf("\n");
  const std::pair<const char*, int (*)(int, const char*)> sends[] = {{"sendjis", sendjis},
                                                                     {"sendjis64", sendjis64}};
  for (const auto& [name, send] : sends) {
    std::printf("| `%s` | Shift_JIS |", name);
    for (std::size_t size : sizes) {
      const std::string text = tegamix_test::sample_shift_jis(size);
      std::printf(" %s |", figure(measure_send(send, text), text.size()).c_str());
    }
    std::printf("\n");
  }

  // Receiving: one line of each length (the longest a line can be is 4001
  // bytes with its line end), in the encoding each function reads.
  const std::size_t line_lengths[] = {80, 1000, 3998};
  std::printf("\nReceiving one line (text: the line's length, CR LF included):\n\n");
  std::printf("| export | line |");
  for (std::size_t n : line_lengths) std::printf(" %zu B |", n);
  std::printf("\n| --- | --- |");
  for (std::size_t k = 0; k < std::size(line_lengths); ++k) std::printf(" ---: |");
  std::printf("\n");
  struct ReceiveRow {
    const char* name;
    int (*receive)(int, char*);
    const char* kind;
    std::string (*line)(std::size_t);
  };
  // A line of `length` bytes of one form, CR LF included: the sample text
  // through the given exports, soft breaks and line ends taken out.
  static const auto form = [](std::size_t length, const char* first, const char* second) {
    std::string text = without_line_ends(tegamix_test::sample_shift_jis(length * 2));
    if (first) text = through(first, text);
    if (second) text = through(second, text);
    std::string line;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (text.compare(k, 3, "=\r\n") == 0)
        k += 2;
      else if (text[k] != '\r' && text[k] != '\n')
        line += text[k];
    }
    line.resize(length - 2);
    return line + "\r\n";
  };
  const ReceiveRow receives[] = {
      {"recvsockoneline", recvsockoneline, "Shift_JIS",
       [](std::size_t n) { return form(n, nullptr, nullptr); }},
      {"recvjisheader", recvjisheader, "B words",
       [](std::size_t n) {
         std::string line = cut(header_line(tegamix_test::sample_shift_jis(n), n), n - 2, "?= ");
         return line + "\r\n";
       }},
      {"recvjisoneline", recvjisoneline, "ISO-2022-JP",
       [](std::size_t n) { return form(n, "shift2jis", nullptr); }},
      {"recvjisquoted", recvjisquoted, "q-p ISO-2022-JP",
       [](std::size_t n) { return form(n, "shift2jis", "qencode"); }},
      {"recvutfquoted", recvutfquoted, "q-p UTF-8",
       [](std::size_t n) { return form(n, "shift2utf", "qencode"); }},
      {"recvutfbase64", recvutfbase64, "base64 UTF-8",
       [](std::size_t n) { return form(n, "shift2utf", "bencode"); }},
      {"recvutf8bit", recvutf8bit, "UTF-8",
       [](std::size_t n) { return form(n, "shift2utf", nullptr); }},
  };
  for (const ReceiveRow& r : receives) {
    std::printf("| `%s` | %s |", r.name, r.kind);
    for (std::size_t n : line_lengths) {
      const std::string line = r.line(n);
      std::printf(" %s |", figure(measure_receive(r.receive, line), line.size()).c_str());
    }
    std::printf("\n");
  }

  // Files: an upload of a whole file (the result counted as the file's
  // length), and one attachment line.
  const std::string upload_path = "/tmp/tegamix_memory_upload." + std::to_string(::getpid());
  std::printf(
      "\nUploading a file (the window's thread included; the multiple is of the file's "
      "length):\n\n| export | file |");
  const std::size_t file_sizes[] = {1024, 1024 * 1024, 64 * 1024 * 1024};
  for (std::size_t size : file_sizes) std::printf(" %s |", size_name(size).c_str());
  std::printf("\n| --- | --- |");
  for (std::size_t k = 0; k < std::size(file_sizes); ++k) std::printf(" ---: |");
  std::printf("\n");
  const std::pair<const char*, int (*)(int, const char*, unsigned)> uploads[] = {
      {"sendjisfile", sendjisfile}, {"sendsockfile64", sendsockfile64}};
  // glibc keeps a finished thread's stack for the next one, with the 272
  // bytes of its thread-local table: one upload first, with its drain, so
  // that the threads of a measured one reuse them.
  {
    std::FILE* f = std::fopen(upload_path.c_str(), "wb");
    if (!f || std::fputs("warm", f) < 0) std::abort();
    std::fclose(f);
    measure_upload(sendsockfile64, upload_path, 4, false);
  }
  for (const auto& [name, upload] : uploads) {
    std::printf("| `%s` | Shift_JIS |", name);
    for (std::size_t size : file_sizes) {
      if (size > largest_mib * 1024 * 1024) {
        std::printf(" |");
        continue;
      }
      const std::string text = tegamix_test::sample_shift_jis(size);
      std::FILE* f = std::fopen(upload_path.c_str(), "wb");
      if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
      std::fclose(f);
      std::printf(" %s |",
                  figure(measure_upload(upload, upload_path, text.size()), text.size()).c_str());
    }
    std::printf("\n");
  }
  std::printf(
      "\n| export | line | 76 symbols | 340 symbols | 4000 symbols |\n"
      "| --- | --- | ---: | ---: | ---: |\n| `savefile64` | base64 |");
  for (std::size_t symbols : {76u, 340u, 4000u}) {
    std::string line;
    for (std::size_t k = 0; k < symbols; ++k) line += "QUJD"[k % 4];
    line += "\r\n";
    std::printf(" %s |", figure(measure_savefile(upload_path, line), line.size()).c_str());
  }
  std::printf("\n");
  std::remove(upload_path.c_str());
  return 0;
}
