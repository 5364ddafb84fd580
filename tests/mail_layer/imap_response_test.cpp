// The IMAP response reader: a table of server lines and what is read from
// them, the faults hostile servers provoke, and literals handed on in
// pieces without being held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mail/protocols/imap_response.h"
#include "mail_layer/imap_text_input.h"

namespace {

using mail::imap::Fault;
using mail::imap::Input;
using mail::imap::Response;
using mail::imap::Value;

using imap_test::TextInput;

// Turns bytes into printable ASCII, so that a failure message and an expected string show control
// and 8-bit bytes alike. A backslash is escaped too, as \x5C, which keeps a real backslash apart
// from the start of an escape; a double quote passes unchanged, so a string holding a"b shows as
// "a"b".
std::string shown(std::string_view bytes) {
  std::string r;
  for (char c : bytes) {
    // Where char is signed, 0xE5 would be negative: it would pass the test for controls and print
    // with sign-extended digits. As unsigned char it is 229 and gives \xE5.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      r += hex;
    } else {
      r += c;
    }
  }
  return r;
}

// Each kind gets its own form, so that a table row checks the kind as well as the bytes: an atom
// stands bare, a string in quotes, and a streamed literal by its size, since its bytes went to a
// sink.
std::string shown(const Value& v) {
  switch (v.kind) {
    case Value::Kind::atom:
      return shown(v.text);
    case Value::Kind::string:
      return "\"" + shown(v.text) + "\"";
    case Value::Kind::nil:
      return "NIL";
    case Value::Kind::streamed:
      return "<" + std::to_string(v.size) + " bytes>";
    case Value::Kind::list: {
      std::string r = "(";
      // The size is 1 while r holds just the opening parenthesis, so the first item gets no space
      // before it and an empty list comes out as "()".
      for (const Value& item : v.items) r += (r.size() > 1 ? " " : "") + shown(item);
      return r + ")";
    }
  }
  // The switch has no default, which lets compilers warn when a Kind is added without a case; this
  // return serves a value outside the enumerators.
  return "?";
}

// A response in one line: "tag NAME", "* [number] NAME", "+", then the
// values, the code as [CODE|text] and the text in quotes.
std::string shown(const Response& r) {
  std::string s = r.kind == Response::Kind::continuation ? "+"
                  : r.kind == Response::Kind::untagged   ? "*"
                                                         : r.tag;
  // Appended piece by piece: GCC 12 at -O3 sees an overlap that cannot be in
  // " " + std::string (-Wrestrict).
  if (r.number) s.append(" ").append(std::to_string(*r.number));
  if (!r.name.empty()) s.append(" ").append(r.name);
  for (const Value& v : r.values) s.append(" ").append(shown(v));
  // The bar is written even if the code has no text, as in "[ALERT|]", so the split between the
  // code and its text can be checked.
  if (!r.code.empty())
    s.append(" [").append(r.code).append("|").append(shown(r.code_text)).append("]");
  // The quotes make an empty text visible, as in "+ ''". For other responses r.text is left out
  // and a wrong value there would not show.
  if (r.is_status() || r.kind == Response::Kind::continuation)
    s.append(" '").append(shown(r.text)).append("'");
  return s;
}

// One row of the table: the bytes a server sends and the line shown() must make of them. A row
// whose literal holds a NUL needs its length spelt out, as 37 for the one with a\0\rb\n, because
// otherwise the string would end at that NUL.
struct Case {
  const char* wire;
  std::size_t length;  // 0: up to the NUL
  const char* read;
};

// Expected readings by hand from the grammar; the RFC's own examples first.
const Case cases[] = {
    // RFC 3501's examples
    {"* OK IMAP4rev1 Service Ready\r\n", 0, "* OK 'IMAP4rev1 Service Ready'"},
    {"a001 OK LOGIN completed\r\n", 0, "a001 OK 'LOGIN completed'"},
    {"* 172 EXISTS\r\n", 0, "* 172 EXISTS"},
    {"* OK [UIDVALIDITY 3857529045] UIDs valid\r\n", 0,
     "* OK [UIDVALIDITY|3857529045] 'UIDs valid'"},
    {"* OK [UNSEEN 12] Message 12 is first unseen\r\n", 0,
     "* OK [UNSEEN|12] 'Message 12 is first unseen'"},
    {"* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n", 0,
     "* FLAGS (\\x5CAnswered \\x5CFlagged \\x5CDeleted \\x5CSeen \\x5CDraft)"},
    {"* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited\r\n", 0,
     "* OK [PERMANENTFLAGS|(\\x5CDeleted \\x5CSeen \\x5C*)] 'Limited'"},
    {"A142 OK [READ-WRITE] SELECT completed\r\n", 0, "A142 OK [READ-WRITE|] 'SELECT completed'"},
    {"* LIST (\\Noselect) \"/\" ~/Mail/foo\r\n", 0, "* LIST (\\x5CNoselect) \"/\" ~/Mail/foo"},
    {"* SEARCH 2 84 882\r\n", 0, "* SEARCH 2 84 882"},
    {"* 22 EXPUNGE\r\n", 0, "* 22 EXPUNGE"},
    {"* 12 FETCH (FLAGS (\\Seen) INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" RFC822.SIZE 4286)\r\n",
     0,
     "* 12 FETCH (FLAGS (\\x5CSeen) INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" RFC822.SIZE 4286)"},
    {"* CAPABILITY IMAP4rev1 STARTTLS AUTH=GSSAPI LOGINDISABLED\r\n", 0,
     "* CAPABILITY IMAP4rev1 STARTTLS AUTH=GSSAPI LOGINDISABLED"},
    {"+ Ready for additional command text\r\n", 0, "+ 'Ready for additional command text'"},
    {"* BYE IMAP4rev1 Server logging out\r\n", 0, "* BYE 'IMAP4rev1 Server logging out'"},
    {"A654 NO COPY failed\r\n", 0, "A654 NO 'COPY failed'"},
    {"* PREAUTH IMAP4rev1 server logged in as Smith\r\n", 0,
     "* PREAUTH 'IMAP4rev1 server logged in as Smith'"},
    {"* STATUS blurdybloop (MESSAGES 231 UIDNEXT 44292)\r\n", 0,
     "* STATUS blurdybloop (MESSAGES 231 UIDNEXT 44292)"},
    // Continuations, with and without text
    {"+\r\n", 0, "+ ''"},
    {"+ \r\n", 0, "+ ''"},
    {"+ AGFsaWNlAHNlY3JldA==\r\n", 0, "+ 'AGFsaWNlAHNlY3JldA=='"},
    // Literals kept in memory, every byte as sent
    {"* 3 FETCH (UID 7 BODY[] {12}\r\nHello\r\nWorld)\r\n", 0,
     "* 3 FETCH (UID 7 BODY[] \"Hello\\x0D\\x0AWorld\")"},
    {"* 3 FETCH (UID 7 BODY[] {0}\r\n)\r\n", 0, "* 3 FETCH (UID 7 BODY[] \"\")"},
    {"* 1 FETCH (BODY[] {5}\r\na\0\rb\n UID 9)\r\n", 37,
     "* 1 FETCH (BODY[] \"a\\x00\\x0Db\\x0A\" UID 9)"},
    {"* LIST () \"/\" {10}\r\n&U9dP4Xux-\r\n", 0, "* LIST () \"/\" \"&U9dP4Xux-\""},
    {"* 2 FETCH (BODY[HEADER.FIELDS (FROM TO)] {5}\r\nx\r\n\r\n)\r\n", 0,
     "* 2 FETCH (BODY[HEADER.FIELDS (FROM TO)] \"x\\x0D\\x0A\\x0D\\x0A\")"},
    {"* 2 FETCH (BODY[]<0> {2}\r\nab BODY[TEXT] {1}\r\nc)\r\n", 0,
     "* 2 FETCH (BODY[]<0> \"ab\" BODY[TEXT] \"c\")"},
    // Quoted strings: escapes and 8-bit text
    {"* LIST () \"\\\\\" \"a\\\"b\"\r\n", 0, "* LIST () \"\\x5C\" \"a\"b\""},
    {"* LIST () \".\" \"\xE5\x8F\x97\"\r\n", 0, "* LIST () \".\" \"\\xE5\\x8F\\x97\""},
    // What servers do that the grammar allows or tolerates
    {"* ok hi\r\n", 0, "* OK 'hi'"},
    {"a1 ok done\r\n", 0, "a1 OK 'done'"},
    {"* 1 fetch (uid 5 body[] nil)\r\n", 0, "* 1 FETCH (uid 5 body[] NIL)"},
    {"* 1 EXISTS\n", 0, "* 1 EXISTS"},
    {"* OK\r\n", 0, "* OK ''"},
    {"* OK [ALERT] \r\n", 0, "* OK [ALERT|] ''"},
    {"* OK [broken text\r\n", 0, "* OK '[broken text'"},
    {"* OK text with {5}\r\n", 0, "* OK 'text with {5}'"},
    {"* SEARCH\r\n", 0, "* SEARCH"},
    {"* FLAGS  (a)  \r\n", 0, "* FLAGS (a)"},
    {"* LIST ((a)(b)) NIL \"\"\r\n", 0, "* LIST ((a) (b)) NIL \"\""},
    {"* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n", 0, "* NAMESPACE"},
    {"* XUNKNOWN \"unbalanced (\r\n", 0, "* XUNKNOWN"},
    {"* XUNKNOWN {3}\r\nabc and {2}\r\nde\r\n", 0, "* XUNKNOWN"},
};

TEST(ImapResponse, ReadsEachResponse) {
  for (const Case& c : cases) {
    const std::string wire = c.length ? std::string(c.wire, c.length) : std::string(c.wire);
    // The piece size splits literals, not lines, which TextInput hands over whole. A literal of 12
    // bytes arrives in 12 pieces, in 4, or in one, and the reading must be the same each time.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      TextInput in(wire, piece);
      Response r;
      const auto got = mail::imap::read_response(in, r);
      ASSERT_TRUE(got.ok()) << shown(wire) << ": " << got.what;
      EXPECT_EQ(shown(r), c.read) << shown(wire);
      // A response must use up its bytes to the last line end, even where its values are not
      // reported, as for XUNKNOWN with literals; a rest would be taken for the start of the next
      // response.
      EXPECT_TRUE(in.at_end()) << shown(wire);
    }
  }
}

// The wire is a std::string because some rows are built at run time, such as a line of 70000
// characters.
struct Hostile {
  std::string wire;
  Fault fault;
};

// Checks which fault is given, not just that one is. 18446744073709551615 is the largest 64-bit
// number, so it reads as a length and is too_long; one more does not fit and is malformed. The
// 70000 spaces without a line end are too_long rather than ended, because TextInput compares the
// unread rest with the limit before it reports a closed connection.
TEST(ImapResponse, EndsHostileResponsesWithAFault) {
  const Hostile hostile[] = {
      // Literal lengths no memory should be asked for, or no number at all
      {"* 1 FETCH (UID 1 BODY[] {18446744073709551615}\r\n", Fault::too_long},
      {"* 1 FETCH (UID 1 BODY[] {2000000}\r\n", Fault::too_long},
      {"* 1 FETCH (UID 1 BODY[] {18446744073709551616}\r\n", Fault::malformed},
      {"* 1 FETCH (UID 1 BODY[] {99999999999999999999999999}\r\n", Fault::malformed},
      {"* 1 FETCH (BODY[] {}\r\n", Fault::malformed},
      {"* 1 FETCH (BODY[] {-1}\r\n", Fault::malformed},
      {"* 1 FETCH (BODY[] {12a}\r\n", Fault::malformed},
      {"* 1 FETCH (BODY[] {5}x\r\nabcde)\r\n", Fault::malformed},
      {"* 1 FETCH (BODY[] {5+}\r\nabcde)\r\n", Fault::malformed},
      {"* XUNKNOWN {18446744073709551615}\r\n", Fault::too_long},
      // Cut short: no line end, or fewer bytes than announced
      {"* OK hello", Fault::ended},
      {"", Fault::ended},
      {"* 1 FETCH (BODY[] {10}\r\nabc", Fault::ended},
      {"* 1 FETCH (BODY[] {3}\r\nabc", Fault::ended},
      {"* 1 FETCH (BODY[] {3}\r\nabc)", Fault::ended},
      // Lines and responses without end
      {"* OK " + std::string(70000, 'x') + "\r\n", Fault::too_long},
      {"* SEARCH" + std::string(70000, ' '), Fault::too_long},
      {"* 1 FETCH (" + std::string(100, '(') + std::string(100, ')') + ")\r\n", Fault::too_long},
      // Not IMAP
      {"\r\n", Fault::malformed},
      {"*\r\n", Fault::malformed},
      {"* 99999999999999999999999 EXISTS\r\n", Fault::malformed},
      {"a1 WHAT\r\n", Fault::malformed},
      {"a1\r\n", Fault::malformed},
      {"* FLAGS (a b\r\n", Fault::malformed},
      {"* FLAGS a)\r\n", Fault::malformed},
      {"* LIST () \"/\" \"no end\r\n", Fault::malformed},
      {"* LIST () \"/\" \"bad \\n escape\"\r\n", Fault::malformed},
      {"* SEARCH 1\x01 2\r\n", Fault::malformed},
      {"* 1 FETCH (BODY[HEADER\r\n", Fault::malformed},
  };
  for (const Hostile& h : hostile) {
    TextInput in(h.wire);
    Response r;
    const auto got = mail::imap::read_response(in, r);
    // The wire is cut to 80 bytes for the message, since some rows run to 70000.
    EXPECT_EQ(got.fault, h.fault) << shown(h.wire.substr(0, 80)) << ": " << got.what;
    EXPECT_FALSE(got.what.empty());
  }
}

// Many literals, each within the bound, still make a response too big.
TEST(ImapResponse, BoundsLinesAndLiteralsTogether) {
  // The loop makes 40 names with a literal of 1000 bytes each, 40484 bytes with the framing. That
  // lies between the two bounds tried below, 30000 and 50000, so the same wire must fail under the
  // first and pass under the second.
  std::string wire = "* 1 FETCH (";
  for (int i = 0; i < 40; ++i)
    wire.append("X").append(std::to_string(i)).append(" {1000}\r\n").append(1000, 'a');
  wire += ")\r\n";
  mail::imap::Limits limits;
  limits.response = 30000;
  TextInput in(wire);
  Response r;
  EXPECT_EQ(mail::imap::read_response(in, r, limits).fault, Fault::too_long);
  limits.response = 50000;
  // A fresh input is needed, as the failed read has already taken part of the first one.
  TextInput again(wire);
  EXPECT_TRUE(mail::imap::read_response(again, r, limits).ok());
}

// The four responses share one input, so each read must stop exactly where the next response
// begins. The literal of XUNKNOWN is the hard case: its three bytes and the line end after them
// must be consumed although no value is reported.
TEST(ImapResponse, ReadsResponsesOneAfterAnother) {
  TextInput in(
      "* 2 EXISTS\r\n* XUNKNOWN {3}\r\nabc\r\n* 1 FETCH (UID 4 BODY[] {3}\r\nxyz)\r\na1 OK "
      "done\r\n");
  std::vector<std::string> read;
  for (int i = 0; i < 4; ++i) {
    Response r;
    ASSERT_TRUE(mail::imap::read_response(in, r).ok());
    read.push_back(shown(r));
  }
  EXPECT_EQ(read, (std::vector<std::string>{"* 2 EXISTS", "* XUNKNOWN",
                                            "* 1 FETCH (UID 4 BODY[] \"xyz\")", "a1 OK 'done'"}));
  Response r;
  // With nothing left to read, the end of the input comes back as a fault and not as an empty
  // response.
  EXPECT_EQ(mail::imap::read_response(in, r).fault, Fault::ended);
}

// Bytes made as they are asked for, so that the test holds none of them.
class Endless : public Input {
 public:
  // The head holds the line that announces the literal, body is the literal's length, and the tail
  // holds what follows it.
  Endless(std::string head, std::uint64_t body, std::string tail)
      : head_(std::move(head)), body_(body), tail_(std::move(tail)) {}
  // The first call is served from the head and later ones from the tail. Each line is erased with
  // its CRLF once handed out, so the next call finds the following one; when no CRLF is left, or
  // the line is over the limit, the input counts as closed.
  Got line(std::string& out, std::size_t limit) override {
    std::string& from = served_head_ ? tail_ : head_;
    served_head_ = true;
    const std::size_t lf = from.find("\r\n");
    if (lf == std::string::npos || lf > limit) return Got::closed;
    out = from.substr(0, lf);
    from.erase(0, lf + 2);
    return Got::ok;
  }
  Got bytes(std::uint64_t count, mail::ByteSink& to) override {
    // Only a literal of the announced body's length can be served; one of another length finds the
    // connection closed.
    if (count != body_) return Got::closed;
    // One block of 64 KiB is handed out again and again, so a body of 3 GiB takes 49152 writes and
    // no more memory than this.
    const std::string piece(65536, 'm');
    while (count > 0) {
      // The minimum is taken in 64 bits before the cast, so the result is at most 65536 and fits
      // size_t on any platform with 32 bits or more.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, piece.size()));
      // A refusal by the sink ends in the same Got::closed as a lost connection, so the reader
      // cannot tell the two apart by this result alone.
      if (!to.write(std::string_view(piece).substr(0, n))) return Got::closed;
      count -= n;
    }
    return Got::ok;
  }

 private:
  std::string head_;
  std::uint64_t body_;
  std::string tail_;
  bool served_head_ = false;
};

// A sink that keeps sums instead of bytes: the total shows that a body arrived whole, the largest
// write that it came in pieces.
class Counting : public mail::ByteSink {
 public:
  bool write(std::string_view bytes) override {
    total += bytes.size();
    largest = std::max(largest, bytes.size());
    // The piece is counted before the decision, so total includes the one refused. With a bound of
    // 300000 and pieces of 65536, four pass (262144) and the fifth (327680) is refused.
    return total <= refuse_after;
  }
  std::uint64_t total = 0;
  std::size_t largest = 0;
  std::uint64_t refuse_after = UINT64_MAX;
};

// Sends literals under the key BODY[] to the sink and answers nullptr for others, which leaves
// them in memory. It refers to the sink without owning it, so the sink must outlive the route.
class BodyRoute : public mail::imap::LiteralRoute {
 public:
  explicit BodyRoute(mail::ByteSink& sink) : sink_(sink) {}
  mail::ByteSink* sink_for(const Response& so_far, std::string_view key,
                           std::uint64_t size) override {
    // Each question is noted together with the name and number read so far, which lets a test
    // check that both are already filled in when the route is asked.
    asked.push_back(std::string(key) + " " + std::to_string(size) + " of " + so_far.name + " " +
                    std::to_string(so_far.number.value_or(0)));
    return key == "BODY[]" ? &sink_ : nullptr;
  }
  std::vector<std::string> asked;

 private:
  mail::ByteSink& sink_;
};

TEST(ImapResponse, HandsABodyOnInPiecesWithoutHoldingIt) {
  const std::uint64_t size = 3ull << 30;  // far over the response's bound
  Endless in("* 9 FETCH (UID 31 BODY[] {" + std::to_string(size) + "}\r\n", size,
             " FLAGS (x) X {2}\r\n");
  Counting sink;
  BodyRoute route(sink);
  Response r;
  // The small literal after the body stays in memory and is then cut short.
  const auto got = mail::imap::read_response(in, r, {}, &route);
  // The fault comes from the tail: X {2} asks Endless for 2 bytes, which is not the body's length,
  // and gets Got::closed. By then the whole body has gone to the sink, as the total below shows.
  EXPECT_EQ(got.fault, Fault::ended);
  EXPECT_EQ(sink.total, size);
  EXPECT_LE(sink.largest, 65536u);
  EXPECT_EQ(route.asked,
            (std::vector<std::string>{"BODY[] 3221225472 of FETCH 9", "X 2 of FETCH 9"}));
}

TEST(ImapResponse, ReportsABodyItsSinkRefused) {
  Endless in("* 9 FETCH (UID 31 BODY[] {1000000}\r\n", 1000000, ")\r\n");
  Counting sink;
  sink.refuse_after = 300000;
  BodyRoute route(sink);
  Response r;
  // The input reports closed here too, yet the fault must be sink and not ended, so that a caller
  // can tell its own refusal from a lost connection.
  EXPECT_EQ(mail::imap::read_response(in, r, {}, &route).fault, Fault::sink);
}

TEST(ImapResponse, NamesAStreamedBodyBySize) {
  Endless in("* 9 FETCH (UID 31 BODY[] {70000}\r\n", 70000, ")\r\n");
  Counting sink;
  BodyRoute route(sink);
  Response r;
  ASSERT_TRUE(mail::imap::read_response(in, r, {}, &route).ok());
  EXPECT_EQ(shown(r), "* 9 FETCH (UID 31 BODY[] <70000 bytes>)");
  // An ASSERT, because the next line indexes into values. The parenthesised list is the single
  // value; the 9 before FETCH is in r.number.
  ASSERT_EQ(r.values.size(), 1u);
  // The list's items are UID, 31, BODY[] and the streamed literal, so index 1 is the UID's number.
  EXPECT_EQ(r.values[0].items[1].number(), 31u);
}

}  // namespace
