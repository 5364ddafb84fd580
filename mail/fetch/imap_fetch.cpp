// imap_fetch.cpp -- the IMAP session of tegamix fetch and tegamix folders:
// connect, encrypt, log in, then list or fetch.
#include "mail/fetch/imap_fetch.h"

#include <algorithm>
#include <memory>
#include <set>

#include "mail/fetch/message_sink.h"
#include "mail/net/credentials.h"
#include "mail/net/line_reader.h"
#include "mail/net/transport.h"
#include "mail/protocols/imap.h"
#include "mail/protocols/imap_wire.h"
#include "mail/store/lf_line_ends.h"
#include "mail/text/imap_utf7.h"
#include "mail/text/printable.h"

namespace mail {
namespace {

using imap::Status;

constexpr std::size_t batch_size = 50;   // messages asked for in one UID FETCH
constexpr std::size_t flag_batch = 500;  // in one UID STORE or UID EXPUNGE

Outcome outcome_of(const Status& s) {
  switch (s.is) {
    case Status::Is::ok:
      return Outcome::done;
    case Status::Is::no:
    case Status::Is::bad:
      return Outcome::refused;
    case Status::Is::local:
      return Outcome::local_error;
    case Status::Is::bye:
    case Status::Is::broken:
      return Outcome::broken;
  }
  return Outcome::broken;
}

// A folder's name for messages: its UTF-8 form when it has one.
std::string shown_folder(const std::string& wire) {
  const auto utf8 = imap::folder_from_wire(wire);
  return printable(utf8 ? *utf8 : wire);
}

// One logged-in IMAP session.
class Session {
 public:
  Session(const ImapAccount& account, const std::string& label, Connector& connector,
          Diagnostics& diagnostics)
      : account_(account),
        label_(label),
        connector_(connector),
        tell_(diagnostics),
        patience_(account.server.patience) {}

  // Connects, encrypts as asked and logs in.
  Outcome open();

  Outcome report(const std::string& step, const Status& s) {
    const char* what = s.is == Status::Is::no    ? "the server refused: "
                       : s.is == Status::Is::bad ? "the server did not understand: "
                       : s.is == Status::Is::bye ? "the server ended the session: "
                                                 : "";
    tell_.error(label_, step + ": " + what + printable(s.text));
    return outcome_of(s);
  }
  Outcome refuse(Outcome why, const std::string& words) {
    tell_.error(label_, words);
    return why;
  }

  imap::Client& client() { return *client_; }
  Diagnostics& tell() { return tell_; }
  const std::string& label() const { return label_; }

 private:
  Outcome secure(bool& preauthenticated);
  Outcome log_in();

 public:
  // The most one literal earns time for: the largest message taken.
  void allow_up_to(std::uint64_t largest) {
    largest_ = largest;
    if (input_) input_->allow_up_to(largest_);
  }

 private:
  void start_reading() {
    client_.reset();
    input_.reset();
    reader_ = std::make_unique<LineReader>(*connection_.transport, imap::Limits{}.line);
    input_ = std::make_unique<imap::ReaderInput>(*reader_, patience_);
    input_->end_phase_by(phase_end_);
    input_->allow_up_to(largest_);
    client_ = std::make_unique<imap::Client>(sender_, *input_);
  }

  // The client's bytes onto the connection's stream as it stands.
  struct Sender final : ByteSink {
    explicit Sender(Session& s) : s_(s) {}
    bool write(std::string_view bytes) override {
      return s_.connection_.transport->write_all(bytes, s_.patience_.reply_deadline()) == Io::ok;
    }
    Session& s_;
  };

  const ImapAccount& account_;
  std::string label_;
  Connector& connector_;
  Diagnostics& tell_;
  Patience patience_;
  Clock::time_point phase_end_ = Clock::time_point::max();
  std::uint64_t largest_ = imap::ReaderInput::default_largest;
  SecureConnection connection_;
  std::unique_ptr<LineReader> reader_;
  std::unique_ptr<imap::ReaderInput> input_;
  Sender sender_{*this};
  std::unique_ptr<imap::Client> client_;
};

// The connection, its greeting and the upgrade to TLS as the settings ask;
// `preauthenticated` when the server logged in at once.
Outcome Session::secure(bool& preauthenticated) {
  std::string error;
  const ServerSettings& server = account_.server;
  if (!connector_.open(server, connection_, error)) return refuse(Outcome::no_connection, error);
  start_reading();
  Status s = client_->greeting(preauthenticated);
  if (!s.ok()) return report("greeting", s);
  if (preauthenticated) {
    // Logged in from the start: no STARTTLS can follow.
    if (!connection_.encrypted && server.security == Security::starttls)
      return refuse(Outcome::no_connection,
                    "the server logs in at once (PREAUTH), before STARTTLS could be asked for, "
                    "which --starttls requires");
    return Outcome::done;
  }
  if (!client_->has("IMAP4REV1") && !(s = client_->capability()).ok())
    return report("CAPABILITY", s);
  if (connection_.encrypted || (server.security != Security::starttls && !client_->has("STARTTLS")))
    return Outcome::done;
  if (!client_->has("STARTTLS"))
    return refuse(Outcome::no_connection, "the server does not offer STARTTLS");
  if (!(s = client_->starttls()).ok()) {
    // Bytes after the go-ahead: no connection secure enough, as over POP3
    // and SMTP.
    if (s.is == Status::Is::broken && reader_->pending() > 0)
      return refuse(Outcome::no_connection,
                    "STARTTLS: " + printable(s.text) +
                        "; the session ends (it may be an attack on the connection)");
    return report("STARTTLS", s);
  }
  if (!connector_.upgrade(connection_, *reader_, server, error))
    return refuse(Outcome::no_connection, "STARTTLS: " + error);
  // What the server said before TLS counts no more.
  start_reading();
  if (!(s = client_->capability()).ok()) return report("CAPABILITY", s);
  return Outcome::done;
}

Outcome Session::open() {
  // The whole login, however many replies it takes, within one reply's time.
  phase_end_ = patience_.reply_deadline();
  const Outcome o = log_in();
  phase_end_ = Clock::time_point::max();
  if (input_) input_->end_phase_by(phase_end_);
  return o;
}

Outcome Session::log_in() {
  bool preauthenticated = false;
  if (const Outcome o = secure(preauthenticated); o != Outcome::done || preauthenticated) return o;
  std::string error;
  // None secure enough: as over POP3 and SMTP.
  if (!credentials_allowed(connection_, account_.server, error))
    return refuse(Outcome::no_connection, error);
  const unsigned before = client_->capability_updates();
  Status s = client_->log_in(account_.user, account_.password);
  if (!s.ok()) return report("login as " + printable(account_.user), s);
  // A server may offer more once logged in (UIDPLUS); most say so at once.
  if (client_->capability_updates() == before && !(s = client_->capability()).ok())
    return report("CAPABILITY", s);
  return Outcome::done;
}

// A message's UID in the record: with its folder's UIDVALIDITY, without
// which the number names no message.
std::string record_uid(std::uint32_t uidvalidity, std::uint32_t uid) {
  return std::to_string(uidvalidity) + ":" + std::to_string(uid);
}

// Each body, LF line ends, into the message sink as it comes; once whole,
// committed with its UID recorded, then printed.
class Bodies final : public imap::BodySink {
 public:
  Bodies(MessageSink& sink, std::uint32_t uidvalidity, const std::string& label, Diagnostics& tell,
         std::uint64_t most)
      : sink_(sink), uidvalidity_(uidvalidity), label_(label), tell_(tell), most_(most) {}

  std::uint64_t most() const override { return most_; }

  ByteSink* begin(std::uint64_t size, std::string& error) override {
    lf_ = std::make_unique<LfLineEnds>(sink_);
    return sink_.begin(size, error) ? lf_.get() : nullptr;
  }
  bool keep(std::uint32_t uid, std::string& error) override {
    if (!lf_->finish()) {
      error = why();
      return false;
    }
    if (!sink_.commit(record_uid(uidvalidity_, uid), error)) return false;
    const std::string label = label_ + " UID " + std::to_string(uid);
    sink_.print(label);
    if (!sink_.shown_whole())
      tell_.warning({}, label + " is larger than " + std::to_string(print_limit >> 20) +
                            " MB: shown by its header only" +
                            (sink_.storing() ? "; stored whole" : " (--maildir stores it)"));
    return true;
  }
  void drop() override { sink_.abort(); }
  std::string why() const override {
    return sink_.error().empty() ? "writing failed" : sink_.error();
  }

 private:
  MessageSink& sink_;
  std::uint32_t uidvalidity_;
  std::string label_;
  Diagnostics& tell_;
  std::uint64_t most_;
  std::unique_ptr<LfLineEnds> lf_;
};

// Marks the stored messages \Deleted and expunges them, and only them.
Outcome remove_stored(Session& s, const std::vector<std::uint32_t>& stored) {
  imap::Client& c = s.client();
  for (const auto& batch : imap::uid_batches(stored, flag_batch))
    if (Status st = c.mark_deleted(batch); !st.ok()) return s.report("UID STORE", st);
  if (c.has("UIDPLUS")) {
    for (const auto& batch : imap::uid_batches(stored, flag_batch))
      if (Status st = c.expunge_uids(batch); !st.ok()) return s.report("UID EXPUNGE", st);
    return Outcome::done;
  }
  // Without UIDPLUS only EXPUNGE is left, which takes every message marked
  // \Deleted: it is sent only when the marked ones are all ours.
  std::vector<std::uint32_t> marked;
  if (Status st = c.deleted_uids(marked); !st.ok()) return s.report("UID SEARCH DELETED", st);
  std::vector<std::uint32_t> others;
  std::set_difference(marked.begin(), marked.end(), stored.begin(), stored.end(),
                      std::back_inserter(others));
  if (!others.empty()) {
    s.tell().warning(s.label(), "the server has no UID EXPUNGE (UIDPLUS), and " +
                                    std::to_string(others.size()) +
                                    " messages not stored here are marked \\Deleted too, which "
                                    "EXPUNGE would remove with ours: the " +
                                    std::to_string(stored.size()) +
                                    " stored are left marked \\Deleted, not expunged");
    return Outcome::done;
  }
  if (Status st = c.expunge_all(); !st.ok()) return s.report("EXPUNGE", st);
  return Outcome::done;
}

// One folder fetched over a logged-in session.
class FolderFetch {
 public:
  FolderFetch(Session& s, const ImapFetchOptions& options, FetchContext& context,
              MessageStore* store, const std::string& wire)
      : s_(s),
        c_(s.client()),
        options_(options),
        context_(context),
        tell_(context.diagnostics),
        store_(store),
        wire_(wire),
        folder_(shown_folder(wire)),
        largest_(largest_message(options.max_size)) {}

  Outcome run();

 private:
  Outcome select_and_list();
  void choose();
  Outcome fetch_wanted();
  Outcome fetch_batch(const std::vector<std::uint32_t>& batch, Bodies& bodies, std::size_t& count);
  Outcome finish();
  bool stored(std::uint32_t uid) const {
    return store_ && store_->has(record_uid(mailbox_.uidvalidity, uid));
  }
  void warn(const std::string& words) { tell_.warning(options_.label, words); }

  Session& s_;
  imap::Client& c_;
  const ImapFetchOptions& options_;
  FetchContext& context_;
  Diagnostics& tell_;
  MessageStore* store_;
  std::string wire_, folder_;
  std::uint64_t largest_;  // the most one message may take
  imap::Mailbox mailbox_;
  imap::Listing listed_;
  std::vector<std::uint32_t> wanted_;
};

Outcome FolderFetch::select_and_list() {
  if (Status st = c_.select(wire_, !options_.remove, mailbox_); !st.ok())
    return s_.report((options_.remove ? "SELECT " : "EXAMINE ") + folder_, st);
  if (store_ && mailbox_.uidvalidity == 0) {
    tell_.error(options_.label, "the server gives the folder " + folder_ +
                                    " no UIDVALIDITY, so what is stored cannot be told from "
                                    "what is not; nothing is fetched");
    return Outcome::broken;
  }
  if (mailbox_.exists > 0)
    if (Status st = c_.list_messages(listed_, mailbox_.exists, largest_); !st.ok())
      return s_.report("UID FETCH (the list)", st);
  return Outcome::done;
}

// What is fetched: what is not stored yet (everything with --all), never
// what another client marked \Deleted.
void FolderFetch::choose() {
  const std::string v = std::to_string(mailbox_.uidvalidity);
  if (store_) {
    // UIDs recorded under another UIDVALIDITY name other messages, or none.
    for (const std::string& u : store_->uids()) {
      const std::string old = u.substr(0, u.find(':'));
      if (old == v) continue;
      warn("the folder " + folder_ + " has a new UIDVALIDITY (" + v + ", was " + printable(old) +
           "): the server has numbered its messages anew, so all of them are fetched again");
      break;
    }
  }
  std::size_t marked = 0;
  auto large = listed_.large.begin();
  for (const std::uint32_t uid : listed_.uids) {
    const bool deleted = listed_.marked_deleted(uid);
    while (large != listed_.large.end() && large->first < uid) ++large;
    if (deleted && !stored(uid)) {
      ++marked;
    } else if (!deleted && (options_.all || !stored(uid))) {
      if (large != listed_.large.end() && large->first == uid) {
        warn("message UID " + std::to_string(uid) + " in " + folder_ + " is " +
             std::to_string(large->second) + " bytes, " + larger_than(options_.max_size) +
             ": left on the server");
        continue;
      }
      wanted_.push_back(uid);
    }
  }
  if (marked)
    warn(std::to_string(marked) + " messages in " + folder_ +
         " are marked \\Deleted by another client and are not fetched");
}

Outcome FolderFetch::fetch_batch(const std::vector<std::uint32_t>& batch, Bodies& bodies,
                                 std::size_t& count) {
  std::vector<std::uint32_t> kept;
  const Status st = c_.fetch(batch, bodies, kept);
  if (st.is == Status::Is::local) {
    tell_.error({}, st.text);
    return Outcome::local_error;
  }
  if (!st.ok() && st.is != Status::Is::no) return s_.report("UID FETCH", st);
  std::vector<std::uint32_t> missing;
  std::vector<std::uint32_t> sorted_kept = kept;
  std::sort(sorted_kept.begin(), sorted_kept.end());
  std::set_difference(batch.begin(), batch.end(), sorted_kept.begin(), sorted_kept.end(),
                      std::back_inserter(missing));
  for (std::uint32_t uid : missing)
    warn("message UID " + std::to_string(uid) + " did not come (expunged meanwhile?)" +
         (st.ok() ? std::string() : ": " + printable(st.text)));
  count += kept.size();
  return Outcome::done;
}

Outcome FolderFetch::fetch_wanted() {
  MessageSink sink(store_, options_.print, context_.out, context_.report);
  Bodies bodies(sink, mailbox_.uidvalidity, options_.label + " " + folder_, tell_, largest_);
  s_.allow_up_to(largest_);
  std::size_t count = 0;
  for (const auto& batch : imap::uid_batches(wanted_, batch_size)) {
    if (const Outcome o = fetch_batch(batch, bodies, count); o != Outcome::done) return o;
    if (!context_.out.ok()) break;     // what was stored stays recorded; nothing more is fetched
    if (context_.stop_asked()) break;  // between two batches: nothing is cut short
    tell_.progress(count, wanted_.size(), sink.total());
  }
  if (!wanted_.empty()) tell_.progress_end();
  return Outcome::done;
}

// The record kept to what the server still has; the stored messages
// removed when asked; LOGOUT.
Outcome FolderFetch::finish() {
  Outcome result = Outcome::done;
  if (store_) {
    // What is no longer on the server is forgotten, so that the record
    // does not grow without end.
    std::set<std::string> present;
    for (const std::uint32_t uid : listed_.uids)
      present.insert(record_uid(mailbox_.uidvalidity, uid));
    store_->keep_only(present);
    std::string error;
    if (!store_->save(error)) {
      tell_.error({}, error);
      result = Outcome::local_error;
    }
  }
  if (!context_.out.ok()) return Outcome::local_error;  // the rest is for the next run
  if (options_.remove && store_) {
    std::vector<std::uint32_t> done;
    for (const std::uint32_t uid : listed_.uids)
      if (stored(uid)) done.push_back(uid);
    if (!done.empty())
      if (const Outcome o = remove_stored(s_, done); o != Outcome::done) return o;
  }
  c_.logout();
  return result;
}

Outcome FolderFetch::run() {
  if (const Outcome o = select_and_list(); o != Outcome::done) return o;
  choose();
  if (const Outcome o = fetch_wanted(); o != Outcome::done) return o;
  return finish();
}

}  // namespace

Outcome imap_fetch(const ImapAccount& account, const ImapFetchOptions& options,
                   FetchContext& context) {
  const auto wire = imap::folder_to_wire(options.folder);
  if (!wire) {
    context.diagnostics.error({}, "the folder name is not UTF-8 text");
    return Outcome::local_error;
  }
  std::unique_ptr<MessageStore> store;
  if (context.open_store) {
    std::string error;
    // The server named exactly, port and all: what is stored from one
    // server is no proof for another on the same host.
    store = context.open_store(
        mailbox_key("imap", account.user, account.server.host, account.server.port, *wire), error);
    if (!store) {
      context.diagnostics.error({}, error);
      return Outcome::local_error;
    }
  }
  Session s(account, options.label, context.connector, context.diagnostics);
  if (const Outcome o = s.open(); o != Outcome::done) return o;
  return FolderFetch(s, options, context, store.get(), *wire).run();
}

Outcome imap_fetch(const ImapAccount& account, const ImapFetchOptions& options, Output& out,
                   PrintReport& report, Diagnostics& diagnostics) {
  FetchContext context{network(), maildir_at(options.maildir), out, report, diagnostics};
  return imap_fetch(account, options, context);
}

Outcome imap_folders(const ImapAccount& account, const std::string& label, Diagnostics& diagnostics,
                     std::vector<std::string>& names, Connector& connector) {
  Session s(account, label, connector, diagnostics);
  if (const Outcome o = s.open(); o != Outcome::done) return o;
  std::vector<imap::ListedFolder> folders;
  if (Status st = s.client().list_folders(folders); !st.ok()) return s.report("LIST", st);
  for (const imap::ListedFolder& f : folders) {
    const auto utf8 = imap::folder_from_wire(f.wire);
    if (!utf8)
      diagnostics.warning(
          label, "a folder name that is not modified UTF-7, shown as sent: " + printable(f.wire));
    names.push_back(utf8 ? *utf8 : f.wire);
  }
  s.client().logout();
  return Outcome::done;
}

Outcome imap_folder_list(const ImapAccount& account, const std::string& label,
                         Diagnostics& diagnostics, std::vector<FolderName>& out,
                         Connector& connector) {
  Session s(account, label, connector, diagnostics);
  if (const Outcome o = s.open(); o != Outcome::done) return o;
  std::vector<imap::ListedFolder> all, subscribed;
  if (Status st = s.client().list_folders(all); !st.ok()) return s.report("LIST", st);
  if (Status st = s.client().list_folders(subscribed, true); !st.ok()) return s.report("LSUB", st);
  std::set<std::string> marked;
  for (const imap::ListedFolder& f : subscribed) marked.insert(f.wire);
  for (const imap::ListedFolder& f : all) {
    const auto utf8 = imap::folder_from_wire(f.wire);
    if (!utf8) {
      diagnostics.warning(
          label, "a folder name that is not modified UTF-7 is left alone: " + printable(f.wire));
      continue;
    }
    out.push_back({*utf8, f.delimiter, marked.count(f.wire) > 0, f.selectable});
  }
  s.client().logout();
  return Outcome::done;
}

Outcome imap_watch(const ImapAccount& account, const ImapFetchOptions& options,
                   const FolderWatching& calls, Diagnostics& diagnostics, bool& offered,
                   Connector& connector) {
  offered = false;
  const auto wire = imap::folder_to_wire(options.folder);
  if (!wire) {
    diagnostics.error({}, "the folder name is not UTF-8 text");
    return Outcome::local_error;
  }
  ImapAccount quick = account;
  quick.server.patience.wait =
      std::min<std::chrono::milliseconds>(quick.server.patience.wait, std::chrono::seconds(1));
  // The login's replies keep their own time; only the waits are short.
  quick.server.patience.reply = account.server.patience.reply;
  Session s(quick, options.label, connector, diagnostics);
  const Outcome opened = s.open();
  forget(quick.password);
  if (opened != Outcome::done) return opened;
  imap::Mailbox mailbox;
  if (Status st = s.client().select(*wire, true, mailbox); !st.ok())
    return s.report("EXAMINE " + shown_folder(*wire), st);
  if (!s.client().has("IDLE")) {
    s.client().logout();
    return Outcome::done;
  }
  offered = true;
  // Servers may end an IDLE after 30 minutes (RFC 2177 asks for 29).
  constexpr auto longest = std::chrono::minutes(28);
  bool going = !calls.selected || calls.selected();
  while (going) {
    const auto again = Clock::now() + longest;
    bool changed = false;
    const Status st = s.client().idle(
        [&] { return (!calls.keep_waiting || calls.keep_waiting()) && Clock::now() < again; },
        changed);
    if (!st.ok()) return s.report("IDLE on " + shown_folder(*wire), st);
    if (changed)
      going = !calls.changed || calls.changed();
    else
      going = Clock::now() >= again && (!calls.keep_waiting || calls.keep_waiting());
  }
  s.client().logout();
  return Outcome::done;
}

}  // namespace mail
