// The filters in blocks give the bytes of one call on the whole text,
// whatever the blocks and however the text is handed over: random texts of
// each function's alphabet (its escapes, groups, shift states and the bytes
// that end a result early), random block sizes, random pieces.
#include "mail/mime/filter_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "mail/mime/header_text.h"
#include "mail/core/library.h"

namespace {

using Rng = std::mt19937;

std::size_t pick(Rng& r, std::size_t lo, std::size_t hi) {
  return std::uniform_int_distribution<std::size_t>(lo, hi)(r);
}
char any_byte(Rng& r) { return static_cast<char>(pick(r, 1, 255)); }

// Pieces of each alphabet, drawn at random; a few odd bytes among them.
std::string from(Rng& r, std::size_t n, const std::vector<std::string>& pieces, int odd_in) {
  std::string s;
  while (s.size() < n) {
    if (odd_in && pick(r, 0, odd_in) == 0) {
      s += any_byte(r);
      continue;
    }
    s += pieces[pick(r, 0, pieces.size() - 1)];
  }
  return s;
}

std::string sjis(Rng& r, std::size_t n) {
  std::string s;
  while (s.size() < n) {
    switch (pick(r, 0, 9)) {
      case 0:
        s += '\n';
        break;
      case 1:
        s += "\r\n";
        break;
      case 2:
        s += static_cast<char>(pick(r, 0xA1, 0xDF));
        break;  // half-width katakana
      case 3:
        s += static_cast<char>(pick(r, 0xDE, 0xDF));
        break;
      case 4:
        s += static_cast<char>(pick(r, 0x20, 0x7E));
        break;
      case 5:
        s += any_byte(r);
        break;
      default:
        s += static_cast<char>(pick(r, 0, 1) ? pick(r, 0x81, 0x9F) : pick(r, 0xE0, 0xEF));
        s += static_cast<char>(pick(r, 0, 40) == 0 ? 0x1F : pick(r, 0x40, 0xFC));
    }
  }
  return s;
}

std::string jis(Rng& r, std::size_t n) {
  return from(r, n,
              {"\x1B$B", "\x1B(B", "\x1B$@", "\x1B(J", "\x1B(I", "\x1B", "\n", "\r\n", "$\"", "0!",
               "_!", "abc", "x", "\x1B$B$\"$\"\x1B(B\r\n"},
              30);
}

std::string utf8(Rng& r, std::size_t n) {
  return from(r, n,
              {"a", "\n", "\r\n", "\xC2\xA0", "\xE2\x80\x8B", "\xE3\x81\x82", "\xE6\x97\xA5",
               "\xF0\x9F\x98\x80", "\xC2", "\xE2\x80", "\x80", "\xEF\xBD\xB1", "\xC3\xA9"},
              40);
}

std::string base64(Rng& r, std::size_t n) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  while (s.size() < n) {
    const std::size_t k = pick(r, 0, 200);
    if (k < 3)
      s += "\r\n";
    else if (k == 3)
      s += '=';
    else if (k == 4)
      s += any_byte(r);
    else
      s += alphabet[pick(r, 0, 63)];
  }
  return s;
}

// base64 of UTF-8 text, as mail carries it, with a pad now and then.
std::string base64_utf8(Rng& r, std::size_t n) {
  std::string text = utf8(r, n * 3 / 4);
  std::string s = mail::lib::bencode(text);
  if (pick(r, 0, 3) == 0) s.insert(pick(r, 0, s.size()), 1, '=');
  return s;
}

std::string quoted(Rng& r, std::size_t n) {
  return from(r, n,
              {"=\r\n", "=3D", "=E3=81=82", "=e3=81=82", "=1B$B", "=1B(B", "$\"", "=G0", "=4G",
               "=\x80\x80", "=\n", "=\r", "abc", " ", "\r\n", "=", "=00", "=0a"},
              30);
}

std::string any_text(Rng& r, std::size_t n) {
  std::string s;
  while (s.size() < n) s += pick(r, 0, 6) ? static_cast<char>(pick(r, 0x20, 0x7E)) : any_byte(r);
  return s;
}

std::string headers(Rng& r, std::size_t n) {
  return from(r, n,
              {"Subject: ", "=?ISO-2022-JP?B?GyRCJCIbKEI=?=", "=?utf-8?b?44GC?=",
               "=?UTF-8?Q?=E3=81=82?=", " ", "\r\n", "\n", "abc", "=?", "?="},
              50);
}

struct Case {
  const char* name;
  std::string (*text)(Rng&, std::size_t);
};

const Case cases[] = {
    {"bencode", any_text},    {"bdecode", base64},           {"subbase64", base64},
    {"jis2shift", jis},       {"subjisoneline", jis},        {"shift2utf", sjis},
    {"utf2shift", utf8},      {"subutf8bit", utf8},          {"shift2jis", sjis},
    {"qencode", any_text},    {"qdecode", quoted},           {"subjisquoted", quoted},
    {"subutfquoted", quoted}, {"subutfbase64", base64_utf8}, {"subutfbase64", base64},
    {"subheader", headers},   {"header", headers},
};

// The result of the stream, the text given in pieces of at most `piece`.
std::string streamed(const char* name, std::string_view text, std::size_t block, Rng& r,
                     std::size_t piece) {
  std::string out;
  auto into = mail::sink_of([&](std::string_view b) { return out += b, true; });
  auto s = mail::make_filter_stream(name, into, block);
  EXPECT_TRUE(s);
  while (!text.empty()) {
    const std::size_t k = std::min(text.size(), pick(r, 1, piece));
    s->write(text.substr(0, k));
    text.remove_prefix(k);
  }
  s->finish();
  return out;
}

// One call, or for the line filters one call a line.
std::string one_call(const char* name, const std::string& text) {
  const std::string_view n = name;
  if (n != "subheader" && n != "header") return mail::lib::by_name(name)(text);
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t next = nl == std::string::npos ? text.size() : nl + 1;
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    if (end > start && text[end - 1] == '\r') --end;
    const std::string_view line = std::string_view(text).substr(start, end - start);
    out += n == "header" ? mail::lib::utf2shift(mail::decode_header(line))
                         : mail::lib::subheader(line);
    out += text.substr(end, next - end);
    start = next;
  }
  return out;
}

TEST(FilterStream, GivesTheBytesOfOneCallHoweverTheTextIsCut) {
  for (const Case& c : cases) {
    Rng r(2026);
    for (int round = 0; round < 60; ++round) {
      const std::string text = c.text(r, pick(r, 0, round % 4 ? 3000 : 40000));
      const std::string want = one_call(c.name, text);
      const std::size_t block = pick(r, 30, 2000);
      ASSERT_EQ(streamed(c.name, text, block, r, pick(r, 1, 3000)), want)
          << c.name << ", round " << round << ", block " << block << ", text of " << text.size();
    }
  }
}

TEST(FilterStream, ACutCountsTheBytesAsTheCleaningLeavesThem) {
  // The zero-width space goes before the conversion, so the lead byte in
  // front of it stands right before the line end: a text that ended there
  // would take the line end into the lead byte's sequence.
  const std::string zws = "\xE2\x80\x8B", nbsp = "\xC2\xA0";
  for (const std::string& text : {"\xF4" + zws + "\nnext line\n", "ab\xE3" + zws + zws + "\nxyz\n",
                                  "\xC3" + zws + "\ne\xCC" + nbsp + "\nf\n"}) {
    const std::string padded = std::string(40, 'a') + text + std::string(40, 'b');
    const std::string want = one_call("utf2shift", padded);
    for (std::size_t block = 26; block < 70; ++block) {
      Rng r(static_cast<unsigned>(block));
      ASSERT_EQ(streamed("utf2shift", padded, block, r, 1), want) << "block " << block;
    }
  }
}

TEST(FilterStream, TheDefaultBlocksOnTextsOfSeveralBlocks) {
  for (const Case& c : cases) {
    Rng r(19);
    const std::string text = c.text(r, 1300000);
    ASSERT_EQ(streamed(c.name, text, 0, r, 1 << 20), one_call(c.name, text)) << c.name;
  }
}

// The result of the stream, the text filled into the stream's own room a
// piece of at most `piece` bytes at a time, as the command's reads do.
std::string filled_in(const char* name, std::string_view text, std::size_t block, Rng& r,
                      std::size_t piece) {
  std::string out;
  auto into = mail::sink_of([&](std::string_view b) { return out += b, true; });
  auto s = mail::make_filter_stream(name, into, block);
  while (!text.empty() && !s->ended()) {
    std::size_t room = 0;
    char* at = s->room(room);
    EXPECT_GT(room, 0u) << name;
    const std::size_t k = std::min({text.size(), room, pick(r, 1, piece)});
    std::copy_n(text.data(), k, at);
    s->took(k);
    text.remove_prefix(k);
  }
  s->finish();
  return out;
}

TEST(FilterStream, WhatStandsAcrossTheEdgeOfABlock) {
  // Each piece is put at every offset around the first block edges, behind
  // filler that changes nothing: a group, pads, foreign bytes and line ends
  // of base64, soft breaks, escapes and CR LF of quoted-printable (and
  // escapes whose digits are no digits, which take those remembered from
  // before the edge), bytes that decode to zero, where the result ends, the
  // 57-byte groups of the encoder.
  const struct {
    const char* name;
    char filler;
    std::string piece;
  } rows[] = {
      {"bdecode", 'Q', "QUJD\r\nREVG"},
      {"bdecode", 'Q', "QU\r\nJD"},
      {"bdecode", 'Q', "Q\r\n\r\nUJD"},
      {"bdecode", 'Q', "QUI=QUJD"},
      {"bdecode", 'Q', "QQ==\r\nQUJDREVG"},
      {"bdecode", 'Q', "QUJ=\r\n=QUJD\r\n"},
      {"bdecode", 'Q', "\x80\xFF*QU.JD"},
      {"bdecode", 'Q', "QUJDQQ"},
      {"bdecode", 'Q', "QUEA"},
      {"bdecode", 'Q', "QUJD\r\nAAAA"},
      {"subbase64", 'Q', "QQ==\r\nQUJD"},
      {"qdecode", 'a', "=\r\n"},
      {"qdecode", 'a', "x=\r\ny"},
      {"qdecode", 'a', "=E3=81=82\r\n"},
      {"qdecode", 'a', "\r\n=\r\n\r\n"},
      {"qdecode", 'a', "=\r=\n=4"},
      {"qdecode", 'a', "=41=0G=G1"},
      {"qdecode", 'a', "=3D=\r\n=3d"},
      {"qdecode", 'a', "=4"},
      {"qdecode", 'a', "=00"},
      {"qdecode", 'a', "=\r\n=41=00"},
      {"qdecode", 'a', "=41=\x80\x80xy=\x80\x80"},
      {"qdecode", 'a', "=4\x80= 1ab= \x80=\x80 "},
      {"bencode", 'b', "\r\n\x80\xFF"},
      {"bencode", 'b', std::string(57, 'c')},
  };
  for (const auto& row : rows) {
    for (std::size_t block : {26, 57, 64}) {
      for (std::size_t before = 0; before <= 2 * block + 8; ++before) {
        const std::string text =
            std::string(before, row.filler) + row.piece + std::string(block, row.filler);
        const std::string want = one_call(row.name, text);
        Rng r(static_cast<unsigned>(before));
        ASSERT_EQ(streamed(row.name, text, block, r, 3 * block), want)
            << row.name << ", block " << block << ", " << before << " bytes before";
        ASSERT_EQ(filled_in(row.name, text, block, r, 3 * block), want)
            << row.name << ", block " << block << ", " << before << " bytes before, in place";
      }
    }
  }
}

TEST(FilterStream, TextFilledInPlaceGivesTheBytesOfOneCall) {
  for (const Case& c : cases) {
    Rng r(41);
    for (int round = 0; round < 20; ++round) {
      const std::string text = c.text(r, pick(r, 0, round % 4 ? 3000 : 40000));
      const std::size_t block = round % 5 ? pick(r, 30, 2000) : 0;
      ASSERT_EQ(filled_in(c.name, text, block, r, pick(r, 1, 5000)), one_call(c.name, text))
          << c.name << ", round " << round << ", block " << block;
    }
  }
}

TEST(FilterStream, EndsWhereTheResultEndsAtAZeroByte) {
  // base64 of "ab", a zero byte, "cd"; the escape =00; a lead byte before 0x1F.
  const struct {
    const char* name;
    std::string text;
    std::string want;
  } rows[] = {
      {"bdecode", std::string(3000, 'Q') + "YWIAY2Q=" + std::string(3000, 'Q'), ""},
      {"qdecode", std::string(3000, 'a') + "=00" + std::string(3000, 'b'), std::string(3000, 'a')},
      {"shift2jis", std::string(3000, 'a') + "\x82\x1F" + std::string(3000, 'b'), ""},
  };
  for (const auto& row : rows) {
    Rng r(7);
    std::string want = row.want.empty() ? mail::lib::by_name(row.name)(row.text) : row.want;
    bool ended = false;
    std::string out;
    auto into = mail::sink_of([&](std::string_view b) { return out += b, true; });
    auto s = mail::make_filter_stream(row.name, into, 64);
    s->write(row.text);
    s->finish();
    ended = s->ended();
    EXPECT_EQ(out, want) << row.name;
    EXPECT_TRUE(ended) << row.name;
    EXPECT_LT(out.size(), row.text.size()) << row.name;
  }
}

TEST(FilterStream, NamesNoOtherFunction) {
  auto nowhere = mail::sink_of([](std::string_view) { return true; });
  EXPECT_FALSE(mail::make_filter_stream("bencodex", nowhere));
  EXPECT_FALSE(mail::make_filter_stream("decode", nowhere));
}

}  // namespace
