// saturating.h -- sizes that a server announces added and multiplied without
// wrapping: whatever would pass the largest value is the largest value, so
// that a claimed size of 2^64-1 bytes can only ask for too much, never for
// too little.
#pragma once

#include <cstdint>
#include <limits>

namespace mail {

constexpr std::uint64_t most_bytes = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > most_bytes - b ? most_bytes : a + b;
}

constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > most_bytes / b ? most_bytes : a * b;
}

}  // namespace mail
