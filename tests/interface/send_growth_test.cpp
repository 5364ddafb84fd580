// send_growth_test.cpp -- sendjis and sendjis64 on texts whose ISO-2022-JP
// form is about as long as the first scratch a send tries (one and a half
// times the text and 64 bytes) and on either side of it: every one goes
// whole, as shift2jis gives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/connection.h"

using namespace tegamix_test;

namespace {

std::string through(char* (*f)(const char*, char*), const std::string& text, std::size_t room) {
  std::string out(room, 'x');
  return f(text.c_str(), out.data());
}

std::string sent_by(int (*send)(int, const char*), const std::string& text) {
  PeerConnection c({read_all()});
  EXPECT_GE(c.sock, 0);
  const int r = send(c.sock, text.c_str());
  c.close();
  const std::string got = c.peer.received();
  EXPECT_EQ(r, static_cast<int>(got.size()));
  return got;
}

}  // namespace

TEST(SendGrowth, TextsAroundTheFirstScratchGoWhole) {
  // p ASCII letters and k pairs of a letter and a half-width katakana: the
  // form grows by 7 bytes per pair (a letter, ESC $ B, two bytes, ESC ( B).
  std::vector<std::string> texts;
  for (int k = 0; k <= 60; ++k) {
    for (int p = 0; p <= 400; ++p) {
      const int n = p + 2 * k, form = p + 9 * k, first = n + n / 2 + 64;
      if (form - first >= -1 && form - first <= 1) {
        std::string text(static_cast<std::size_t>(p), 'a');
        for (int j = 0; j < k; ++j) text += "a\xB1";
        texts.push_back(text);
        break;
      }
    }
  }
  ASSERT_GT(texts.size(), 10u);
  for (const std::string& text : texts) {
    const std::string jis = through(shift2jis, text, TEGAMIX_SHIFT2JIS_CAPACITY(text.size()));
    EXPECT_EQ(sent_by(sendjis, text), jis) << text.size();
    EXPECT_EQ(sent_by(sendjis64, text), through(bencode, jis, TEGAMIX_BENCODE_CAPACITY(jis.size())))
        << text.size();
  }
}
