// imap.h -- the client's side of an IMAP4rev1 conversation: greeting,
// capabilities, STARTTLS, LOGIN or AUTHENTICATE PLAIN, the folder list, and
// a folder's messages by UID: listed, fetched whole (each body handed to a
// body sink as it comes), marked deleted and expunged.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mail/protocols/imap_response.h"

namespace mail::imap {

// How a command ended.
struct Status {
  enum class Is {
    ok,
    no,      // the server refused (NO)
    bad,     // the server did not understand (BAD)
    bye,     // the server ended the session (BYE)
    broken,  // the conversation broke off or made no sense
    local,   // something here failed (a body sink)
  };
  Is is = Is::ok;
  std::string text;  // the server's words, or what went wrong

  bool ok() const { return is == Is::ok; }
};

struct Mailbox {
  std::uint64_t exists = 0;
  std::uint32_t uidvalidity = 0;  // 0 when the server gave none
  std::uint32_t uidnext = 0;      // 0 when the server gave none
  bool read_only = false;
};

// The messages of the selected folder as the listing gives them, in four
// bytes each: a folder may hold millions.
struct Listing {
  std::vector<std::uint32_t> uids;  // ascending, each once
  std::vector<std::uint32_t>
      deleted;  // those marked \Deleted (by this or another client), ascending
  // Those whose RFC822.SIZE is more than the listing was asked to tell,
  // with that size, ascending by UID: few, or none.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> large;
  bool holds(std::uint32_t uid) const;
  bool marked_deleted(std::uint32_t uid) const;
};

struct ListedFolder {
  std::string wire;  // the name as the server spells it (modified UTF-7)
  std::vector<std::string> flags;
  bool selectable = true;  // not \Noselect or \NonExistent
  char delimiter = 0;      // of the server's hierarchy; 0 for none (NIL)
};

// Where fetched bodies go. For each FETCH response that carries a body:
// begin, then keep or drop once the response is read whole.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // A body of `size` bytes is coming: the sink for its bytes, or nullptr
  // (with `error`) when there is nowhere to put it.
  virtual ByteSink* begin(std::uint64_t size, std::string& error) = 0;
  // The body came whole, as the message `uid`: keep it. False with `error`
  // when keeping failed.
  virtual bool keep(std::uint32_t uid, std::string& error) = 0;
  // The body is not wanted or did not come whole: throw away what began.
  virtual void drop() = 0;
  // Why the last sink refused bytes, for the user.
  virtual std::string why() const = 0;
  // The most bytes one body may hold: a longer one is refused unread.
  virtual std::uint64_t most() const { return std::numeric_limits<std::uint64_t>::max(); }
};

class Client {
 public:
  // `send` takes the client's bytes whole, or refuses them when the
  // connection took less; `in` is the server's side.
  Client(ByteSink& send, Input& in);

  // The server's first words: OK (log in next) or PREAUTH (already in).
  Status greeting(bool& preauthenticated);
  Status capability();
  // Whether the last capabilities hold `name` ("STARTTLS", "AUTH=PLAIN"),
  // ignoring case.
  bool has(std::string_view name) const;
  // How often the server has told its capabilities, so that a caller sees
  // whether a command's reply did.
  unsigned capability_updates() const { return capability_updates_; }
  // STARTTLS: on OK the caller puts TLS under the conversation, then asks
  // for the capabilities again, as those from before count no more.
  Status starttls();
  // AUTHENTICATE PLAIN when the server offers it, else LOGIN (unless it
  // says LOGINDISABLED). The secret is never part of a status's text.
  Status log_in(const std::string& user, const std::string& password);
  // Every folder (LIST), or the subscribed ones (LSUB).
  Status list_folders(std::vector<ListedFolder>& out, bool subscribed = false);
  // SELECT, or EXAMINE when `read_only`.
  Status select(const std::string& folder_wire, bool read_only, Mailbox& out);
  // Every message of the selected folder, by UID; `expected` is how many
  // the folder said it holds (EXISTS), room made for them at once. With a
  // `larger_than`, the sizes are asked for too, and those larger kept.
  Status list_messages(Listing& out, std::uint64_t expected = 0,
                       std::uint64_t larger_than = std::numeric_limits<std::uint64_t>::max());
  // Fetches the bodies of `uids` (BODY.PEEK[], so nothing is marked \Seen)
  // into `to`; `kept` gets the UIDs kept, in the order they came. A server
  // that sends fewer (a message expunged meanwhile) is not a failure; one
  // that sends a body twice or with a UID not asked for is a broken one
  // for the first, a dropped body for the second; a body without its UID
  // is dropped and makes the whole reply a broken one.
  Status fetch(const std::vector<std::uint32_t>& uids, BodySink& to,
               std::vector<std::uint32_t>& kept);
  // Adds \Deleted to `uids`.
  Status mark_deleted(const std::vector<std::uint32_t>& uids);
  // UID EXPUNGE of `uids` (needs UIDPLUS).
  Status expunge_uids(const std::vector<std::uint32_t>& uids);
  // The UIDs of the selected folder that carry \Deleted.
  Status deleted_uids(std::vector<std::uint32_t>& out);
  // EXPUNGE: every message marked \Deleted goes.
  Status expunge_all();
  Status logout();
  // IDLE (RFC 2177) on the selected folder, when the server offers it:
  // waits until the server tells of a new message (`changed`) or until
  // `keep_waiting` says no more (asked after each wait that passed without
  // a word), then DONE. A server without IDLE: a NO status, nothing sent.
  Status idle(const std::function<bool()>& keep_waiting, bool& changed);

  Limits limits;

 private:
  struct Part {
    std::string text;
    bool literal = false;  // sent as a literal after the server's go-ahead
  };
  using Untagged = std::function<bool(const Response&, Status&)>;
  Status run(const std::vector<Part>& parts, const Untagged& untagged = nullptr,
             LiteralRoute* route = nullptr);
  Status run(const std::string& command, const Untagged& untagged = nullptr,
             LiteralRoute* route = nullptr) {
    return run({Part{command, false}}, untagged, route);
  }
  Status await_tagged(const std::string& tag, const Untagged& untagged, LiteralRoute* route,
                      bool* go_ahead);
  void take_capabilities(std::string_view words);
  std::string new_tag();  // "t1", "t2", ...

  ByteSink& send_;
  Input& in_;
  unsigned next_tag_ = 0;
  std::set<std::string> capabilities_;
  unsigned capability_updates_ = 0;
};

// UIDs as an IMAP set, ascending runs joined: "1:3,7,9:10". `uids` sorted.
std::string uid_set(const std::vector<std::uint32_t>& uids);

// `uids` cut into groups whose sets stay short enough for one command line.
std::vector<std::vector<std::uint32_t>> uid_batches(const std::vector<std::uint32_t>& uids,
                                                    std::size_t most_each);

}  // namespace mail::imap
