// One fetched message on its way to the store and to the printed copy:
// stored whole, shown whole up to the print limit and by its header beyond.
#include "mail/fetch/message_sink.h"

#include <gtest/gtest.h>

#include <string>

#include "mail_layer/memory_store.h"

namespace {

TEST(MessageSink, StoresWholeAndShowsTheHeaderAloneBeyondThePrintLimit) {
  struct Case {
    std::size_t body;  // bytes of body after the header
    bool whole;
  };
  const std::string header = "Subject: big\n\n";
  const Case cases[] = {
      {1000, true},
      {mail::print_limit - header.size(), true},
      {mail::print_limit - header.size() + 1, false},
  };
  for (const Case& c : cases) {
    memory::Shelf shelf;
    memory::Store store(shelf);
    memory::Printed printed;
    mail::PrintReport report;
    mail::PrintOptions print;
    mail::MessageSink sink(&store, print, printed.out, report);
    std::string error;
    // The size the server gave may be short: the copy grows as it must.
    ASSERT_TRUE(sink.begin(c.body / 2, error));
    ASSERT_TRUE(sink.write(header));
    const std::string body(c.body, 'a');
    for (std::size_t at = 0; at < body.size(); at += 1 << 20)
      ASSERT_TRUE(sink.write(std::string_view(body).substr(at, 1 << 20)));
    ASSERT_TRUE(sink.commit("u1", error));
    ASSERT_TRUE(store.sync(error));
    sink.print("box #1");
    EXPECT_EQ(sink.shown_whole(), c.whole) << c.body;
    EXPECT_EQ(sink.bytes(), header.size() + c.body);
    ASSERT_EQ(shelf.messages.size(), 1u);
    EXPECT_EQ(shelf.messages[0].size(), header.size() + c.body);
    const std::string shown = printed.text();
    EXPECT_NE(shown.find("=== box #1\n"), std::string::npos);
    // The text part is shown only when the message was kept whole.
    EXPECT_EQ(shown.find("aaaa") != std::string::npos, c.whole) << c.body;
  }
}

TEST(MessageSink, WithoutAStoreOnlyPrints) {
  memory::Printed printed;
  mail::PrintReport report;
  mail::PrintOptions print;
  mail::MessageSink sink(nullptr, print, printed.out, report);
  std::string error;
  ASSERT_TRUE(sink.begin(10, error));
  ASSERT_TRUE(sink.write("Subject: x\n\nhello\n"));
  ASSERT_TRUE(sink.commit("", error));
  EXPECT_EQ(sink.total(), 18u);
  sink.print("box #2");
  EXPECT_NE(printed.text().find("hello"), std::string::npos);
}

TEST(MessageSink, SaysWhyTheStoreRefused) {
  memory::Shelf shelf;
  shelf.refuse_writes = "no room";
  memory::Store store(shelf);
  memory::Printed printed;
  mail::PrintReport report;
  mail::PrintOptions print;
  mail::MessageSink sink(&store, print, printed.out, report);
  std::string error;
  ASSERT_TRUE(sink.begin(10, error));
  EXPECT_FALSE(sink.write("x"));
  EXPECT_EQ(sink.error(), "no room");
  sink.abort();
  EXPECT_EQ(shelf.aborted, 1);
}

}  // namespace
