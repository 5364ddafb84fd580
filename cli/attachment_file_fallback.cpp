// attachment_file_fallback.cpp -- stands in for openfile, savefile64 and
// closefile in builds whose library does not have them yet: the same
// contract (fopen "wb", one line decoded on its own, nothing reported).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "attachment_file.h"

namespace cli {
namespace {
// Decodes base64 lines into files, with a small integer standing for each open file. Opening
// appends to open_files and returns the index; closing sets that entry to null but keeps it, so a
// number is not given out twice. Each save decodes its line from scratch, with no bits carried to
// the next call. Saving and closing index the vector directly, so they need a handle from a
// successful open that is not yet closed.
std::vector<std::FILE*> open_files;

int symbol(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 64;
  return -1;
}
}  // namespace

int attachment_open(const char* name) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) return -1;
  open_files.push_back(f);
  return static_cast<int>(open_files.size() - 1);
}

int attachment_save_line(int handle, const char* line) {
  std::vector<unsigned char> out;
  std::uint32_t acc = 0;
  unsigned held = 0, pads = 0;
  for (const char* p = line; *p; ++p) {
    int v = symbol(static_cast<unsigned char>(*p));
    if (v < 0) continue;
    if (v == 64) {
      ++pads;
      v = 0;
    }
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    if (++held < 4) continue;
    // Each pad takes one byte off the group: "QQ==" has two, so give is 1 and only 65, 'A', comes
    // out.
    const unsigned give = pads >= 3 ? 0 : 3 - pads;
    if (give > 0) out.push_back(static_cast<unsigned char>(acc >> 16));
    if (give > 1) out.push_back(static_cast<unsigned char>(acc >> 8));
    if (give > 2) out.push_back(static_cast<unsigned char>(acc));
    acc = 0;
    held = 0;
  }
  // A line may end inside a group: two symbols hold 12 bits, one byte and 4 bits to drop.
  if (held == 2) out.push_back(static_cast<unsigned char>(acc >> 4));
  // Three symbols hold 18 bits, two bytes and 2 bits to drop: "QUI" gives "AB".
  if (held == 3) {
    out.push_back(static_cast<unsigned char>(acc >> 10));
    out.push_back(static_cast<unsigned char>(acc >> 2));
  }
  if (!out.empty())
    std::fwrite(out.data(), 1, out.size(), open_files[static_cast<std::size_t>(handle)]);
  return 0;
}

int attachment_close(int handle) {
  std::fclose(open_files[static_cast<std::size_t>(handle)]);
  open_files[static_cast<std::size_t>(handle)] = nullptr;
  return 0;
}

}  // namespace cli
