#include "mail/attachment.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "mail/base64_groups.h"
#include "mail/base64_scan.h"
#include "mail/library.h"
#include "mail/platform.h"
#include "mail/quoted_printable.h"
#include "mail/uuencode.h"
#include "tegamix.h"

namespace mail {
namespace {

// Whole groups of base64 per call of the library's writer: large blocks
// across many lines, so that saving costs few calls.
constexpr std::size_t block_symbols = 256 * 1024;
constexpr std::size_t block_bytes = 192 * 1024;

// The two places that create the file a part is written into: the
// library's writer takes base64 and uuencode (read as base64); a plain
// stream takes the bytes decoded here, which may hold zero bytes that the
// library's string functions would stop at.
int create_base64_file(const std::string& path) { return ::openfile(path.c_str()); }
std::FILE* create_byte_file(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

enum class Wrote { ok, not_created, failed };

// Each writer counts the bytes it hands on, for the size on disk to be
// held against: no pass of its own over the part.
Wrote write_base64(const Part& part, const std::string& path, std::int64_t& bytes) {
  const int h = create_base64_file(path);
  if (h == -1) return Wrote::not_created;
  bool ok = true;
  auto block = [&](const std::string& groups) {
    bytes += static_cast<std::int64_t>(base64_group_bytes(groups));
    if (ok) ok = ::savefile64(h, groups.c_str()) == 0;
  };
  if (part.encoding == "base64") {
    base64_blocks(part.body, block_symbols, block);
  } else {
    for (const std::string& segment : uu_to_base64(part.body).segments)
      base64_blocks(segment, block_symbols, block);
  }
  ok = ::closefile(h) == 0 && ok;
  return ok ? Wrote::ok : Wrote::failed;
}

Wrote write_bytes(const Part& part, const std::string& path, std::int64_t& count) {
  const std::string decoded = part.encoding == "quoted-printable" ? qp_bytes(part.body) : "";
  const std::string_view bytes =
      part.encoding == "quoted-printable" ? std::string_view(decoded) : std::string_view(part.body);
  count = static_cast<std::int64_t>(bytes.size());
  std::FILE* f = create_byte_file(path);
  if (!f) return Wrote::not_created;
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size(); at += block_bytes) {
    const std::size_t n = std::min(block_bytes, bytes.size() - at);
    ok = std::fwrite(bytes.data() + at, 1, n, f) == n;
  }
  ok = std::fclose(f) == 0 && ok;
  return ok ? Wrote::ok : Wrote::failed;
}

std::string with_number(const std::string& name, long n) {
  if (n == 1) return name;
  const std::size_t dot = name.rfind('.');
  const std::string tag = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + tag;
  return name.substr(0, dot) + tag + name.substr(dot);
}

}  // namespace

std::int64_t decoded_size(const Part& part) {
  if (part.encoding == "base64") return base64_size(part.body);
  if (uuencoded(part.encoding)) {
    std::int64_t n = 0;
    for (const std::string& segment : uu_to_base64(part.body).segments) n += base64_size(segment);
    return n;
  }
  if (part.encoding == "quoted-printable")
    return static_cast<std::int64_t>(qp_bytes(part.body).size());
  return static_cast<std::int64_t>(part.body.size());
}

Saved save_part(const Part& part, const std::string& folder, const std::string& name) {
  static unsigned counter = 0;
  Saved s;
  const std::string dir = folder + platform::path_separator();
  const std::string temp = dir + ".tegamix-" + std::to_string(platform::process_id()) + "-" +
                           std::to_string(++counter) + ".part";
  if (platform::exists(temp)) platform::remove_file(temp);

  std::int64_t expected = 0;
  const Wrote w = part.encoding == "base64" || uuencoded(part.encoding)
                      ? write_base64(part, temp, expected)
                      : write_bytes(part, temp, expected);
  if (w == Wrote::not_created) {
    s.error = "cannot create a file in " + folder;
    return s;
  }
  if (w == Wrote::failed || platform::file_size(temp) != expected) {
    platform::remove_file(temp);
    s.error = "writing into " + folder + " failed (disk full?)";
    return s;
  }
  // Numbers already seen taken in this run are not tried again.
  static std::map<std::string, long> next_free;
  long& first = next_free[dir + name];
  if (first == 0) first = 1;
  for (long n = first; n < first + 100000; ++n) {
    const std::string path = dir + with_number(name, n);
    if (platform::exists(path)) continue;
    if (platform::rename_new(temp, path)) {
      first = n + 1;
      s.ok = true;
      s.path = path;
      s.size = expected;
      return s;
    }
  }
  platform::remove_file(temp);
  s.error = "no free name for " + name + " in " + folder;
  return s;
}

}  // namespace mail
