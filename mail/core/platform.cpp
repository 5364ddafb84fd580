// platform.cpp -- the services that are the same on every platform: a
// whole file read into memory.
#include "mail/core/platform.h"

#include <cstdio>

namespace mail::platform {

bool read_file(const std::string& path, std::string& bytes) {
  std::FILE* f = open_file(path, "rb");
  if (!f) return false;
  bytes.clear();
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace mail::platform
