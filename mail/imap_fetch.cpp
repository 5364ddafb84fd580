// imap_fetch.cpp -- the IMAP session of tegamix fetch and tegamix folders:
// connect, encrypt, log in, then list or fetch.
#include "mail/imap_fetch.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "mail/imap.h"
#include "mail/imap_record.h"
#include "mail/imap_utf7.h"
#include "mail/imap_wire.h"
#include "mail/lf_line_ends.h"
#include "mail/line_reader.h"
#include "mail/maildir.h"
#include "mail/maildir_message.h"
#include "mail/platform.h"
#include "mail/transport.h"
#include "mail/wire.h"

namespace mail {
namespace {

using imap::Status;

constexpr std::size_t fetch_batch = 50;     // messages asked for in one UID FETCH
constexpr std::size_t flag_batch = 500;     // in one UID STORE or UID EXPUNGE
// The printer holds a message whole, and some times its size besides
// (`tegamix decode` does the same): a larger one is stored, not printed.
constexpr std::uint64_t most_printed = 64ull << 20;

// A NO and a BAD both count as a refusal; a BYE and a broken conversation both end as broken. The
// return after the switch serves a value that is none of the enumerators.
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
      std::fprintf(stderr, "%s: %s: %s\n", who_, label_.c_str(), error.c_str());
      return Outcome::no_connection;
    }
    start_reading();
    bool preauthenticated = false;
    Status s = client_->greeting(preauthenticated);
    if (!s.ok()) return report("greeting", s);
    if (preauthenticated) return Outcome::done;
    if (!client_->has("IMAP4REV1") && !(s = client_->capability()).ok())
      return report("CAPABILITY", s);
    // An offered STARTTLS is taken even when the settings did not ask for it. When they did ask
    // and it is not offered, the session ends here instead of going on unencrypted.
    if (!connection_.encrypted &&
        (server.security == Security::starttls || client_->has("STARTTLS"))) {
      if (!client_->has("STARTTLS")) {
        std::fprintf(stderr, "%s: %s: the server does not offer STARTTLS\n", who_,
                     label_.c_str());
        return Outcome::no_connection;
      }
      if (!(s = client_->starttls()).ok()) return report("STARTTLS", s);
      if (!upgrade_connection(connection_, *reader_, server, error)) {
        std::fprintf(stderr, "%s: %s: STARTTLS: %s\n", who_, label_.c_str(), error.c_str());
        return Outcome::no_connection;
      }
      // What the server said before TLS counts no more.
      start_reading();
      // The new client has heard no capabilities yet, and a list given before encryption must not
      // be relied on, so this CAPABILITY is unconditional.
      if (!(s = client_->capability()).ok()) return report("CAPABILITY", s);
    }
    // Must stay ahead of log_in(): it is the last check before the password goes out.
    if (!credentials_allowed(connection_, server, error)) {
      std::fprintf(stderr, "%s: %s: %s\n", who_, label_.c_str(), error.c_str());
      return Outcome::refused;
    }
    s = client_->log_in(account_.user, account_.password);
    if (!s.ok()) return report("login as " + printable(account_.user), s);
    if (!client_->has("IMAP4REV1") && !(s = client_->capability()).ok())
      return report("CAPABILITY", s);
    return Outcome::done;
  }

  // Prints one line for the failed step and returns the matching Outcome, so that a caller can end
  // with `return report(...)`. A local or broken status is shown by its own text alone.
  Outcome report(const std::string& step, const Status& s) {
    const char* what = s.is == Status::Is::no    ? "the server refused"
                       : s.is == Status::Is::bad ? "the server did not understand"
                       : s.is == Status::Is::bye ? "the server ended the session"
                                                 : nullptr;
    if (what)
      std::fprintf(stderr, "%s: %s: %s: %s: %s\n", who_, label_.c_str(), step.c_str(), what,
                   printable(s.text).c_str());
    else
      std::fprintf(stderr, "%s: %s: %s: %s\n", who_, label_.c_str(), step.c_str(),
                   printable(s.text).c_str());
    return outcome_of(s);
  }

  // To be used once open() has returned done. A reference taken earlier could dangle, because
  // start_reading() replaces the client after STARTTLS.
  imap::Client& client() { return *client_; }
  const char* who() const { return who_; }
  const std::string& label() const { return label_; }

 private:
  // Builds reader, input and client anew on the current transport, on connecting and again after
  // STARTTLS. Each refers to the one before it, so the old client goes first, then its input. A
  // new reader also drops bytes buffered before encryption, which must not pass for encrypted
  // replies.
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

// Each body into the Maildir (or memory), LF line ends; once whole, stored,
// recorded and printed.
class Store : public imap::Delivery, public imap::Input::Sink {
 public:
  // The line-end filter calls back through `this`, so a Store has to stay where it was built. With
  // a null `box` neither `record` nor `recorded` is touched.
  Store(const ImapFetchOptions& options, Maildir* box, imap::UidRecord* record,
        std::set<std::uint32_t>* recorded, const std::string& label, Output& out,
        PrintReport& report)
      : options_(options), box_(box), record_(record), recorded_(recorded), label_(label),
        out_(out), report_(report), lf_([this](std::string_view bytes) { return put(bytes); }) {}

  // A body's path is begin(), then write() through the line-end filter into put(), then keep() or
  // drop(). The filter is made anew so that nothing left over from a body cut short reaches the
  // next one.
  imap::Input::Sink* begin(std::uint64_t size, std::string& error) override {
    memory_.clear();
    size_ = size;
    lf_ = LfLineEnds([this](std::string_view bytes) { return put(bytes); });
    if (box_ && !file_.begin(*box_, error)) return nullptr;
    return this;
  }
  bool write(std::string_view bytes) override { return lf_.write(bytes); }
  // The order matters: the file is finished first, then its UID recorded. If the run dies between
  // the two, the message is fetched again next time; the other way round it would be recorded but
  // missing.
  bool keep(std::uint32_t uid, std::string& error) override {
    if (!lf_.finish()) {
      error = why();
      return false;
    }
    std::string path;
    if (box_) {
      if (!file_.finish(path, error)) return false;
      // `recorded_` points at this folder's set inside `record_`, so the insert is part of what
      // save() writes. Saving after each message means that a run cut short repeats one message at
      // most.
      recorded_->insert(uid);
      if (!record_->save(error)) {
        error = "message UID " + std::to_string(uid) + " is stored as " + path +
                " but could not be recorded: " + error;
        return false;
      }
      total += size_;
      if (size_ > most_printed) {
        std::fprintf(stderr,
                     "%s: %s UID %u: %llu bytes, stored as %s, too large to print here "
                     "(tegamix decode prints it)\n",
                     options_.print.who, label_.c_str(), uid,
                     static_cast<unsigned long long>(size_), path.c_str());
        return true;
      }
      // put() fills no memory when there is a file, so the text to print is read back as stored,
      // with LF line ends.
      if (!platform::read_file(path, memory_)) {
        error = "cannot read back " + path;
        return false;
      }
    } else if (size_ > most_printed) {
      std::fprintf(stderr,
                   "%s: %s UID %u: %llu bytes, too large to print (--maildir stores it)\n",
                   options_.print.who, label_.c_str(), uid,
                   static_cast<unsigned long long>(size_));
      return true;
    } else {
      total += memory_.size();
    }
    print_message(memory_, label_ + " UID " + std::to_string(uid), options_.print, out_, report_);
    memory_.clear();
    memory_.shrink_to_fit();
    return true;
  }
  void drop() override {
    file_.drop();
    memory_.clear();
  }
  std::string why() const override { return box_ ? file_.why() : "out of memory"; }

  std::uint64_t total = 0;  // bytes stored

 private:
  // In memory, a body too large to print is dropped piece by piece but still answered with true,
  // so that its length is not taken for a failed write.
  bool put(std::string_view piece) {
    if (box_) return file_.write(piece);
    if (size_ <= most_printed) memory_.append(piece);
    return true;
  }

  const ImapFetchOptions& options_;
  Maildir* box_;
  imap::UidRecord* record_;
  std::set<std::uint32_t>* recorded_;
  std::string label_;
  Output& out_;
  PrintReport& report_;
  LfLineEnds lf_;
  MaildirMessage file_;
  std::string memory_;
  std::uint64_t size_ = 0;  // of the body coming, as the server announced it
};

// Marks the stored messages \Deleted and expunges them, and only them.
Outcome remove_stored(Session& s, const std::vector<std::uint32_t>& stored) {
  // Marking comes first, since expunging takes just messages marked \Deleted. A failure part way
  // leaves some marked but not expunged; they are still in the record, so a later run with removal
  // takes them up again.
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
  // Marked 3, 5, 9 and stored 3, 9 leave others = 5, so EXPUNGE is withheld. Both lists must be
  // ascending: `stored` comes from a std::set, `marked` is used as deleted_uids() gives it.
  std::set_difference(marked.begin(), marked.end(), stored.begin(), stored.end(),
                      std::back_inserter(others));
  if (!others.empty()) {
    std::fprintf(stderr,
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

// Lists the folder, leaves out what the record holds, fetches the rest in batches and, if asked,
// removes the stored messages last. The early returns all come before or within that last step, so
// a fetch that breaks off deletes nothing on the server.
Outcome imap_fetch(const ImapAccount& account, const ImapFetchOptions& options, Output& out,
                   PrintReport& report) {
  const char* who = options.print.who;
  const auto wire = imap::folder_to_wire(options.folder);
  if (!wire) {
    std::fprintf(stderr, "%s: the folder name is not UTF-8 text\n", who);
    return Outcome::local_error;
  }
  Maildir box;
  imap::UidRecord record;
  std::string error;
  // Done before connecting, so that a local problem ends the run without a login. The record has
  // to load before anything is fetched, because keep() later replaces its file.
  if (!options.maildir.empty() &&
      (!box.open(options.maildir, error) ||
       !record.load(imap::UidRecord::path_in(options.maildir), error))) {
    std::fprintf(stderr, "%s: %s\n", who, error.c_str());
    return Outcome::local_error;
  }

  Session s(account, options.label, who);
  if (const Outcome o = s.open(); o != Outcome::done) return o;
  imap::Client& c = s.client();
  imap::Mailbox mailbox;
  const std::string folder = shown_folder(*wire);
  // EXAMINE opens the folder read-only; SELECT is needed just when messages are to be marked and
  // expunged.
  if (Status st = c.select(*wire, !options.remove, mailbox); !st.ok())
    return s.report((options.remove ? "SELECT " : "EXAMINE ") + folder, st);
  if (!options.maildir.empty() && mailbox.uidvalidity == 0) {
    std::fprintf(stderr,
                 "%s: %s: the server gives the folder %s no UIDVALIDITY, so what is stored "
                 "cannot be told from what is not; nothing is fetched\n",
                 who, options.label.c_str(), folder.c_str());
    return Outcome::broken;
  }
  std::vector<imap::Listed> listed;
  if (mailbox.exists > 0)
    if (Status st = c.list_messages(listed); !st.ok()) return s.report("UID FETCH (the list)", st);

  std::set<std::uint32_t> nowhere;
  std::set<std::uint32_t>* recorded = &nowhere;
  if (!options.maildir.empty()) {
    std::uint32_t changed_from = 0;
    recorded = &record.uids(imap::RecordKey{account.server.host, account.user, *wire},
                            mailbox.uidvalidity, changed_from);
    if (changed_from)
      std::fprintf(stderr,
                   "%s: %s: the folder %s has a new UIDVALIDITY (%u, was %u): the server has "
                   "numbered its messages anew, so all of them are fetched again\n",
                   who, options.label.c_str(), folder.c_str(), mailbox.uidvalidity, changed_from);
    // What is no longer on the server is forgotten, so that the record
    // does not grow without end.
    std::set<std::uint32_t> present;
    // With 4, 7, 9 recorded and 7, 9, 12 on the server, 4 is erased and 12 is left to be fetched.
    // This changes memory alone; the file follows at the next save(), which keep() does after
    // storing a message.
    for (const imap::Listed& m : listed) present.insert(m.uid);
    for (auto it = recorded->begin(); it != recorded->end();)
      it = present.count(*it) ? std::next(it) : recorded->erase(it);
  }
  std::vector<std::uint32_t> wanted;
  std::size_t marked = 0;
  // A message marked \Deleted and not recorded is counted and passed over; one marked and recorded
  // is left to the removal step. An unmarked one is wanted when it is new, or in any case with
  // `all`.
  for (const imap::Listed& m : listed) {
    if (m.deleted && !recorded->count(m.uid))
      ++marked;
    else if (!m.deleted && (options.all || !recorded->count(m.uid)))
      wanted.push_back(m.uid);
  }
  if (marked)
    std::fprintf(stderr,
                 "%s: %s: %zu messages in %s are marked \\Deleted by another client and are "
                 "not fetched\n",
                 who, options.label.c_str(), marked, folder.c_str());

  Store store(options, options.maildir.empty() ? nullptr : &box, &record, recorded,
              options.label + " " + folder, out, report);
  const bool progress = platform::stderr_is_terminal();
  std::size_t count = 0;
  for (const auto& batch : imap::uid_batches(wanted, fetch_batch)) {
    std::vector<std::uint32_t> kept;
    const Status st = c.fetch(batch, store, kept);
    if (st.is == Status::Is::local) {
      std::fprintf(stderr, "%s: %s\n", who, st.text.c_str());
      return Outcome::local_error;
    }
    // After a NO part of the batch may still have come, so the loop goes on and names what is
    // missing. Other failures end the fetch, with the messages stored so far already recorded.
    if (!st.ok() && st.is != Status::Is::no) return s.report("UID FETCH", st);
    std::vector<std::uint32_t> missing;
    // Bodies may arrive in another order than asked, so a sorted copy is compared: batch 5, 6, 8
    // with kept 8, 5 gives missing = 6. The batch itself must be ascending too.
    std::vector<std::uint32_t> sorted_kept = kept;
    std::sort(sorted_kept.begin(), sorted_kept.end());
    std::set_difference(batch.begin(), batch.end(), sorted_kept.begin(), sorted_kept.end(),
                        std::back_inserter(missing));
    for (std::uint32_t uid : missing)
      std::fprintf(stderr, "%s: %s: message UID %u did not come (expunged meanwhile?)%s%s\n", who,
                   options.label.c_str(), uid, st.ok() ? "" : ": ", printable(st.text).c_str());
    count += kept.size();
    // Printed messages are flushed first, so that they come out ahead of the count; the \r lets
    // each count overwrite the last.
    if (progress) {
      out.flush();
      std::fprintf(stderr, "\r%s: %zu of %zu messages, %llu bytes", who, count, wanted.size(),
                   static_cast<unsigned long long>(store.total));
    }
  }
  if (progress && !wanted.empty()) std::fputs("\n", stderr);

  if (options.remove && !options.maildir.empty()) {
    // Takes every UID recorded and still listed at the start, not just this run's, so messages
    // stored by an earlier run without removal go too. A message never stored is not in the set
    // and stays on the server.
    const std::vector<std::uint32_t> stored(recorded->begin(), recorded->end());
    if (!stored.empty())
      if (const Outcome o = remove_stored(s, stored); o != Outcome::done) return o;
  }
  c.logout();
  return Outcome::done;
}

// Appends to `names` without clearing it. A name that cannot be decoded is appended as sent, so an
// entry may be in the wire form; the warning on stderr is the one sign of it.
Outcome imap_folders(const ImapAccount& account, const std::string& label, const char* who,
                     std::vector<std::string>& names) {
  Session s(account, label, who);
  if (const Outcome o = s.open(); o != Outcome::done) return o;
  std::vector<imap::Folder> folders;
  if (Status st = s.client().list_folders(folders); !st.ok()) return s.report("LIST", st);
  for (const imap::Folder& f : folders) {
    const auto utf8 = imap::folder_from_wire(f.wire);
    if (!utf8)
      std::fprintf(stderr, "%s: %s: a folder name that is not modified UTF-7, shown as sent: %s\n",
                   who, label.c_str(), printable(f.wire).c_str());
    names.push_back(utf8 ? *utf8 : f.wire);
  }
  s.client().logout();
  return Outcome::done;
}

}  // namespace mail
