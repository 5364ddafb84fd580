#include "mail/attachment.h"

#include <map>

#include "mail/base64_groups.h"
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
// Bytes of other content per block, as base64 (a multiple of 3).
constexpr std::size_t block_bytes = block_symbols / 4 * 3;

// The one place that creates the file the part is written into.
int create_file(const std::string& path) { return ::openfile(path.c_str()); }

// Calls `block` with the part's content as blocks of whole base64 groups:
// base64 as it came (across its line breaks, up to its final pad),
// uuencode read as base64, and other content encoded by the library, so
// that every byte reaches the file through the library's writer.
template <typename F>
void content_blocks(const Part& part, F&& block) {
  if (part.encoding == "base64") {
    base64_blocks(part.body, block_symbols, block);
    return;
  }
  if (uuencoded(part.encoding)) {
    for (const std::string& segment : uu_to_base64(part.body).segments)
      base64_blocks(segment, block_symbols, block);
    return;
  }
  const std::string bytes =
      part.encoding == "quoted-printable" ? qp_bytes(part.body) : std::string(part.body);
  for (std::size_t at = 0; at < bytes.size(); at += block_bytes)
    block(lib::bencode(std::string_view(bytes).substr(at, block_bytes)));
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

  const std::int64_t expected = decoded_size(part);
  const int h = create_file(temp);
  if (h == -1) {
    s.error = "cannot create a file in " + folder;
    return s;
  }
  bool wrote = true;
  content_blocks(part, [&](const std::string& groups) {
    if (wrote) wrote = ::savefile64(h, groups.c_str()) == 0;
  });
  wrote = ::closefile(h) == 0 && wrote;
  if (!wrote || platform::file_size(temp) != expected) {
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
