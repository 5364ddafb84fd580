// The sub family through the exported interface: each member's two stages,
// the capacity test that ends every member, what happens to the input, and
// header lines as mail programs write them, checked against Python's email
// package (tests/fixtures/header/oracle.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/buffers.h"
#include "tegamix.h"

namespace {

using tegamix_test::InputText;
using tegamix_test::OutputBuffer;

using Member = char* (*)(char*, char*);

struct Named {
  const char* name;
  Member call;
};

const Named members[] = {
    {"subheader", [](char* t, char* o) { return subheader(t, o); }},
    {"jis64_decode", [](char* t, char* o) { return jis64_decode(t, o); }},
    {"subjisoneline", [](char* t, char* o) { return subjisoneline(t, o); }},
    {"subjisquoted", [](char* t, char* o) { return subjisquoted(t, o); }},
    {"subutfquoted", [](char* t, char* o) { return subutfquoted(t, o); }},
    {"subutfbase64", [](char* t, char* o) { return subutfbase64(t, o); }},
    {"subbase64", [](char* t, char* o) { return subbase64(t, o); }},
    {"subutf8bit", [](char* t, char* o) { return subutf8bit(t, o); }},
};

Member member(const std::string& name) {
  for (const Named& m : members)
    if (name == m.name) return m.call;
  ADD_FAILURE() << "no member " << name;
  return nullptr;
}

// Calls a member on an exact-size copy of the input with an output of the
// given capacity; checks the returned address and that nothing past the
// result's NUL changed.
std::string call(Member f, const std::string& input, std::size_t capacity,
                 std::string* input_after = nullptr) {
  InputText in(input);
  OutputBuffer out(capacity);
  char* returned = f(in.get(), out.get());
  EXPECT_EQ(returned, out.get());
  EXPECT_TRUE(out.untouched_after_result()) << "written past the result";
  if (input_after) *input_after = in.str();
  return out.str();
}

const std::string shift_a = "\x82\xA0";  // hiragana a

struct Case {
  const char* member;
  std::string in;
  std::string out;
};

// Each member's pipeline, on the smallest inputs that show it.
const std::vector<Case> pipelines = {
    {"subjisoneline", "\x1B$B$\"\x1B(B", shift_a},
    {"subjisquoted", "=1B$B$\"=1B(B", shift_a},
    {"subjisquoted", "abc=\r\ndef", "abcdef"},
    {"subutfquoted", "=E3=81=82", shift_a},
    {"subutfbase64", "44GC", shift_a},
    {"subutf8bit", "\xE3\x81\x82", shift_a},
    {"subbase64", "YWJj", "abc"},
    {"subheader", "=?ISO-2022-JP?B?GyRCJCIbKEI=?=", shift_a},
    {"jis64_decode", "=?ISO-2022-JP?B?GyRCJCIbKEI=?=", shift_a},
    {"subheader", "Subject: =?UTF-8?Q?a_b=E3=81=82?= tail", "Subject: a b" + shift_a + " tail"},
    {"subheader", "filename*=UTF-8''%E3%81%82_x.txt", "filename=" + shift_a + "_x.txt"},
    // A decoded zero byte ends the text for every later stage.
    {"subbase64", "YQBi", "a"},
    {"subjisquoted", "a=00b", "a"},
    {"subutfquoted", "a=00b", "a"},
    {"subutfbase64", "YQBi", "a"},
    {"subheader", "=?SJIS?Q?a=00b?= c", "a"},
};

TEST(StringDecoding, EachMembersStages) {
  for (const Case& c : pipelines)
    EXPECT_EQ(call(member(c.member), c.in, 64), c.out) << c.member << " " << c.in;
}

// The result and its NUL must fit: a result exactly as long as the capacity
// is refused.
TEST(StringDecoding, ResultAndItsNulWithinTheCapacity) {
  for (const Case& c : pipelines) {
    const std::size_t length = c.out.size();
    Member f = member(c.member);
    EXPECT_EQ(call(f, c.in, length + 1), c.out) << c.member << " " << c.in;
    EXPECT_EQ(call(f, c.in, length + 7), c.out) << c.member << " " << c.in;
    if (length > 0) {
      EXPECT_EQ(call(f, c.in, length), "") << c.member << " " << c.in;
    }
    if (length > 1) {
      EXPECT_EQ(call(f, c.in, length - 1), "") << c.member << " " << c.in;
    }
  }
  // The two named in the contract.
  EXPECT_EQ(call(member("subbase64"), "YWJj", 4), "abc");
  EXPECT_EQ(call(member("subbase64"), "YWJj", 3), "");
  EXPECT_EQ(call(member("subjisoneline"), "\x1B$B$\"\x1B(B", 3), shift_a);
  EXPECT_EQ(call(member("subjisoneline"), "\x1B$B$\"\x1B(B", 2), "");
}

TEST(StringDecoding, EmptyTextGivesTheEmptyString) {
  for (const Named& m : members)
    for (std::size_t capacity : {0u, 1u, 5u}) EXPECT_EQ(call(m.call, "", capacity), "") << m.name;
}

TEST(StringDecoding, PrintableAsciiWithoutEqualsSignPassesUnchanged) {
  const std::string text = "Subject: Hello, world! (100% sure) #42 ~_*?";
  for (const Named& m : members) {
    if (std::string(m.name).find("base64") != std::string::npos) continue;
    EXPECT_EQ(call(m.call, text, text.size() + 1), text) << m.name;
  }
}

// The header decoder consumes its input, whether or not the result fits.
TEST(StringDecoding, HeaderMembersConsumeTheirInput) {
  const std::vector<std::string> lines = {"=?ISO-2022-JP?B?GyRCJCIbKEI=?=", "plain text", "",
                                          "=?SJIS?Q?=41", "name*=Shift_JIS''%41"};
  for (const char* name : {"subheader", "jis64_decode"}) {
    for (const std::string& line : lines) {
      for (std::size_t capacity : {0u, 40u}) {
        std::string after = "unset";
        call(member(name), line, capacity, &after);
        EXPECT_EQ(after, "") << name << " " << line << " capacity " << capacity;
      }
    }
  }
  // The other members only read theirs.
  std::string after;
  call(member("subjisquoted"), "a=41", 10, &after);
  EXPECT_EQ(after, "a=41");
}

TEST(StringDecoding, Jis64DecodeIsSubheader) {
  const std::vector<std::string> lines = {
      "Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?= =?UTF-8?B?44GC?=", "=?SJIS?Q?=82=A0?= x",
      "f*=UTF-8'ja'%E3%81%82", "\x1B$B$\"\x1B(B", "=?utf-8?b?44GC?="};
  for (const std::string& line : lines)
    for (std::size_t capacity : {1u, 3u, 60u})
      EXPECT_EQ(call(member("subheader"), line, capacity),
                call(member("jis64_decode"), line, capacity))
          << line;
}

// Header lines written as mail programs write them, with what Python's
// email.header (RFC 2231 values: urllib.parse) makes of them, in code page
// 932. Each is checked with the exact capacity it needs and one less.
TEST(StringDecoding, HeaderLinesAgreeWithPythonsEmailPackage) {
  const std::string path = std::string(TEGAMIX_FIXTURES) + "/header/oracle.txt";
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "cannot read " << path;
  auto unhex = [](const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
  };
  std::string line;
  int checked = 0;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, in_hex, out_hex;
    fields >> kind >> in_hex >> out_hex;
    const std::string in = unhex(in_hex);
    const std::string expected = unhex(out_hex);
    std::string after;
    EXPECT_EQ(call(member("subheader"), in, expected.size() + 1, &after), expected)
        << kind << ": " << in;
    EXPECT_EQ(after, "");
    EXPECT_EQ(call(member("subheader"), in, expected.size()), "") << kind << ": " << in;
    ++checked;
  }
  EXPECT_GE(checked, 300);
}

}  // namespace
