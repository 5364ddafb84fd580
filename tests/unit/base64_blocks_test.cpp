// base64_blocks_test.cpp -- the lenient decoding rules where the vector
// paths of b64decode take whole blocks and whole lines, in every build.
//
// Each text is decoded from an exact-size heap copy into an exact-size block
// of n + 1 bytes filled with '#', and compared with the rules applied one
// character at a time (support/base64_reference.h): the bytes, their count,
// the NUL after them and every byte behind it unwritten.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "support/base64_reference.h"
#include "support/each_build.h"

namespace tegamix {
namespace {

constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// n alphabet characters, every symbol value among them.
std::string symbols(std::size_t n, std::size_t from = 0) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += kSymbols[(from + i * 7) % 64];
  return s;
}

// The text cut into lines of `width` characters, each ended by `ending`.
std::string lines(const std::string& flat, std::size_t width, const std::string& ending) {
  std::string s;
  for (std::size_t i = 0; i < flat.size(); i += width) s += flat.substr(i, width) + ending;
  return s;
}

// Decodes in every build; a failure names the build and the case.
void expect_rules(const std::string& text, const std::string& what) {
  const std::string expected = tegamix_test::reference_base64_decode(text);
  tegamix_test::with_each_build([&] {
    const char* build = kernels().name;
    std::unique_ptr<byte[]> in(new byte[text.size() + 1]);
    std::memcpy(in.get(), text.data(), text.size());
    in[text.size()] = 0;
    std::unique_ptr<byte[]> out(new byte[text.size() + 1]);
    std::memset(out.get(), '#', text.size() + 1);
    const std::size_t count = b64decode(in.get(), text.size(), out.get());
    ASSERT_EQ(count, expected.size()) << build << ": " << what;
    EXPECT_EQ(std::memcmp(out.get(), expected.data(), count), 0) << build << ": " << what;
    EXPECT_EQ(out[count], 0) << build << ": " << what;
    for (std::size_t i = count + 1; i <= text.size(); ++i)
      ASSERT_EQ(out[i], '#') << build << ": written behind the NUL at " << i << ", " << what;
  });
}

// Bytes that are not alphabet characters, each skipped wherever it stands;
// among them alphabet characters with the high bit set, which a table of 128
// entries must not take for their low seven bits.
const std::string kForeign[] = {" ",  "\n",   "\r\n", "\r",  "\t", std::string(1, '\0'),
                                "*",  "\x80", "\xFF", "-",   "  ", "\r\n\r\n",
                                ".~", "\xC1", "\xEB", "\xAF"};

TEST(Base64Blocks, ForeignBytesAtEveryOffsetOfABlock) {
  const std::string clean = symbols(4 * 76);
  for (const std::string& f : kForeign)
    for (std::size_t at = 0; at < 64; ++at) {
      std::string t = clean;
      t.insert(at, f);
      expect_rules(t, "foreign " + std::to_string(static_cast<unsigned char>(f[0])) + " at " +
                          std::to_string(at));
      // In lines of 76 too, where the line path meets it.
      std::string l = lines(clean, 76, "\r\n");
      l.insert(78 + at, f);
      expect_rules(l, "in lines, foreign at " + std::to_string(78 + at));
    }
}

// A foreign byte in place of a symbol, at every column of a line among
// lines of one length (the line keeps its length, so the line path reads it),
// in lines of 76 and of 128 (two blocks of 64 and more).
TEST(Base64Blocks, ForeignByteInPlaceOfASymbolAtEveryColumn) {
  for (std::size_t width : {76u, 124u, 128u}) {
    const std::string clean = lines(symbols(4 * width), width, "\r\n");
    for (const std::string& f : kForeign) {
      if (f.size() != 1) continue;
      for (std::size_t column = 0; column < width; ++column) {
        std::string t = clean;
        t[width + 2 + column] = f[0];
        expect_rules(t, "width " + std::to_string(width) + ", foreign " +
                            std::to_string(static_cast<unsigned char>(f[0])) + " in column " +
                            std::to_string(column));
      }
    }
  }
}

TEST(Base64Blocks, PadAtEveryOffset) {
  // "=" counts for the whole call: the groups after it give fewer bytes.
  const std::string clean = symbols(160);
  for (std::size_t at = 0; at < clean.size(); ++at) {
    std::string t = clean;
    t[at] = '=';
    expect_rules(t, "pad at " + std::to_string(at));
    std::string inserted = clean;
    // One char, not the string "=": GCC 12 at -O3 warns of that (-Wrestrict).
    inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(at), '=');
    expect_rules(inserted, "pad inserted at " + std::to_string(at));
    expect_rules(lines(t, 76, "\r\n"), "pad at " + std::to_string(at) + " in lines");
  }
  expect_rules(symbols(76) + "==\r\n" + symbols(76), "pads, then a whole line");
}

TEST(Base64Blocks, LineEndsAtColumn76AndElsewhere) {
  const std::string flat = symbols(76 * 12);
  for (std::size_t width : {4u,  8u,  16u, 28u, 31u, 32u, 33u,  36u,  60u,  63u,
                            64u, 72u, 75u, 76u, 77u, 80u, 124u, 128u, 132u, 200u})
    for (const char* ending : {"\r\n", "\n", "\r", " \r\n", "\n\n"}) {
      const std::string what =
          "width " + std::to_string(width) + " ending " + std::to_string(std::strlen(ending));
      expect_rules(lines(flat, width, ending), what);
      expect_rules(lines(flat, width, ending) + "AB", what + ", a trailing pair");
      expect_rules(lines(flat.substr(0, flat.size() - 3), width, ending),
                   what + ", a trailing triple");
    }
  // A run of lines of 76 with one line of another length, or another ending,
  // among them.
  std::string mixed = lines(symbols(76 * 5), 76, "\r\n") + symbols(40) + "\r\n" +
                      lines(symbols(76 * 5, 3), 76, "\r\n") + lines(symbols(76 * 2, 9), 76, "\n") +
                      symbols(76) + "\r\r\n" + lines(symbols(76 * 3, 1), 76, "\r\n");
  expect_rules(mixed, "mixed lines");
  // A foreign byte inside a line of the run: nothing of that line is written
  // by the line path.
  std::string broken = lines(symbols(76 * 6), 76, "\r\n");
  broken[78 * 3 + 50] = '*';
  expect_rules(broken, "a foreign byte in the fourth line");
  expect_rules(broken.substr(0, 78 * 3 + 51), "a foreign byte at the end of the text");
  // The last line as long as the others, but shorter in symbols: its result
  // ends before where a whole line's would.
  for (std::size_t symbols_kept : {0u, 4u, 40u, 68u, 72u, 74u}) {
    std::string t = lines(symbols(76 * 3), 76, "\r\n") + symbols(symbols_kept) +
                    std::string(76 - symbols_kept, ' ') + "\r\n";
    expect_rules(t, "a last line of " + std::to_string(symbols_kept) + " symbols and spaces");
  }
}

TEST(Base64Blocks, ZeroBytesInTheResultAreCounted) {
  // "A" is the zero symbol: every group of them gives three zero bytes.
  for (std::size_t n : {4u, 32u, 64u, 76u, 128u})
    for (const char* ending : {"", "\r\n"}) {
      const std::string t = lines(std::string(n * 4, 'A'), 76, ending);
      expect_rules(t, "zero groups " + std::to_string(n));
      expect_rules(t + "AA", "zero groups and a pair " + std::to_string(n));
    }
}

TEST(Base64Blocks, EveryLengthUpTo130) {
  std::mt19937 rng(130);
  for (std::size_t n = 0; n <= 130; ++n) {
    expect_rules(symbols(n), "clean, length " + std::to_string(n));
    expect_rules(lines(symbols(n), 76, "\r\n").substr(0, n), "lines, length " + std::to_string(n));
    // Mostly alphabet, now and then a foreign byte or a pad.
    std::string t;
    for (std::size_t i = 0; i < n; ++i) {
      const auto r = rng() % 40;
      t += r == 0   ? '='
           : r == 1 ? '\n'
           : r == 2 ? static_cast<char>(rng() & 0xFF)
                    : kSymbols[rng() % 64];
    }
    expect_rules(t, "random, length " + std::to_string(n));
  }
}

}  // namespace
}  // namespace tegamix
