// upload_texts.cpp -- the file line, the size line and the count.
#include "transfer/upload_texts.h"

#include <cstdio>
#include <cstring>

namespace tegamix::upload_texts {
namespace {

constexpr char kEllipsis[] = "...";

// Shift_JIS lead bytes, each the first of a two-byte character.
constexpr bool is_lead(unsigned char b) noexcept {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The first character boundary at or after `from`: trail bytes can take any
// value, so boundaries are found from the start.
std::size_t boundary_from(const char* name, std::size_t n, std::size_t from) noexcept {
  std::size_t j = 0;
  while (j < from && j < n) j += is_lead(static_cast<unsigned char>(name[j])) ? 2 : 1;
  return j < n ? j : n;
}

}  // namespace

void file_line(const char* name, char (&line)[kFileLineRoom]) noexcept {
  const std::size_t n = std::strlen(name);
  std::size_t at = 0;
  if (n <= kWholeName) {
    std::memcpy(line, name, n);
    at = n;
  } else {
    const std::size_t tail_room = kWholeName - (sizeof kEllipsis - 1);
    const std::size_t from = boundary_from(name, n, n - tail_room);
    std::memcpy(line, kEllipsis, sizeof kEllipsis - 1);
    at = sizeof kEllipsis - 1;
    // A lead byte whose partner is the NUL ends the name: at most tail_room.
    const std::size_t tail = n - from < tail_room ? n - from : tail_room;
    std::memcpy(line + at, name + from, tail);
    at += tail;
  }
  std::memcpy(line + at, kUploading, sizeof kUploading);
}

void size_line(std::uint32_t size, char (&line)[kNumberLineRoom]) noexcept {
  // ／ and the spaces around the number.
  std::snprintf(line, sizeof line, "\x81\x5E    %8lu      Byte", static_cast<unsigned long>(size));
}

void count_line(std::uint64_t done, char (&line)[kNumberLineRoom]) noexcept {
  std::snprintf(line, sizeof line, "%8llu", static_cast<unsigned long long>(done));
}

}  // namespace tegamix::upload_texts
