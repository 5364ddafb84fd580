// pop3_fetch.cpp -- the POP3 session of tegamix fetch: connect, encrypt, log
// in, list, then each message fetched, stored, printed and deleted.
#include "mail/fetch/pop3_fetch.h"

#include <algorithm>
#include <memory>
#include <set>

#include "mail/core/saturating.h"
#include "mail/fetch/message_sink.h"
#include "mail/text/printable.h"
#include "mail/protocols/pop3.h"

namespace mail {
namespace {

// A message may come at most twice as large as the size the server listed
// and this much more (CR LF counted against LF, or an estimate), and has the
// reply's own time and the time allowed for that size.
constexpr std::uint64_t size_slack = 64 << 10;

std::string size_text(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

class Session {
 public:
  Session(const Pop3Account& account, const FetchOptions& options, FetchContext& context)
      : account_(account),
        options_(options),
        c_(context),
        tell_(context.diagnostics),
        patience_(account.server.patience),
        storing_(static_cast<bool>(context.open_store)) {}

  Outcome run();

 private:
  Outcome secure();
  Outcome count();
  Outcome read_listing();
  Outcome open_store();
  Outcome fetch_all();
  Outcome fetch_one(std::uint32_t number, const pop3::Entry& e, bool& fetched);
  Outcome finish(Outcome result);
  Outcome unsafe(const std::string& why) {
    tell_.error(connection_.peer, why);
    return Outcome::no_connection;
  }
  // A stored message is marked for deletion once its batch is durable: the
  // marks wait for the store's sync, which they then share.
  Outcome dele(std::uint32_t number) {
    if (!store_) return send_dele(number);
    to_delete_.push_back(number);
    return to_delete_.size() < dele_batch ? Outcome::done : send_deletions();
  }
  Outcome send_deletions() {
    if (to_delete_.empty()) return Outcome::done;
    std::string error;
    if (!store_->sync(error)) {
      tell_.error({}, error);
      to_delete_.clear();
      return Outcome::local_error;
    }
    for (const std::uint32_t n : to_delete_)
      if (const Outcome d = send_dele(n); d != Outcome::done) return d;
    to_delete_.clear();
    return Outcome::done;
  }
  Outcome send_dele(std::uint32_t number) {
    const Outcome d = client_->remove(number);
    if (d == Outcome::done) ++deleted_;
    return d;
  }
  static constexpr std::size_t dele_batch = 64;
  std::vector<std::uint32_t> to_delete_;

  const Pop3Account& account_;
  const FetchOptions& options_;
  FetchContext& c_;
  Diagnostics& tell_;
  Patience patience_;
  bool storing_;
  SecureConnection connection_;
  std::unique_ptr<pop3::Client> client_;
  pop3::Capabilities caps_;
  std::uint64_t count_ = pop3::most_messages;
  pop3::Listing list_;
  bool uidl_ = true;
  std::unique_ptr<MessageStore> store_;
  bool recording_ = false;
  std::size_t deleted_ = 0;
  std::uint64_t total_ = 0;  // bytes fetched
  bool output_failed_ = false;
};

// The connection, the greeting, and the upgrade to TLS (STLS) as the
// settings ask; the server's capabilities as they stand over the final
// stream. Ends the session before the login when credentials may not go.
Outcome Session::secure() {
  const ServerSettings& server = account_.server;
  std::string error;
  if (!c_.connector.open(server, connection_, error)) {
    tell_.error(server.host + " port " + std::to_string(server.port), error);
    return Outcome::no_connection;
  }
  client_ = std::make_unique<pop3::Client>(*connection_.transport, patience_, tell_);
  if (const Outcome st = client_->greeting(); st != Outcome::done) return st;
  caps_ = client_->capabilities();
  if (!connection_.encrypted && server.security != Security::tls) {
    if (caps_.has("STLS") || (caps_.lines.empty() && server.security == Security::starttls)) {
      if (const Outcome st = client_->stls(); st != Outcome::done) return st;
      if (!c_.connector.upgrade(connection_, client_->reader(), server, error))
        return unsafe(error);
    } else if (server.security == Security::starttls) {
      return unsafe("the server offers no STLS, which --starttls requires");
    }
  }
  if (client_->reader().pending() > 0 && !connection_.encrypted)
    return unsafe("the server sent more than it was asked for");
  // The stream may have changed under the client: a new one reads it.
  client_ = std::make_unique<pop3::Client>(*connection_.transport, patience_, tell_);
  // What was offered in the clear counts for nothing now.
  if (connection_.encrypted && server.security != Security::tls) caps_ = client_->capabilities();
  if (!credentials_allowed(connection_, server, error)) return unsafe(error);
  return Outcome::done;
}

// How many messages there are bounds what the listings may hold.
Outcome Session::count() {
  bool counted = false;
  if (const Outcome st = client_->stat(count_, counted); st != Outcome::done) return st;
  // A server that gives no count is held to the most there may be.
  if (!counted) count_ = pop3::most_messages;
  if (count_ > pop3::most_messages) {
    tell_.error("STAT", "the server counts " + std::to_string(count_) +
                            " messages, more than the " + std::to_string(pop3::most_messages) +
                            " tegamix fetch takes from one mailbox");
    return Outcome::broken;
  }
  if (counted) list_.entries.resize(static_cast<std::size_t>(count_));
  return Outcome::done;
}

// The UIDs, when the server keeps them (what was stored before is known),
// and the sizes.
Outcome Session::read_listing() {
  Outcome st = client_->uidl(count_, list_);
  if (st == Outcome::refused) {
    uidl_ = false;
    if (storing_)
      tell_.warning({}, std::string("the server keeps no UIDs (it refused UIDL): messages fetched "
                                    "before are fetched again") +
                            (options_.remove ? " if a run stops before deleting them" : ""));
  } else if (st != Outcome::done) {
    return st;
  }
  // Two messages under one UID would make one of them pass for stored.
  std::uint32_t first = 0, second = 0;
  if (uidl_ && list_.shared_uid(first, second)) {
    tell_.warning("UIDL",
                  "messages " + std::to_string(first) + " and " + std::to_string(second) +
                      " have the same UID " + std::string(list_.uid(list_.entries[second - 1])) +
                      ": the UIDs are not used, and messages fetched before are fetched again");
    uidl_ = false;
  }
  return client_->list(count_, list_);
}

Outcome Session::open_store() {
  if (!storing_) return Outcome::done;
  recording_ = uidl_;
  const std::string key = "pop3 " + account_.user + "@" + account_.server.host + ":" +
                          std::to_string(account_.server.port);
  std::string error;
  store_ = c_.open_store(recording_ ? key : std::string(), error);
  if (!store_) {
    tell_.error({}, error);
    return Outcome::local_error;
  }
  return Outcome::done;
}

// One message: left on the server when too large, else fetched, stored,
// printed and deleted as asked (`fetched` then). `not_deleted` stands for
// "stop, printing failed".
Outcome Session::fetch_one(std::uint32_t number, const pop3::Entry& e, bool& fetched) {
  const std::string about = "message " + std::to_string(number);
  const std::string uid(list_.uid(e));
  if (recording_ && !options_.all && store_->has(uid)) {
    // Stored by an earlier run that ended before deleting it.
    return options_.remove ? dele(number) : Outcome::done;
  }
  const std::uint64_t largest = largest_message(options_.max_size);
  if (e.size > largest) {
    tell_.warning({}, about + " is " + size_text(e.size) + ", " + larger_than(options_.max_size) +
                          ": left on the server");
    return Outcome::done;
  }
  MessageSink sink(store_.get(), options_.print, c_.out, c_.report);
  std::string error;
  if (!sink.begin(e.size, error)) {
    tell_.error(about, error);
    return Outcome::local_error;
  }
  std::uint64_t most = saturating_add(saturating_mul(e.size, 2), size_slack);
  most = std::min(most, largest);
  const Clock::time_point deadline = allow_for_size(patience_.reply_deadline(), most);
  if (const Outcome st = client_->retrieve(number, e.size, most, deadline, sink);
      st != Outcome::done) {
    sink.abort();
    if (st == Outcome::local_error) tell_.error(about, sink.error());
    return st;
  }
  // A message UIDL left out is stored without a record.
  if (!sink.commit(recording_ ? uid : std::string(), error)) {
    tell_.error(about, error);
    return Outcome::local_error;
  }
  total_ += sink.bytes();
  fetched = true;
  sink.print(options_.label + " #" + std::to_string(number));
  if (!sink.shown_whole())
    tell_.warning({},
                  about + " is larger than " + std::to_string(print_limit >> 20) +
                      " MB: shown by its header only" +
                      (storing_ ? "; stored whole" : "; left on the server (--maildir stores it)"));
  // What was not printed whole stays on the server (stored ones are
  // deleted by the next run).
  if (!c_.out.ok()) return Outcome::not_deleted;
  if (options_.remove && (storing_ || sink.shown_whole())) return dele(number);
  return Outcome::done;
}

Outcome Session::fetch_all() {
  std::size_t done = 0, wanted = 0;
  for (const pop3::Entry& e : list_.entries) wanted += e.listed ? 1 : 0;
  bool shown_progress = false;
  for (std::size_t i = 0; i < list_.entries.size() && !c_.stop_asked(); ++i) {
    const pop3::Entry& e = list_.entries[i];
    if (!e.listed) continue;  // deleted in another session meanwhile
    ++done;
    bool fetched = false;
    const Outcome st = fetch_one(static_cast<std::uint32_t>(i + 1), e, fetched);
    if (st == Outcome::not_deleted) {
      output_failed_ = true;
      break;
    }
    if (st != Outcome::done) return st;
    if (!fetched) continue;
    tell_.progress(done, wanted, total_);
    shown_progress = true;
  }
  if (shown_progress) tell_.progress_end();
  return Outcome::done;
}

// The record kept to what the server still has, then QUIT: the server
// deletes what was marked only when QUIT succeeds.
Outcome Session::finish(Outcome result) {
  if (const Outcome st = send_deletions(); st != Outcome::done) return st;
  if (recording_) {
    std::set<std::string> present;
    std::size_t listed = 0;
    for (const pop3::Entry& e : list_.entries) {
      listed += e.listed ? 1 : 0;
      if (e.listed && e.uid_size) present.insert(std::string(list_.uid(e)));
    }
    // A UIDL listing that left out messages LIST gives is no whole listing:
    // it proves nothing gone.
    if (present.size() == listed) store_->keep_only(present);
    std::string error;
    if (!store_->save(error)) {
      tell_.error({}, error);
      result = Outcome::local_error;
    }
  }
  std::string reply;
  const Outcome st = client_->quit(reply);
  if (st == Outcome::refused && deleted_ > 0) {
    tell_.error("QUIT", "the server did not delete the " + std::to_string(deleted_) +
                            " messages marked: " + printable(reply));
    return result == Outcome::done ? Outcome::not_deleted : result;
  }
  if (st == Outcome::refused) tell_.warning("QUIT", "the server refused: " + printable(reply));
  if (st == Outcome::broken && deleted_ > 0 && result == Outcome::done) return Outcome::not_deleted;
  return result;
}

Outcome Session::run() {
  Outcome st;
  if ((st = secure()) != Outcome::done) return st;
  if ((st = client_->log_in(account_.user, account_.password, caps_)) != Outcome::done) return st;
  if ((st = count()) != Outcome::done || (st = read_listing()) != Outcome::done ||
      (st = open_store()) != Outcome::done)
    return st;
  if ((st = fetch_all()) != Outcome::done) return st;
  return finish(output_failed_ ? Outcome::local_error : Outcome::done);
}

}  // namespace

Outcome pop3_fetch(const Pop3Account& account, const FetchOptions& options, FetchContext& context) {
  return Session(account, options, context).run();
}

Outcome pop3_fetch(const Pop3Account& account, const FetchOptions& options, Output& out,
                   PrintReport& report, Diagnostics& diagnostics) {
  FetchContext context{network(), maildir_at(options.maildir), out, report, diagnostics};
  return pop3_fetch(account, options, context);
}

}  // namespace mail
