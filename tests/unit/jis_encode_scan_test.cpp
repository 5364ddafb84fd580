// jis_encode_scan_test.cpp -- the one pass that gives shift2jis the text's
// length and a bound of its result: in every build, at every alignment, the
// bound never below the result and, without voiced pairs, at most one above.
#include "charset/jis_encode_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "charset/jis_encode.h"
#include "common/builds.h"
#include "support/each_build.h"
#include "support/jis_reference.h"

namespace tegamix {
namespace {

// Scans `text` placed `offset` bytes into a buffer of `junk` bytes (never
// NUL), so that the blocks around the text hold bytes of every class and
// 0x1F, which only the text's own bytes may report.
JisEncodeScan scan_at(const std::string& text, std::size_t offset, byte junk) {
  std::vector<byte> buffer(offset + text.size() + 200, junk);
  std::copy(text.begin(), text.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
  buffer[offset + text.size()] = 0;
  JisEncodeScan scan;
  jis_encode_scan(buffer.data() + offset, scan);
  return scan;
}

// Pieces that change the mode, start runs of lead-class bytes of either
// parity, or end them on a byte of every class.
const char* const kPieces[] = {
    "a",        "abcdefghijklmnopqrstuvwxyz0123456789",
    "\x82\xa0", "\x88\x9f\x8a\xbf\x8e\x9a",
    "\x82\x41", "\x82\x82",
    "\x9f\xe0", "\xe0\x81\x81",
    "\xb1",     "\xb6\xde",
    "\xde\xb7", "\x80",
    "\xa0",     "\xf0\xfc",
    "\r\n",     "\x82\x1f",
    "\xef\xfc", "\x82",
};

std::string random_text(std::mt19937& rng) {
  std::string text;
  for (std::size_t k = rng() % 60; k > 0; --k) {
    const char* piece = kPieces[rng() % std::size(kPieces)];
    for (std::size_t r = rng() % 4 == 0 ? rng() % 20 : 1; r > 0; --r) text += piece;
  }
  if (rng() % 3 == 0)
    for (auto& c : text)
      if (rng() % 6 == 0) c = static_cast<char>(1 + rng() % 255);
  return text;
}

bool has_any(const std::string& text, const char* bytes) {
  return text.find_first_of(bytes) != std::string::npos;
}

TEST(JisEncodeScan, BoundsTheResultInEveryBuildAndAlignment) {
  std::mt19937 rng(20261226);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_text(rng);
    const std::string expected = tegamix_test::reference_jis_encode(text);
    // Without a mark or 0x1F the bound is exact but for the lone lead byte's 1.
    const bool exact = !has_any(text, "\xde\xdf\x1f");
    tegamix_test::with_each_build([&] {
      for (std::size_t offset = 0; offset < 70; offset += 1 + rng() % 5) {
        for (byte junk : {byte{'x'}, byte{0x82}, byte{0xb1}, byte{0x1f}}) {
          const JisEncodeScan scan = scan_at(text, offset, junk);
          ASSERT_EQ(scan.length, text.size())
              << "round " << round << ", build " << kernels().name << ", offset " << offset;
          ASSERT_GE(scan.bound, expected.size())
              << "round " << round << ", build " << kernels().name << ", offset " << offset;
          ASSERT_LE(scan.bound, jis_encode_bound(text.size()) + 1);
          if (exact) {
            ASSERT_LE(scan.bound, expected.size() + 1) << "round " << round;
          }
          ASSERT_EQ(scan.holds_unit_separator, has_any(text, "\x1f"));
        }
      }
    });
    if (HasFatalFailure()) return;
  }
}

// Runs of lead-class bytes of every length ending at every place of a block:
// each parity of run decides which bytes start characters.
TEST(JisEncodeScan, LeadRunsOfEveryLengthAtEveryPlace) {
  for (std::size_t ascii = 0; ascii <= 70; ++ascii) {
    for (std::size_t run = 1; run <= 70; ++run) {
      for (const char* after : {"a", "\xb1", "\x82\xa0", "\x80", ""}) {
        const std::string text = std::string(ascii, 'a') + std::string(run, '\x81') + after + "b";
        const std::string expected = tegamix_test::reference_jis_encode(text);
        tegamix_test::with_each_build([&] {
          const JisEncodeScan scan = scan_at(text, 0, 'x');
          ASSERT_GE(scan.bound, expected.size()) << ascii << ' ' << run << ' ' << kernels().name;
          ASSERT_LE(scan.bound, expected.size() + 1) << ascii << ' ' << run;
        });
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace tegamix
