// The walker's nesting limit: parts are followed down to max_depth, and a
// multipart or message part found there is one leaf, with a defect.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mail/mime/mime.h"

namespace {

// A message whose multiparts nest `levels` deep, the innermost holding text.
std::string nested(int levels) {
  std::string head, tail;
  for (int i = 0; i < levels; ++i) {
    const std::string b = std::string("b").append(std::to_string(i));
    head += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n";
    tail = "\r\n--" + b + "--\r\n" + tail;
  }
  return head + "Content-Type: text/plain\r\n\r\ndeepest" + tail;
}

struct Seen {
  int deepest = 0;
  int defects = 0;
  bool text_found = false;
};

Seen walk_of(int levels) {
  Seen seen;
  const std::string raw = nested(levels);
  mail::walk(mail::parse_message(raw), [&](const mail::Part& p, int depth) {
    seen.deepest = std::max(seen.deepest, depth);
    seen.defects += static_cast<int>(p.defects.size());
    if (p.type == "text/plain" && p.body.find("deepest") != std::string::npos)
      seen.text_found = true;
  });
  return seen;
}

TEST(MimeNesting, PartsAreFollowedDownToTheLimit) {
  const Seen within = walk_of(mail::max_depth);
  EXPECT_EQ(within.deepest, mail::max_depth);
  EXPECT_EQ(within.defects, 0);
  EXPECT_TRUE(within.text_found);

  const Seen past = walk_of(mail::max_depth + 5);
  EXPECT_EQ(past.deepest, mail::max_depth);
  EXPECT_EQ(past.defects, 1);
}

}  // namespace
