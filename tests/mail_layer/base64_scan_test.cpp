// The base64 body gathered in runs against the rule taken one character at
// a time, on random bodies of symbols, line breaks, stray bytes and pads.
#include "mail/mime/base64_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

bool symbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Whether symbols other than "=" follow the first pad's group.
bool after_pad(std::string_view body) {
  std::size_t held = 0;
  bool pad = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (!symbol(c) && c != '=') continue;
    if (c == '=' && !pad) {
      if (held < 2) continue;
      pad = true;
    }
    if (++held == 4) held = 0;
    if (pad && held == 0) {
      for (std::size_t k = i + 1; k < body.size(); ++k)
        if (symbol(body[k])) return true;
      return false;
    }
  }
  return false;
}

// The rule, a character at a time: the groups the decoder is given.
std::string reference(std::string_view body) {
  std::string run;
  std::size_t held = 0;
  bool pad = false;
  for (const char c : body) {
    if (!symbol(c) && c != '=') continue;
    if (c == '=') {
      if (held < 2) continue;
      pad = true;
    }
    run += c;
    if (++held < 4) continue;
    held = 0;
    if (pad) break;
  }
  if (held == 1) run.pop_back();
  if (held > 1) run.append(4 - held, '=');
  return run;
}

std::int64_t bytes_of(const std::string& groups) {
  std::int64_t n = static_cast<std::int64_t>(groups.size() / 4 * 3);
  if (groups.size() >= 4) {
    if (groups.back() == '=') --n;
    if (groups[groups.size() - 2] == '=') --n;
  }
  return n;
}

std::string body(std::mt19937& r, std::size_t n) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  std::uniform_int_distribution<int> k(0, 999);
  while (s.size() < n) {
    const int x = k(r);
    if (x < 20)
      s += "\r\n";
    else if (x < 22)
      s += '=';
    else if (x < 25)
      s += static_cast<char>(k(r) % 255 + 1);
    else if (x < 27)
      s += " \t-";
    else
      s += alphabet[k(r) % 64];
  }
  return s;
}

TEST(Base64Scan, GathersTheGroupsTheRuleGives) {
  std::mt19937 r(45);
  for (int round = 0; round < 3000; ++round) {
    const std::string b = body(r, std::uniform_int_distribution<std::size_t>(0, 600)(r));
    const std::size_t max = std::uniform_int_distribution<std::size_t>(4, 64)(r);
    std::vector<std::string> blocks;
    mail::base64_scan_blocks(b, max, [&](const std::string& g) { blocks.push_back(g); });
    std::string all;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      ASSERT_FALSE(blocks[i].empty());
      if (i + 1 < blocks.size()) {
        ASSERT_EQ(blocks[i].size(), (max + 3) / 4 * 4) << b;
      }
      ASSERT_LE(blocks[i].size(), (max + 3) / 4 * 4 + 4) << b;
      all += blocks[i];
    }
    const std::string want = reference(b);
    ASSERT_EQ(all, want) << b;
    ASSERT_EQ(mail::base64_scan_size(b), bytes_of(want)) << b;
    ASSERT_EQ(mail::base64_group_bytes(want), static_cast<std::size_t>(bytes_of(want)));
    ASSERT_EQ(mail::base64_scan_after_pad(b), after_pad(b)) << b;
  }
}

TEST(Base64Scan, Cases) {
  const struct {
    const char* body;
    const char* groups;
    std::int64_t size;
  } rows[] = {
      {"", "", 0},
      {"QUJD", "QUJD", 3},
      {"QU\r\nJD\r\n", "QUJD", 3},
      {"QUI=", "QUI=", 2},
      {"QQ==", "QQ==", 1},
      {"QQ", "QQ==", 1},  // pads missing at the end
      {"QUI", "QUI=", 2},
      {"QUJDR", "QUJD", 3},                    // a lone symbol holds no byte
      {"=QUJD", "QUJD", 3},                    // "=" where no group can end is no pad
      {"QUI=\r\n--sig--\r\nQUJD", "QUI=", 2},  // the pad's group is the last
      {"QQ=\r\n=", "QQ==", 1},                 // the pad's group completed across a line break
      {"QQ=x", "QQ=x", 2},
  };
  for (const auto& row : rows) {
    std::string all;
    mail::base64_scan_blocks(row.body, 4, [&](const std::string& g) { all += g; });
    EXPECT_EQ(all, row.groups) << row.body;
    EXPECT_EQ(mail::base64_scan_size(row.body), row.size) << row.body;
  }
}

}  // namespace
