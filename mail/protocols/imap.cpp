// imap.cpp -- the IMAP commands the fetcher needs, each sent with a tag of
// its own and read up to the tagged reply, untagged data taken on the way.
#include "mail/protocols/imap.h"

#include <algorithm>
#include <map>

#include "mail/core/saturating.h"
#include "mail/mime/base64_lines.h"
#include "mail/net/credentials.h"
#include "mail/text/printable.h"

namespace mail::imap {
namespace {

// Runs an IMAP session from the client's side. run writes a command under a fresh tag, stopping
// for a go-ahead before each literal, and await_tagged reads responses until the one with that
// tag; untagged data goes on the way to a callback, which can end the command with its own status.
// log_in and idle also write directly where an exchange has more steps. Message bodies stream
// through BodyRoute into the caller's BodySink, and fetch then keeps or drops them. log_in and
// idle go by capabilities_, so the server must have told its capabilities before they are called.
constexpr std::size_t most_listed = 10'000'000;  // more messages than any folder holds

// Changes ASCII letters only, whatever the locale, so bytes from 0x80 up pass as they are.
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// A string argument: quoted when every byte may be, else a literal.
void add_string(std::vector<std::string>& pieces, std::vector<bool>& literal,
                std::string_view text) {
  bool quotable = true;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // A line end inside quotes would cut the command in two. One byte of this kind sends the whole
    // text as a literal.
    if (u == 0 || u == '\r' || u == '\n' || u >= 0x80) quotable = false;
  }
  if (!quotable) {
    // No escapes here, as a literal is measured by its byte count. The flag at the same index
    // tells run to wait before sending it, so the two vectors must grow together.
    pieces.emplace_back(text);
    literal.push_back(true);
    return;
  }
  std::string q = "\"";
  for (char c : text) {
    // The text a"b goes out as "a\"b".
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  q += '"';
  pieces.push_back(std::move(q));
  literal.push_back(false);
}

// Takes the name in the server's own spelling and recodes nothing; only quotes and backslashes
// gain an escape.
std::string quoted_name(std::string_view wire) {
  std::string q = "\"";
  for (char c : wire) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// A UID is a nonzero 32-bit number: 4294967295 passes, 0 and 4294967296 give nullopt, as does a
// value that is no number. UIDVALIDITY and UIDNEXT have the same range, so select uses this for
// them too.
std::optional<std::uint32_t> uid_of(const Value& v) {
  const auto n = v.number();
  if (!n || *n == 0 || *n > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// The value after `key` in a FETCH response's list.
const Value* item(const Response& r, std::string_view key) {
  if (r.values.empty() || r.values[0].kind != Value::Kind::list) return nullptr;
  const std::vector<Value>& items = r.values[0].items;
  // The list reads name, value, name, value, hence the steps of two; a name left over at the end
  // has no value and is not looked at. `key` must be upper case, as is_atom raises only the
  // server's text.
  for (std::size_t i = 0; i + 1 < items.size(); i += 2)
    if (items[i].is_atom(key)) return &items[i + 1];
  return nullptr;
}

// The value after `key` among a list's items so far.
const Value* after(const std::vector<Value>& items, std::string_view key) {
  // Called while the list is still being read. With UID 7 RFC822.SIZE 900 BODY[] there are five
  // items, so i takes 0 and 2, and the key whose literal is coming stays out.
  for (std::size_t i = 0; i + 1 < items.size(); i += 2)
    if (items[i].is_atom(key)) return &items[i + 1];
  return nullptr;
}

Status broken(std::string text) { return Status{Status::Is::broken, std::move(text)}; }

// Refusing ends the read: the parser reports Fault::sink, which await_tagged turns into a local
// status.
class Refuse : public ByteSink {
 public:
  bool write(std::string_view) override { return false; }
};
// Swallows a literal so that the response around it can still be read to its end.
class Discard : public ByteSink {
 public:
  bool write(std::string_view) override { return true; }
};

// Sends each FETCH response's body to the body sink.
class BodyRoute : public LiteralRoute {
 public:
  explicit BodyRoute(BodySink& to) : to_(to) {}
  // Without the items before the literal there is no announced size to compare with, and a refusal
  // cannot name the UID.
  ByteSink* sink_for(const Response& so_far, std::string_view key, std::uint64_t size) override {
    return sink_after(so_far, {}, key, size);
  }
  ByteSink* sink_after(const Response& so_far, const std::vector<Value>& before,
                       std::string_view key, std::uint64_t size) override {
    // nullptr leaves the literal to the parser, which collects it as a string value. The key comes
    // in upper case.
    if (so_far.name != "FETCH" || key != "BODY[]") return nullptr;
    // began stays set until fetch's callback has the whole response, so a second body before then
    // belongs to the same reply. It is swallowed, not refused, so that the callback gets to report
    // it.
    if (began) {
      twice = true;
      return &discard_;
    }
    // Longer than the message may take, or than the size the server gave
    // it (twice that and 64 KiB, for line ends counted otherwise): refused
    // before a byte of it is read.
    std::uint64_t most = to_.most();
    const Value* announced = after(before, "RFC822.SIZE");
    // An announced 1000 bytes allows 2 * 1000 + 65536 = 67536. Saturating arithmetic keeps a huge
    // announced size from wrapping round to a small limit. When no size came before the body, only
    // the sink's own limit counts.
    if (const auto n = announced ? announced->number() : std::nullopt)
      most = std::min(most, saturating_add(saturating_mul(*n, 2), 64 << 10));
    if (size > most) {
      const Value* uid = after(before, "UID");
      const auto n = uid ? uid_of(*uid) : std::nullopt;
      too_large = (n ? "message UID " + std::to_string(*n) : std::string("a message")) +
                  " comes with a body of " + std::to_string(size) + " bytes, more than the " +
                  std::to_string(most) + " it may take";
      return &refuse_;
    }
    // Set before the sink is asked, so that fetch calls drop even when begin had nowhere to put
    // the body.
    began = true;
    ByteSink* sink = to_.begin(size, error);
    return sink ? sink : &refuse_;
  }
  bool began = false;
  bool twice = false;
  std::string error;
  std::string too_large;  // why a body was refused unread

 private:
  BodySink& to_;
  Refuse refuse_;
  Discard discard_;
};

}  // namespace

// Holds both by reference, so the sink and the input must outlive the client.
Client::Client(ByteSink& send, Input& in) : send_(send), in_(in) {}

void Client::take_capabilities(std::string_view words) {
  ++capability_updates_;
  // The new words replace the old set, so a capability the server no longer names is gone.
  capabilities_.clear();
  std::size_t p = 0;
  while (p < words.size()) {
    std::size_t end = words.find(' ', p);
    if (end == std::string_view::npos) end = words.size();
    // Two spaces in a row, or one at the end, make an empty word, which is left out. The words
    // await_tagged joins do end in a space.
    if (end > p) capabilities_.insert(upper(words.substr(p, end - p)));
    p = end + 1;
  }
}

bool Client::has(std::string_view name) const { return capabilities_.count(upper(name)) > 0; }

// Reads until the tagged reply and turns it into a status. With `go_ahead`, a continuation ends
// the wait early with an ok status and the flag set, so callers must look at both: ok without the
// flag means the command ended before its next part was sent. When the callback returns false, its
// status is the result and the tagged reply is still unread.
Status Client::await_tagged(const std::string& tag, const Untagged& untagged, LiteralRoute* route,
                            bool* go_ahead) {
  std::string bye;
  for (;;) {
    Response r;
    const ReadResult got = read_response(in_, r, limits, route);
    if (!got.ok()) {
      if (got.fault == Fault::sink) return Status{Status::Is::local, got.what};
      // After a BYE a closed connection is the expected end, so the server's words are given
      // instead of the break. A BYE followed by the tagged OK still ends in that OK.
      if (!bye.empty() && got.fault == Fault::ended) return Status{Status::Is::bye, bye};
      return broken(got.what);
    }
    if (r.kind == Response::Kind::continuation) {
      if (go_ahead) {
        *go_ahead = true;
        return Status{};
      }
      return broken("a request to go on that nothing asked for");
    }
    // Capabilities come either as a code in a status, tagged or not, or as an untagged line of
    // their own; both are taken before the callback or the caller goes on.
    if (r.code == "CAPABILITY") take_capabilities(r.code_text);
    if (r.kind == Response::Kind::untagged) {
      if (r.name == "CAPABILITY") {
        std::string words;
        for (const Value& v : r.values)
          if (v.kind == Value::Kind::atom) words += v.text + " ";
        take_capabilities(words);
      }
      if (r.name == "BYE") bye = r.text.empty() ? "BYE" : r.text;
      if (untagged) {
        Status s;
        if (!untagged(r, s)) return s;
      }
      continue;
    }
    // Commands do not overlap here, so another tag means the two sides are out of step.
    if (r.tag != tag) return broken("a reply to a command never sent (" + r.tag + ")");
    if (r.name == "OK") return Status{Status::Is::ok, r.text};
    // The parser lets only OK, NO and BAD through as tagged replies, so what is neither OK nor NO
    // is BAD.
    return Status{r.name == "NO" ? Status::Is::no : Status::Is::bad, r.text};
  }
}

std::string Client::new_tag() {
  std::string tag = "t";
  tag += std::to_string(++next_tag_);
  return tag;
}

// Plain parts gather in `line`. A literal part first sends what is gathered, ending in its byte
// count, and waits. A user name of 5 bytes sent as a literal makes it "t1 LOGIN {5}", the wait,
// then the 5 bytes with the rest of the line.
Status Client::run(const std::vector<Part>& parts, const Untagged& untagged, LiteralRoute* route) {
  const std::string tag = new_tag();
  in_.begin_command();
  std::string line = tag + " ";
  for (const Part& p : parts) {
    if (!p.literal) {
      line += p.text;
      continue;
    }
    // Appended piece by piece: GCC 12 sees an overlap that cannot be in
    // "{" + std::string (-Wrestrict).
    line += '{';
    line += std::to_string(p.text.size());
    line += "}\r\n";
    const bool sent = send_.write(line);
    // The line may hold a password, so it is forgotten before the result of the write is looked
    // at, on either outcome.
    forget(line);
    if (!sent) return broken("the connection broke off");
    bool go_ahead = false;
    Status s = await_tagged(tag, untagged, route, &go_ahead);
    // A NO, BAD or BYE goes back as it is, with the literal unsent. A tagged OK at this point
    // makes no sense, as the command was not complete.
    if (!s.ok() || !go_ahead) return s.ok() ? broken("no go-ahead for a literal") : s;
    // The literal's bytes open the next stretch; the parts behind it, or the closing line end,
    // follow them directly.
    line = p.text;
  }
  line += "\r\n";
  const bool sent = send_.write(line);
  forget(line);
  if (!sent) return broken("the connection broke off");
  return await_tagged(tag, untagged, route, nullptr);
}

// The greeting belongs to no command and has no tag to wait for, so one response is read here
// directly. Call it before the first command. `preauthenticated` is written only once a status
// line has come.
Status Client::greeting(bool& preauthenticated) {
  Response r;
  const ReadResult got = read_response(in_, r, limits);
  if (!got.ok()) return broken(got.what);
  if (r.kind != Response::Kind::untagged || !r.is_status() || r.number) {
    // What came instead says what answered: "+OK" is a POP3 server's.
    const std::string came = r.kind == Response::Kind::continuation ? "+" + r.text
                             : r.kind == Response::Kind::tagged
                                 ? r.tag + " " + r.name + " " + r.text
                                 : "* " + r.name + " " + r.text;
    // The parser takes a line that starts with "+" as a continuation and cuts the sign off, so
    // "+OK ready" arrives as the text "OK ready".
    const bool pop3 = r.kind == Response::Kind::continuation && r.text.compare(0, 2, "OK") == 0;
    return broken("no IMAP greeting: the server said \"" + printable(came) + "\"" +
                  (pop3 ? " (a POP3 server's greeting: POP3 is on ports 110 and 995, IMAP on "
                          "143 and 993; or fetch with --pop3)"
                        : ""));
  }
  if (r.code == "CAPABILITY") take_capabilities(r.code_text);
  preauthenticated = r.name == "PREAUTH";
  if (r.name == "OK" || r.name == "PREAUTH") return Status{Status::Is::ok, r.text};
  if (r.name == "BYE") return Status{Status::Is::bye, r.text};
  // Only an untagged NO or BAD gets this far.
  return broken("no IMAP greeting (" + r.name + ")");
}

Status Client::capability() {
  // Emptied first, so that a reply without a list leaves no old capabilities standing.
  capabilities_.clear();
  return run("CAPABILITY");
}

Status Client::starttls() {
  Status s = run("STARTTLS");
  if (!s.ok()) return s;
  // Until capability is run again, has says false to every name, and log_in would go straight to
  // LOGIN.
  capabilities_.clear();
  // Bytes that came with the go-ahead would be taken as if they had come
  // encrypted.
  if (in_.holds_unread()) return broken("the server sent more after its go-ahead");
  return s;
}

Status Client::log_in(const std::string& user, const std::string& password) {
  if (has("AUTH=PLAIN")) {
    // PLAIN wants an identity to act as (left empty), the user and the password, with a NUL
    // between them: user a and password b give the four bytes NUL a NUL b.
    std::string message = std::string(1, '\0') + user + '\0' + password;
    std::string answer = base64(message);
    forget(message);
    Status s;
    // With SASL-IR the answer rides on the command line. Without it the server must first say to
    // go on, and as run waits for that only before literals, the exchange is written out below.
    if (has("SASL-IR")) {
      s = run({Part{"AUTHENTICATE PLAIN " + answer, false}});
    } else {
      const std::string tag = new_tag();
      in_.begin_command();
      bool go_ahead = false;
      if (!send_.write(tag + " AUTHENTICATE PLAIN\r\n")) {
        forget(answer);
        return broken("the connection broke off");
      }
      s = await_tagged(tag, nullptr, nullptr, &go_ahead);
      if (s.ok() && go_ahead) {
        // A bare line without a tag of its own: it continues the command already begun, so the
        // reply is awaited under that command's tag.
        std::string line = answer + "\r\n";
        const bool sent = send_.write(line);
        forget(line);
        s = sent ? await_tagged(tag, nullptr, nullptr, nullptr)
                 : broken("the connection broke off");
      } else if (s.ok()) {
        // An OK that came before the answer was sent is not taken as a login.
        s = broken("no go-ahead");
      }
    }
    forget(answer);
    return s;
  }
  // Checked before the user and password are put into any command.
  if (has("LOGINDISABLED"))
    return Status{Status::Is::no,
                  "the server takes no LOGIN on this connection (LOGINDISABLED) and offers no "
                  "AUTHENTICATE PLAIN"};
  std::vector<std::string> pieces;
  std::vector<bool> literal;
  add_string(pieces, literal, user);
  add_string(pieces, literal, password);
  // Split so that user and password can each be quoted or a literal on their own; run adds the tag
  // and the line end.
  std::vector<Part> parts{Part{"LOGIN ", false}, Part{pieces[0], literal[0]}, Part{" ", false},
                          Part{pieces[1], literal[1]}};
  Status s = run(parts);
  // The pieces were copied into the parts, so forgetting one set does not cover the other.
  for (std::string& p : pieces) forget(p);
  for (Part& p : parts) forget(p.text);
  return s;
}

Status Client::list_folders(std::vector<ListedFolder>& out, bool subscribed) {
  const char* verb = subscribed ? "LSUB" : "LIST";
  return run(std::string(verb) + " \"\" \"*\"", [&, verb](const Response& r, Status& s) {
    if (r.name != verb) return true;
    // Flags, delimiter, name. The name may also come as a literal, which arrives as a string
    // because no route is given here.
    if (r.values.size() != 3 || r.values[0].kind != Value::Kind::list ||
        (r.values[2].kind != Value::Kind::atom && r.values[2].kind != Value::Kind::string)) {
      s = broken("a folder line that is not one");
      return false;
    }
    ListedFolder f;
    f.wire = r.values[2].text;
    // A server without a hierarchy sends NIL, which is not a string, so the delimiter stays 0.
    if (r.values[1].kind == Value::Kind::string && r.values[1].text.size() == 1)
      f.delimiter = r.values[1].text[0];
    for (const Value& flag : r.values[0].items) {
      f.flags.push_back(flag.text);
      if (flag.is_atom("\\NOSELECT") || flag.is_atom("\\NONEXISTENT")) f.selectable = false;
    }
    out.push_back(std::move(f));
    // Looked at after adding: 10,000,000 folders pass, and one more ends the command.
    if (out.size() > most_listed) {
      s = broken("more folders than any server has");
      return false;
    }
    return true;
  });
}

Status Client::select(const std::string& folder_wire, bool read_only, Mailbox& out) {
  // Cleared first, so that a refused SELECT leaves nothing of an earlier folder.
  out = Mailbox{};
  const Untagged untagged = [&](const Response& r, Status&) {
    if (r.name == "EXISTS" && r.number) out.exists = *r.number;
    // Wrapped as a value so that uid_of can check it: text that is no number, or is out of range,
    // leaves 0, the same as not told.
    Value code_value;
    code_value.text = r.code_text;
    if (r.name == "OK" && (r.code == "UIDVALIDITY" || r.code == "UIDNEXT")) {
      const auto n = uid_of(code_value);
      (r.code == "UIDVALIDITY" ? out.uidvalidity : out.uidnext) = n ? *n : 0;
    }
    return true;
  };
  Status s = run((read_only ? "EXAMINE " : "SELECT ") + quoted_name(folder_wire), untagged);
  return s;
}

// A binary search, so the lists must be ascending, here and in marked_deleted; list_messages sees
// to that.
bool Listing::holds(std::uint32_t uid) const {
  return std::binary_search(uids.begin(), uids.end(), uid);
}

bool Listing::marked_deleted(std::uint32_t uid) const {
  return std::binary_search(deleted.begin(), deleted.end(), uid);
}

namespace {

// Sorted, each once.
void settle(std::vector<std::uint32_t>& v) {
  // A list already in order costs one pass and no sort. unique drops only neighbours, so the order
  // must come first: 7,3,7 becomes 3,7,7 and then 3,7.
  if (!std::is_sorted(v.begin(), v.end())) std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

Status Client::list_messages(Listing& out, std::uint64_t expected, std::uint64_t larger_than) {
  out.uids.clear();
  out.deleted.clear();
  out.large.clear();
  // The greatest number, which is the default, means no limit: sizes are then neither asked for
  // nor looked at.
  const bool sized = larger_than != std::numeric_limits<std::uint64_t>::max();
  // Room for what the folder said it holds (at most for as many as are
  // taken), made at once: grown step by step, the list would take twice its
  // size on the way. Room not filled costs address space, not memory.
  out.uids.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, most_listed)));
  Status s = run(sized ? "UID FETCH 1:* (UID FLAGS RFC822.SIZE)" : "UID FETCH 1:* (UID FLAGS)",
                 [&](const Response& r, Status& st) {
                   if (r.name != "FETCH") return true;
                   const Value* uid = item(r, "UID");
                   const Value* flags = item(r, "FLAGS");
                   if (!uid) return true;  // a change of flags the server tells unasked
                   const auto n = uid_of(*uid);
                   if (!n) {
                     st = broken("a UID that is none");
                     return false;
                   }
                   bool deleted = false;
                   if (flags && flags->kind == Value::Kind::list)
                     for (const Value& f : flags->items)
                       deleted = deleted || f.is_atom("\\DELETED");
                   // Keeps the list from growing without end. A UID told twice counts twice here,
                   // as duplicates go only after the command.
                   if (out.uids.size() >= most_listed) {
                     st = broken("more messages than any folder holds");
                     return false;
                   }
                   out.uids.push_back(*n);
                   if (deleted) out.deleted.push_back(*n);
                   if (const Value* size = sized ? item(r, "RFC822.SIZE") : nullptr) {
                     // A size that is no number, or passes what a number holds, is too large.
                     const auto bytes = size->number();
                     // With a limit of 1000, a message of 1000 bytes is left out and one of 1001
                     // is taken. A size that could not be read is stored as the greatest number.
                     if (!bytes || *bytes > larger_than) {
                       if (out.large.size() >= most_listed) {
                         st = broken("more messages than any folder holds");
                         return false;
                       }
                       out.large.emplace_back(
                           *n, bytes ? *bytes : std::numeric_limits<std::uint64_t>::max());
                     }
                   }
                   return true;
                 });
  // A UID told twice counts once; marked \Deleted when either time says so.
  settle(out.uids);
  settle(out.deleted);
  // Pairs compare by UID first. All three lists are put in order even when the command failed, so
  // what came so far can still be searched.
  std::sort(out.large.begin(), out.large.end());
  if (out.uids.size() > most_listed) return broken("more messages than any folder holds");
  return s;
}

// BodyRoute calls begin when a body's literal is announced; the callback below runs once that
// response is whole and calls keep or drop. `kept` is added to, not cleared, so several batches
// can share one list.
Status Client::fetch(const std::vector<std::uint32_t>& uids, BodySink& to,
                     std::vector<std::uint32_t>& kept) {
  const std::set<std::uint32_t> wanted(uids.begin(), uids.end());
  std::set<std::uint32_t> done;
  bool nameless = false;  // a body came without its UID
  BodyRoute route(to);
  const Untagged untagged = [&](const Response& r, Status& s) {
    if (r.name != "FETCH" || !route.began) return true;
    // Reset before the body is judged, so that after run the flag can only mean a body whose
    // response was never read whole.
    route.began = false;
    if (route.twice) {
      to.drop();
      s = broken("two bodies in one reply");
      return false;
    }
    // The UID may stand behind the body in the list, so it is looked up only now.
    const Value* uid = item(r, "UID");
    const auto n = uid ? uid_of(*uid) : std::nullopt;
    if (!n || !wanted.count(*n) || done.count(*n)) {
      to.drop();
      // Only noted, so that the bodies after this one are still read and kept.
      nameless = nameless || !n;
      return true;
    }
    std::string error;
    if (!to.keep(*n, error)) {
      s = Status{Status::Is::local, error};
      return false;
    }
    // Noted only after keep succeeded, so `kept` names no message whose storing failed.
    done.insert(*n);
    kept.push_back(*n);
    return true;
  };
  // UID and size are asked for ahead of the body, so that a server answering in this order gives
  // BodyRoute both before the literal starts.
  Status s = run("UID FETCH " + uid_set(uids) + " (UID RFC822.SIZE BODY.PEEK[])", untagged, &route);
  // A server that sends more than it said is not believed further.
  if (!route.too_large.empty()) {
    if (route.began) to.drop();
    // Takes the place of the local status that the refusal led to.
    return broken(route.too_large);
  }
  // Still set: the reply broke off after the body began. For a local failure, begin's own error
  // comes first, and the sink's why() when there is none.
  if (route.began) {
    to.drop();
    if (s.is == Status::Is::local) s.text = route.error.empty() ? to.why() : route.error;
  }
  // Which message such a body was cannot be told: it is not stored, and the
  // fetch is not complete.
  if (s.ok() && nameless) return broken("a message's body came without its UID");
  return s;
}

Status Client::mark_deleted(const std::vector<std::uint32_t>& uids) {
  // `uids` must not be empty, or the command would go out without a set; the same holds for fetch
  // and expunge_uids. SILENT asks the server not to send the changed flags back.
  return run("UID STORE " + uid_set(uids) + " +FLAGS.SILENT (\\Deleted)");
}

Status Client::expunge_uids(const std::vector<std::uint32_t>& uids) {
  // Only messages both named here and marked \Deleted go, so those another client marked stay,
  // unlike with expunge_all.
  return run("UID EXPUNGE " + uid_set(uids));
}

Status Client::deleted_uids(std::vector<std::uint32_t>& out) {
  out.clear();
  Status s = run("UID SEARCH DELETED", [&](const Response& r, Status& st) {
    if (r.name != "SEARCH") return true;
    // Numbers from several SEARCH lines add up, and a line without numbers adds none.
    for (const Value& v : r.values) {
      const auto n = uid_of(v);
      if (!n) {
        st = broken("a UID that is none");
        return false;
      }
      out.push_back(*n);
    }
    return true;
  });
  // The server may answer in any order, while uid_set joins runs only in an ascending list.
  std::sort(out.begin(), out.end());
  return s;
}

Status Client::expunge_all() { return run("EXPUNGE"); }

Status Client::logout() {
  Status s = run("LOGOUT");
  // BYE is what LOGOUT asks for, so a server that closes without the tagged reply has still done
  // its part.
  return s.is == Status::Is::bye ? Status{} : s;
}

std::string uid_set(const std::vector<std::uint32_t>& uids) {
  std::string out;
  for (std::size_t i = 0; i < uids.size();) {
    // i is the start of a run and j its last number. For 4,5,6,9 j moves from 4 to 6 and gives
    // "4:6", then 9 stands alone: "4:6,9".
    std::size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(uids[i]);
    if (j > i) {
      out += ':';
      out += std::to_string(uids[j]);
    }
    i = j + 1;
  }
  return out;
}

std::vector<std::vector<std::uint32_t>> uid_batches(const std::vector<std::uint32_t>& uids,
                                                    std::size_t most_each) {
  std::vector<std::vector<std::uint32_t>> out;
  // `most_each` must be at least 1, or i would never move on. Five UIDs in groups of two make 2, 2
  // and 1; no UIDs make no group.
  for (std::size_t i = 0; i < uids.size(); i += most_each)
    out.emplace_back(
        uids.begin() + static_cast<std::ptrdiff_t>(i),
        uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), i + most_each)));
  return out;
}

Status Client::idle(const std::function<bool()>& keep_waiting, bool& changed) {
  changed = false;
  if (!has("IDLE")) return Status{Status::Is::no, "the server offers no IDLE"};
  const std::string tag = new_tag();
  in_.begin_command();
  if (!send_.write(tag + " IDLE\r\n")) return broken("the connection broke off");
  bool go_ahead = false;
  Status s = await_tagged(tag, nullptr, nullptr, &go_ahead);
  if (!s.ok() || !go_ahead) return s.ok() ? broken("no go-ahead for IDLE") : s;
  // Line by line: a wait that passes without a word is no fault here.
  for (;;) {
    in_.begin_command();
    std::string line;
    const Io got = in_.line(line, limits.line);
    if (got == Io::timed_out) {
      if (!keep_waiting()) break;
      continue;
    }
    if (got != Io::ok) return broken("the connection broke off while idle");
    // Cuts off the star and the space, so the text starts with BYE. No DONE follows, as the
    // session is over.
    if (line.rfind("* BYE", 0) == 0) return Status{Status::Is::bye, line.substr(2)};
    // "* 23 EXISTS" ends in the seven bytes " EXISTS"; the space keeps longer words from matching.
    // Other lines, such as "* OK Still here", leave the wait going.
    if (line.rfind("* ", 0) == 0 &&
        (line.size() > 7 && (upper(line.substr(line.size() - 7)) == " EXISTS" ||
                             upper(line.substr(line.size() - 7)) == " RECENT"))) {
      changed = true;
      break;
    }
  }
  // DONE carries no tag. The server then ends IDLE with a reply under the tag it began with, which
  // must be read before another command goes out.
  if (!send_.write("DONE\r\n")) return broken("the connection broke off");
  return await_tagged(tag, nullptr, nullptr, nullptr);
}

}  // namespace mail::imap
