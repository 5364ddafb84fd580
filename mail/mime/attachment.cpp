#include "mail/mime/attachment.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "mail/mime/base64_groups.h"
#include "mail/mime/base64_scan.h"
#include "mail/core/library.h"
#include "mail/store/folder.h"
#include "mail/core/platform.h"
#include "mail/mime/quoted_printable.h"
#include "mail/mime/uuencode.h"
#include "tegamix.h"

namespace mail {
namespace {

// Whole groups of base64 per call of the library's writer: large blocks
// across many lines, so that saving costs few calls.
constexpr std::size_t block_symbols = 256 * 1024;
constexpr std::size_t block_bytes = 192 * 1024;

// A part goes into a file made new in the held folder: the library's writer
// takes base64 and uuencode (read as base64), opening that very file by a
// path to itself; other parts are written as the bytes decoded here, which
// may hold zero bytes that the library's string functions would stop at.
enum class Wrote { ok, not_created, failed };

// Each writer counts the bytes it hands on, for the size on disk to be
// held against: no pass of its own over the part.
Wrote write_base64(const Part& part, const std::string& path_to_self, std::int64_t& bytes,
                   const ReadProgress& progress) {
  const int h = ::openfile(path_to_self.c_str());
  if (h == -1) return Wrote::not_created;
  bool ok = true;
  auto block = [&](const std::string& groups) {
    bytes += static_cast<std::int64_t>(base64_group_bytes(groups));
    if (ok) ok = ::savefile64(h, groups.c_str()) == 0;
  };
  if (part.encoding == "base64") {
    base64_blocks(part.body, block_symbols, block, progress);
  } else {
    for (const std::string& segment : uu_to_base64(part.body).segments)
      base64_blocks(segment, block_symbols, block);
  }
  ok = ::closefile(h) == 0 && ok;
  return ok ? Wrote::ok : Wrote::failed;
}

Wrote write_bytes(const Part& part, platform::NewFile& file, std::string& error,
                  std::int64_t& count) {
  const std::string decoded = part.encoding == "quoted-printable" ? qp_bytes(part.body) : "";
  const std::string_view bytes =
      part.encoding == "quoted-printable" ? std::string_view(decoded) : std::string_view(part.body);
  count = static_cast<std::int64_t>(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); at += block_bytes)
    if (!file.write(bytes.substr(at, std::min(block_bytes, bytes.size() - at)), error))
      return Wrote::failed;
  return Wrote::ok;
}

std::string with_number(const std::string& name, long n) {
  if (n == 1) return name;
  const std::size_t dot = name.rfind('.');
  const std::string tag = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + tag;
  return name.substr(0, dot) + tag + name.substr(dot);
}

}  // namespace

std::int64_t decoded_size(const Part& part, const ReadProgress& progress) {
  if (part.encoding == "base64") return base64_size(part.body, progress);
  if (uuencoded(part.encoding)) {
    std::int64_t n = 0;
    for (const std::string& segment : uu_to_base64(part.body).segments) n += base64_size(segment);
    return n;
  }
  if (part.encoding == "quoted-printable")
    return static_cast<std::int64_t>(qp_bytes(part.body).size());
  return static_cast<std::int64_t>(part.body.size());
}

Saved save_part(const Part& part, const std::string& folder, const std::string& name,
                const ReadProgress& progress) {
  Saved s;
  // The folder held open: every name below is looked up in it, and a file is
  // only ever made new, under a name no one can guess, never through a link
  // someone planted.
  static platform::Folder held;
  if (!held.is_open() || held.path() != folder) {
    if (!held.open(folder, false, platform::Access::umask, s.error)) return s;
  }
  platform::NewFile file;  // removed again unless published
  if (!file.create(held, ".tegamix-", ".part", platform::Access::umask, s.error)) return s;

  std::int64_t expected = 0;
  std::string why;
  const Wrote w = part.encoding == "base64" || uuencoded(part.encoding)
                      ? write_base64(part, file.path_to_self(), expected, progress)
                      : write_bytes(part, file, why, expected);
  if (w == Wrote::not_created) {
    s.error = "cannot open " + held.path_of(file.name()) + " for the attachment writer";
    return s;
  }
  // The writer reports little; the size on disk tells whether all went.
  if (w == Wrote::failed || file.size() != expected) {
    s.error = "writing into " + folder + " failed" + (why.empty() ? " (disk full?)" : ": " + why);
    return s;
  }
  // Numbers already seen taken in this run are not tried again.
  static std::map<std::string, long> next_free;
  long& first = next_free[folder + platform::path_separator() + name];
  if (first == 0) first = 1;
  for (long n = first; n < first + 100000; ++n) {
    const std::string final_name = with_number(name, n);
    if (held.has(final_name)) continue;
    bool taken = false;
    if (file.publish(held, final_name, taken, s.error)) {
      first = n + 1;
      s.ok = true;
      s.path = held.path_of(final_name);
      s.size = expected;
      return s;
    }
    if (!taken) return s;
  }
  s.error = "no free name for " + name + " in " + folder;
  return s;
}

}  // namespace mail
