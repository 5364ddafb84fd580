// imap_fetch.cpp -- the IMAP session of tegamix fetch and tegamix folders:
// connect, encrypt, log in, then list or fetch.
#include "mail/fetch/imap_fetch.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "mail/protocols/imap.h"
#include "mail/text/imap_utf7.h"
#include "mail/protocols/imap_wire.h"
#include "mail/store/lf_line_ends.h"
#include "mail/net/line_reader.h"
#include "mail/store/maildir.h"
#include "mail/core/platform.h"
#include "mail/net/transport.h"
#include "mail/net/wire.h"
#include "mail/core/output.h"

namespace mail {
namespace {

using imap::Status;

constexpr std::size_t fetch_batch = 50;     // messages asked for in one UID FETCH
constexpr std::size_t flag_batch = 500;     // in one UID STORE or UID EXPUNGE

Outcome outcome_of(const Status& s) {
  switch (s.is) {
    case Status::Is::ok: return Outcome::done;
    case Status::Is::no:
    case Status::Is::bad: return Outcome::refused;
    case Status::Is::local: return Outcome::local_error;
    case Status::Is::bye:
    case Status::Is::broken: return Outcome::broken;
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
  Session(const ImapAccount& account, const std::string& label, const char* who)
      : account_(account), label_(label), who_(who),
        patience_(account.server.patience()) {}

  // Connects, encrypts as asked and logs in.
  Outcome open() {
    std::string error;
    const ServerSettings& server = account_.server;
    if (!open_connection(server, connection_, error)) {
      error_printf("%s: %s: %s\n", who_, label_.c_str(), error.c_str());
      return Outcome::no_connection;
    }
    start_reading();
    bool preauthenticated = false;
    Status s = client_->greeting(preauthenticated);
    if (!s.ok()) return report("greeting", s);
    if (preauthenticated) {
      // Logged in from the start: no STARTTLS can follow.
      if (!connection_.encrypted && server.security == Security::starttls) {
        error_printf(
                     "%s: %s: the server logs in at once (PREAUTH), before STARTTLS could be "
                     "asked for, which --starttls requires\n",
                     who_, label_.c_str());
        return Outcome::no_connection;
      }
      return Outcome::done;
    }
    if (!client_->has("IMAP4REV1") && !(s = client_->capability()).ok())
      return report("CAPABILITY", s);
    if (!connection_.encrypted &&
        (server.security == Security::starttls || client_->has("STARTTLS"))) {
      if (!client_->has("STARTTLS")) {
        error_printf("%s: %s: the server does not offer STARTTLS\n", who_,
                     label_.c_str());
        return Outcome::no_connection;
      }
      if (!(s = client_->starttls()).ok()) return report("STARTTLS", s);
      if (!upgrade_connection(connection_, *reader_, server, error)) {
        error_printf("%s: %s: STARTTLS: %s\n", who_, label_.c_str(), error.c_str());
        return Outcome::no_connection;
      }
      // What the server said before TLS counts no more.
      start_reading();
      if (!(s = client_->capability()).ok()) return report("CAPABILITY", s);
    }
    if (!credentials_allowed(connection_, server, error)) {
      error_printf("%s: %s: %s\n", who_, label_.c_str(), error.c_str());
      return Outcome::refused;
    }
    const unsigned before = client_->capability_updates();
    s = client_->log_in(account_.user, account_.password);
    if (!s.ok()) return report("login as " + printable(account_.user), s);
    // A server may offer more once logged in (UIDPLUS); most say so at once.
    if (client_->capability_updates() == before && !(s = client_->capability()).ok())
      return report("CAPABILITY", s);
    return Outcome::done;
  }

  Outcome report(const std::string& step, const Status& s) {
    const char* what = s.is == Status::Is::no    ? "the server refused"
                       : s.is == Status::Is::bad ? "the server did not understand"
                       : s.is == Status::Is::bye ? "the server ended the session"
                                                 : nullptr;
    if (what)
      error_printf("%s: %s: %s: %s: %s\n", who_, label_.c_str(), step.c_str(), what,
                   printable(s.text).c_str());
    else
      error_printf("%s: %s: %s: %s\n", who_, label_.c_str(), step.c_str(),
                   printable(s.text).c_str());
    return outcome_of(s);
  }

  imap::Client& client() { return *client_; }
  const char* who() const { return who_; }
  const std::string& label() const { return label_; }

 private:
  void start_reading() {
    client_.reset();
    input_.reset();
    reader_ = std::make_unique<LineReader>(*connection_.transport, imap::Limits{}.line);
    input_ = std::make_unique<imap::ReaderInput>(*reader_, patience_);
    Transport* t = connection_.transport.get();
    const Patience patience = patience_;
    client_ = std::make_unique<imap::Client>(
        [t, patience](std::string_view bytes) {
          return t->write_all(bytes, patience.reply_deadline()) == Transport::Result::ok;
        },
        *input_);
  }

  const ImapAccount& account_;
  std::string label_;
  const char* who_;
  Patience patience_;
  SecureConnection connection_;
  std::unique_ptr<LineReader> reader_;
  std::unique_ptr<imap::ReaderInput> input_;
  std::unique_ptr<imap::Client> client_;
};

// A message's UID in the record: with its folder's UIDVALIDITY, without
// which the number names no message.
std::string record_uid(std::uint32_t uidvalidity, std::uint32_t uid) {
  return std::to_string(uidvalidity) + ":" + std::to_string(uid);
}

// Messages larger than this are stored whole but shown by their header only.
constexpr std::size_t print_limit = 32 << 20;

// Each body, LF line ends, into the Maildir as it comes (with --maildir)
// and into the copy that is printed; once whole, committed with its UID
// recorded, then printed.
class Store : public imap::Delivery, public imap::Input::Sink {
 public:
  Store(const ImapFetchOptions& options, Maildir* box, UidRecord* record,
        std::uint32_t uidvalidity, const std::string& label, Output& out, PrintReport& report)
      : options_(options), box_(box), record_(record), uidvalidity_(uidvalidity), label_(label),
        out_(out), report_(report), lf_([this](std::string_view bytes) { return put(bytes); }) {}

  imap::Input::Sink* begin(std::uint64_t size, std::string& error) override {
    drop();
    shown_.clear();
    shown_whole_ = true;
    bytes_ = 0;
    // One block for the copy that is printed: grown step by step, the freed
    // steps would stay with the process.
    shown_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(print_limit, size + 4096)));
    lf_ = LfLineEnds([this](std::string_view bytes) { return put(bytes); });
    if (box_) {
      if (!box_->begin(delivery_, error)) return nullptr;
      began_ = true;
    }
    return this;
  }
  bool write(std::string_view bytes) override { return lf_.write(bytes); }
  bool keep(std::uint32_t uid, std::string& error) override {
    if (!lf_.finish()) {
      error = why();
      return false;
    }
    if (box_) {
      began_ = false;
      if (!record_->commit(delivery_, record_uid(uidvalidity_, uid), error)) return false;
    }
    total += bytes_;
    const std::string label = label_ + " UID " + std::to_string(uid);
    print_message(shown_, label, options_.print, out_, report_);
    out_.flush();
    if (!shown_whole_)
      error_printf("%s: %s is larger than %zu MB: shown by its header only%s\n",
                   options_.print.who, label.c_str(), print_limit >> 20,
                   box_ ? "; stored whole" : " (--maildir stores it)");
    shown_.clear();
    shown_.shrink_to_fit();
    return true;
  }
  void drop() override {
    if (began_) delivery_.abort();
    began_ = false;
  }
  std::string why() const override { return error_.empty() ? "writing failed" : error_; }

  std::uint64_t total = 0;  // bytes stored or shown

 private:
  bool put(std::string_view piece) {
    if (began_ && !delivery_.write(piece, error_)) return false;
    bytes_ += piece.size();
    if (shown_whole_) {
      const std::string_view take = piece.substr(0, print_limit - shown_.size());
      shown_.append(take);
      if (take.size() < piece.size()) {
        shown_whole_ = false;
        const std::size_t end = shown_.find("\n\n");
        if (end != std::string::npos) shown_.resize(end + 1);
        shown_.shrink_to_fit();
      }
    }
    return true;
  }

  const ImapFetchOptions& options_;
  Maildir* box_;
  UidRecord* record_;
  std::uint32_t uidvalidity_;
  std::string label_;
  Output& out_;
  PrintReport& report_;
  LfLineEnds lf_;
  mail::Delivery delivery_;
  bool began_ = false;
  std::string error_;
  std::string shown_;
  bool shown_whole_ = true;
  std::uint64_t bytes_ = 0;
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
    error_printf(
                 "%s: %s: the server has no UID EXPUNGE (UIDPLUS), and %zu messages not "
                 "stored here are marked \\Deleted too, which EXPUNGE would remove with ours: "
                 "the %zu stored are left marked \\Deleted, not expunged\n",
                 s.who(), s.label().c_str(), others.size(), stored.size());
    return Outcome::done;
  }
  if (Status st = c.expunge_all(); !st.ok()) return s.report("EXPUNGE", st);
  return Outcome::done;
}

}  // namespace

Outcome imap_fetch(const ImapAccount& account, const ImapFetchOptions& options, Output& out,
                   PrintReport& report) {
  const char* who = options.print.who;
  const auto wire = imap::folder_to_wire(options.folder);
  if (!wire) {
    error_printf("%s: the folder name is not UTF-8 text\n", who);
    return Outcome::local_error;
  }
  Maildir box;
  UidRecord record;
  std::string error;
  const bool storing = !options.maildir.empty();
  std::string host = account.server.host;
  for (char& ch : host)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (storing && (!box.open(options.maildir, error) ||
                  !record.open(box, "imap " + account.user + "@" + host + " " + *wire, error))) {
    error_printf("%s: %s\n", who, error.c_str());
    return Outcome::local_error;
  }

  Session s(account, options.label, who);
  if (const Outcome o = s.open(); o != Outcome::done) return o;
  imap::Client& c = s.client();
  imap::Mailbox mailbox;
  const std::string folder = shown_folder(*wire);
  if (Status st = c.select(*wire, !options.remove, mailbox); !st.ok())
    return s.report((options.remove ? "SELECT " : "EXAMINE ") + folder, st);
  if (!options.maildir.empty() && mailbox.uidvalidity == 0) {
    error_printf(
                 "%s: %s: the server gives the folder %s no UIDVALIDITY, so what is stored "
                 "cannot be told from what is not; nothing is fetched\n",
                 who, options.label.c_str(), folder.c_str());
    return Outcome::broken;
  }
  std::vector<imap::Listed> listed;
  if (mailbox.exists > 0)
    if (Status st = c.list_messages(listed); !st.ok()) return s.report("UID FETCH (the list)", st);

  const std::uint32_t v = mailbox.uidvalidity;
  if (storing) {
    // UIDs recorded under another UIDVALIDITY name other messages, or none.
    for (const std::string& u : record.uids()) {
      const std::string old = u.substr(0, u.find(':'));
      if (old == std::to_string(v)) continue;
      error_printf(
                   "%s: %s: the folder %s has a new UIDVALIDITY (%u, was %s): the server has "
                   "numbered its messages anew, so all of them are fetched again\n",
                   who, options.label.c_str(), folder.c_str(), v, printable(old).c_str());
      break;
    }
  }
  auto stored = [&](std::uint32_t uid) { return storing && record.has(record_uid(v, uid)); };
  std::vector<std::uint32_t> wanted;
  std::size_t marked = 0;
  for (const imap::Listed& m : listed) {
    if (m.deleted && !stored(m.uid))
      ++marked;
    else if (!m.deleted && (options.all || !stored(m.uid)))
      wanted.push_back(m.uid);
  }
  if (marked)
    error_printf(
                 "%s: %s: %zu messages in %s are marked \\Deleted by another client and are "
                 "not fetched\n",
                 who, options.label.c_str(), marked, folder.c_str());

  Store store(options, storing ? &box : nullptr, &record, v, options.label + " " + folder, out,
              report);
  const bool progress = platform::stderr_is_terminal();
  std::size_t count = 0;
  for (const auto& batch : imap::uid_batches(wanted, fetch_batch)) {
    std::vector<std::uint32_t> kept;
    const Status st = c.fetch(batch, store, kept);
    if (st.is == Status::Is::local) {
      error_printf("%s: %s\n", who, st.text.c_str());
      return Outcome::local_error;
    }
    if (!st.ok() && st.is != Status::Is::no) return s.report("UID FETCH", st);
    std::vector<std::uint32_t> missing;
    std::vector<std::uint32_t> sorted_kept = kept;
    std::sort(sorted_kept.begin(), sorted_kept.end());
    std::set_difference(batch.begin(), batch.end(), sorted_kept.begin(), sorted_kept.end(),
                        std::back_inserter(missing));
    for (std::uint32_t uid : missing)
      error_printf("%s: %s: message UID %u did not come (expunged meanwhile?)%s%s\n", who,
                   options.label.c_str(), uid, st.ok() ? "" : ": ", printable(st.text).c_str());
    count += kept.size();
    if (!out.ok()) break;  // what was stored stays recorded; nothing more is fetched
    if (progress) {
      out.flush();
      error_printf("\r%s: %zu of %zu messages, %llu bytes", who, count, wanted.size(),
                   static_cast<unsigned long long>(store.total));
    }
  }
  if (progress && !wanted.empty()) std::fputs("\n", stderr);

  Outcome result = Outcome::done;
  if (storing) {
    // What is no longer on the server is forgotten, so that the record
    // does not grow without end.
    std::set<std::string> present;
    for (const imap::Listed& m : listed) present.insert(record_uid(v, m.uid));
    record.keep_only(present);
    if (!record.save(error)) {
      error_printf("%s: %s\n", who, error.c_str());
      result = Outcome::local_error;
    }
  }
  if (!out.ok()) return Outcome::local_error;  // the rest is for the next run
  if (options.remove && storing) {
    std::vector<std::uint32_t> done;
    for (const imap::Listed& m : listed)
      if (stored(m.uid)) done.push_back(m.uid);
    if (!done.empty())
      if (const Outcome o = remove_stored(s, done); o != Outcome::done) return o;
  }
  c.logout();
  return result;
}

Outcome imap_folders(const ImapAccount& account, const std::string& label, const char* who,
                     std::vector<std::string>& names) {
  Session s(account, label, who);
  if (const Outcome o = s.open(); o != Outcome::done) return o;
  std::vector<imap::Folder> folders;
  if (Status st = s.client().list_folders(folders); !st.ok()) return s.report("LIST", st);
  for (const imap::Folder& f : folders) {
    const auto utf8 = imap::folder_from_wire(f.wire);
    if (!utf8)
      error_printf("%s: %s: a folder name that is not modified UTF-7, shown as sent: %s\n",
                   who, label.c_str(), printable(f.wire).c_str());
    names.push_back(utf8 ? *utf8 : f.wire);
  }
  s.client().logout();
  return Outcome::done;
}

}  // namespace mail
