// The block-at-a-time paths of both ISO-2022-JP converters against plain
// byte-by-byte definitions of the same rules, on text built to cross block
// boundaries in every mode, with zero results and stray escapes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "charset/jis_decode.h"
#include "charset/jis_encode.h"
#include "common/builds.h"
#include "support/each_build.h"
#include "support/jis_reference.h"
#include "tegamix.h"

namespace {

using tegamix::byte;
using tegamix_test::reference_jis_decode;
using tegamix_test::reference_jis_encode;

using JisDecodePart = decltype(tegamix::Kernels::jis_decode_part);

// Every build of the decoder that this processor runs: each must give the
// rules' results.
std::vector<JisDecodePart> decoders() {
  std::vector<JisDecodePart> all;
  for (const tegamix::Kernels& k : tegamix::kernel_builds()) all.push_back(k.jis_decode_part);
  return all;
}

std::string decode(JisDecodePart decoder, const std::string& in) {
  std::vector<byte> out(tegamix::jis_decode_room(in.size()), 0xEE);
  tegamix::JisDecodeState state;
  const std::size_t length = decoder(reinterpret_cast<const byte*>(in.c_str()), in.size(),
                                     out.data(), static_cast<std::size_t>(-1), state);
  EXPECT_TRUE(state.finished);
  return std::string(reinterpret_cast<const char*>(out.data()), length);
}

std::string encode(const std::string& in, std::size_t limit, bool* refused) {
  std::vector<byte> out(std::min(limit, tegamix::jis_encode_bound(in.size())) +
                        tegamix::jis_encode_slack);
  const std::size_t length =
      tegamix::jis_encode(reinterpret_cast<const byte*>(in.c_str()), in.size(), out.data(), limit);
  *refused = length == tegamix::failed;
  if (*refused) return {};
  EXPECT_EQ(out[length], 0);
  return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// Building blocks: long runs of kanji, ASCII, kana, the escapes in and out of
// order, and the odd pieces that end results or stay data.
std::string random_text(std::mt19937& rng, bool shift) {
  static const char* jis_pieces[] = {
      "\x1b$B",  "\x1b(B", "\x1b$@",   "\x1b(J",   "\x1b(I",           "\x1b", "\x1b$",    "\x1b(",
      "$\"$$$&", "0!0\"",  "\x30\x82", "\xA0\x20", "abcdefghijklmnop", "\r\n", "\x80\xff", "x"};
  static const char* shift_pieces[] = {"\x82\xa0\x82\xa2\x88\x9f\xe0\x40",
                                       "\x81\x40\x81\x7f\x81\x80\x81\xfc",
                                       "\xb6\xde\xca\xdf",
                                       "\xb1\xde\xde\xb7",
                                       "\xb1",
                                       "abcdefghijklmnopq",
                                       "\r\n",
                                       "\x80\xa0\xfd\xfa\x55",
                                       "\x82\x1f",
                                       "\x82",
                                       "\xef\xfc",
                                       "\x9f\x9e"};
  std::string text;
  const std::size_t pieces = rng() % 40;
  for (std::size_t k = 0; k < pieces; ++k) {
    const char* p = shift ? shift_pieces[rng() % std::size(shift_pieces)]
                          : jis_pieces[rng() % std::size(jis_pieces)];
    const std::size_t repeat = rng() % 3 == 0 ? rng() % 12 : 1;
    for (std::size_t r = 0; r < repeat; ++r) text += p;
  }
  return text.substr(0, text.find('\0'));
}

// Decoding part by part into a small buffer gives the whole result.
std::string decode_in_parts(JisDecodePart decoder, const std::string& in, std::size_t room) {
  tegamix::JisDecodeState state;
  std::vector<byte> part(room);
  std::string result;
  while (!state.finished) {
    const std::size_t got =
        decoder(reinterpret_cast<const byte*>(in.c_str()), in.size(), part.data(), room, state);
    result.append(reinterpret_cast<const char*>(part.data()), got);
  }
  return result;
}

TEST(JisDecodeFastPaths, AgreeWithTheRulesOneStepAtATime) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 20000; ++round) {
    std::string text = random_text(rng, false);
    if (rng() % 4 == 0) {  // random bytes too
      for (auto& c : text)
        if (rng() % 8 == 0) c = static_cast<char>(1 + rng() % 255);
    }
    const std::string expected = reference_jis_decode(text);
    const std::size_t room = 64 + rng() % 100;
    for (const auto decoder : decoders()) {
      ASSERT_EQ(decode(decoder, text), expected) << "round " << round;
      ASSERT_EQ(decode_in_parts(decoder, text, room), expected) << "round " << round;
    }
  }
}

// Every pair of byte values through the block paths: a run of it alone (the
// seven-bit arithmetic when both bytes are below 0x80), and beside a pair of
// 0x80s, which gives no zero and takes the block through the wrapping
// arithmetic.
TEST(JisDecodeFastPaths, EveryPairInBothBlockArithmetics) {
  for (unsigned j1 = 1; j1 < 256; ++j1) {
    for (unsigned j2 = 1; j2 < 256; ++j2) {
      std::string pair{static_cast<char>(j1), static_cast<char>(j2)};
      std::string run;
      for (int k = 0; k < 40; ++k) run += pair;
      for (const std::string& body : {run, run.substr(0, 16) + "\x80\x80" + run}) {
        const std::string text = "\x1b$B" + body + "\x1b(B.";
        const std::string expected = reference_jis_decode(text);
        for (const auto decoder : decoders())
          ASSERT_EQ(decode(decoder, text), expected) << std::hex << j1 << ' ' << j2;
      }
    }
  }
}

TEST(JisEncodeFastPaths, AgreeWithTheRulesOneCharacterAtATime) {
  std::mt19937 rng(1222);
  for (int round = 0; round < 20000; ++round) {
    std::string text = random_text(rng, true);
    if (rng() % 4 == 0) {
      for (auto& c : text)
        if (rng() % 8 == 0) c = static_cast<char>(1 + rng() % 255);
    }
    const std::string expected = reference_jis_encode(text);
    tegamix_test::with_each_build([&] {
      bool refused = false;
      ASSERT_EQ(encode(text, tegamix::jis_encode_bound(text.size()), &refused), expected)
          << "round " << round << ", build " << tegamix::kernels().name;
      // A limit equal to the length takes the result; one less refuses it.
      EXPECT_EQ(encode(text, expected.size(), &refused), expected);
      EXPECT_FALSE(refused);
      if (!expected.empty()) {
        encode(text, expected.size() - 1, &refused);
        EXPECT_TRUE(refused) << "round " << round;
      }
    });
    if (HasFatalFailure()) return;
  }
}

// Text as prose gives it: ASCII and kanji runs of every length up to past a
// block, one after the other, with a katakana or a byte of neither kind now and
// then, in every build and with the limit at the result's length and one less.
TEST(JisEncodeFastPaths, AlternatingRunsOfEveryLength) {
  std::mt19937 rng(1224);
  for (std::size_t ascii = 0; ascii <= 40; ++ascii) {
    for (std::size_t pairs = 0; pairs <= 20; ++pairs) {
      std::string text;
      while (text.size() < 300) {
        text.append(ascii + rng() % 2, 'a');
        for (std::size_t k = 0; k < pairs; ++k) text += k % 2 ? "\x88\x9f" : "\x82\xa0";
        if (rng() % 8 == 0) text += rng() % 2 ? "\xb6\xde" : "\x80";
      }
      const std::string expected = reference_jis_encode(text);
      tegamix_test::with_each_build([&] {
        bool refused = false;
        ASSERT_EQ(encode(text, expected.size(), &refused), expected)
            << ascii << ' ' << pairs << ", build " << tegamix::kernels().name;
        encode(text, expected.size() - 1, &refused);
        EXPECT_TRUE(refused);
      });
      if (HasFatalFailure()) return;
    }
  }
}

// Encoding part by part into a small exact-size block gives the whole
// result, whatever the room of a part.
TEST(JisEncodeFastPaths, PartsJoinToTheWhole) {
  std::mt19937 rng(1223);
  for (int round = 0; round < 20000; ++round) {
    std::string text = random_text(rng, true);
    if (rng() % 4 == 0) {
      for (auto& c : text)
        if (rng() % 8 == 0) c = static_cast<char>(1 + rng() % 255);
    }
    const std::string expected = reference_jis_encode(text);
    const std::size_t room = 1 + rng() % 100;
    tegamix_test::with_each_build([&] {
      std::vector<byte> part(room + tegamix::jis_encode_slack);
      tegamix::JisEncodeState state;
      std::string joined;
      while (!state.finished) {
        const std::size_t got = tegamix::jis_encode_part(
            reinterpret_cast<const byte*>(text.c_str()), text.size(), part.data(), room, state);
        ASSERT_LE(got, room + tegamix::jis_encode_slack);
        joined.append(reinterpret_cast<const char*>(part.data()), got);
      }
      ASSERT_EQ(joined, expected) << "round " << round << ", room " << room << ", build "
                                  << tegamix::kernels().name;
    });
    if (HasFatalFailure()) return;
  }
}

}  // namespace

namespace {

// Long texts whose end is escape sequences almost alone, through the export
// into buffers just as long as the text or a little longer: whatever the
// whole-block stores leave past the result must never reach the caller's
// buffer, however few bytes the end of the text yields, and with a
// zero-giving byte anywhere.
TEST(JisDecodeFastPaths, NothingLandsBehindTheResultOfALongText) {
  std::mt19937 rng(7);
  static const char* ends[] = {"\x1b(B\x1b(B", "\x1b$B\x1b(B\x1b$B", "\x1b$@\x1b(J", "\x1b(B"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t body = 900 + rng() % 2500;
    while (text.size() < body) text += random_text(rng, false);
    if (rng() % 3 == 0) text[rng() % text.size()] = static_cast<char>(0x80 + rng() % 0x80);
    const char* end = ends[rng() % std::size(ends)];
    for (std::size_t k = rng() % 400; k > 0; --k) text += end;
    text = text.substr(0, text.find('\0'));
    const std::string expected = tegamix_test::reference_jis_decode(text);
    for (std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
      std::vector<char> output(text.size() + extra + 1, 'x');
      output.back() = '\0';
      ASSERT_EQ(jis2shift(text.c_str(), output.data()), output.data());
      ASSERT_EQ(std::string(output.data()), expected) << "round " << round;
      for (std::size_t i = expected.size() + 1; i + 1 < output.size(); ++i)
        ASSERT_EQ(output[i], 'x') << "round " << round << ": written at " << i;
      ASSERT_EQ(output.back(), '\0');
    }
  }
}

}  // namespace
