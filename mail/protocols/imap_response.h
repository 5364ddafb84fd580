// imap_response.h -- one IMAP server response read from the wire: a tagged
// status, an untagged status or data, or a continuation request. Literals
// either land in memory, within the response's bound, or are handed on in
// pieces to a sink chosen by the caller (a message body), never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/core/byte_sink.h"
#include "mail/net/transport.h"

namespace mail::imap {

// What the parser reads from: lines and counted bytes.
class Input {
 public:
  using Got = Io;
  virtual ~Input() = default;
  // One line without its line end (CRLF, or a bare LF). `closed`,
  // `timed_out` or `failed` when the connection ended before the line end;
  // `too_long` when more than `limit` bytes came before it.
  virtual Got line(std::string& out, std::size_t limit) = 0;
  // The next `count` bytes, each piece handed to `to` as it comes; not `ok`
  // when fewer came or `to` refused one.
  virtual Got bytes(std::uint64_t count, ByteSink& to) = 0;
  // Whether bytes the server sent are waiting, read but not yet taken.
  virtual bool holds_unread() const { return false; }
  // A command was sent: its replies, however many, come within its time.
  virtual void begin_command() {}
  // Why the last line or bytes ended early ("no reply in time"), or empty.
  virtual std::string why() const { return {}; }
};

struct Value {
  enum class Kind { atom, string, nil, list, streamed };
  Kind kind = Kind::atom;
  std::string text;          // an atom, or a quoted or literal string
  std::vector<Value> items;  // a parenthesised list
  std::uint64_t size = 0;    // a literal handed to a sink: its length

  bool is_atom(std::string_view upper) const;   // an atom, compared ignoring case
  std::optional<std::uint64_t> number() const;  // an atom of digits that fits
};

struct Response {
  enum class Kind { tagged, untagged, continuation };
  Kind kind = Kind::untagged;
  std::string tag;                      // a tagged response's tag
  std::optional<std::uint64_t> number;  // "* 5 EXISTS": 5
  std::string name;                     // EXISTS, FETCH, CAPABILITY...; OK, NO, BAD, BYE,
                                        // PREAUTH for a status; upper case
  std::vector<Value> values;            // a data response's values
  std::string code;                     // a status's response code, upper case: UIDVALIDITY
  std::string code_text;                // what follows the code inside its brackets
  std::string text;                     // a status's or continuation's text

  bool is_status() const;
};

// Where each literal goes. `key` is the atom before the literal in its
// list ("BODY[]" in a FETCH), `name` the response's name. Returns the sink
// for the literal's bytes, or nullptr to keep it in memory.
class LiteralRoute {
 public:
  virtual ~LiteralRoute() = default;
  virtual ByteSink* sink_for(const Response& so_far, std::string_view key, std::uint64_t size) = 0;
  // As sink_for, told also the values before the literal in its own list
  // (a FETCH response's UID and RFC822.SIZE, when they came first).
  virtual ByteSink* sink_after(const Response& so_far, const std::vector<Value>& before,
                               std::string_view key, std::uint64_t size) {
    (void)before;
    return sink_for(so_far, key, size);
  }
};

struct Limits {
  std::size_t line = 64 * 1024;        // one line, literals aside
  std::size_t response = 1024 * 1024;  // lines and literals kept in memory, together
  int depth = 16;                      // lists inside lists
};

enum class Fault {
  none,
  ended,      // the connection closed, failed or timed out inside the response
  too_long,   // a line or the response is over its bound
  malformed,  // not IMAP
  sink,       // a sink refused bytes
};

struct ReadResult {
  Fault fault = Fault::none;
  std::string what;  // for the user, when there is a fault
  bool ok() const { return fault == Fault::none; }
};

// Reads one whole response, literals and all.
ReadResult read_response(Input& in, Response& out, const Limits& limits = {},
                         LiteralRoute* route = nullptr);

}  // namespace mail::imap
