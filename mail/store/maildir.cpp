#include "mail/store/maildir.h"

#include <ctime>
#include <vector>

#include "mail/core/platform.h"
#include "mail/store/record_words.h"
#include "mail/store/missing_parents.h"

namespace mail {
namespace {

using record::each_line;
using record::escape;
using record::unescape;
using record::words;

using platform::Access;

constexpr const char* record_name = "tegamix-uids";
constexpr const char* journal_name = "tegamix-uids.journal";
constexpr const char* lock_name = "tegamix-uids.lock";

// The parts of a new Maildir file's name around its random letters: the
// time, the process and the host, as the convention has them.
std::string name_prefix() {
  return std::to_string(static_cast<long long>(std::time(nullptr))) + ".P" +
         std::to_string(platform::process_id()) + "R";
}

std::string name_suffix() {
  std::string host;
  for (char c : platform::host_name()) {
    const unsigned char u = static_cast<unsigned char>(c);
    host += (c == '/' || c == ':' || c == '\\' || u <= 0x20 || u >= 0x7F) ? '_' : c;
  }
  return "." + host;
}

}  // namespace

constexpr std::size_t write_piece = 64 << 10;

bool Delivery::write(std::string_view bytes, std::string& error) {
  size_ += bytes.size();
  if (pending_.size() + bytes.size() < write_piece) {
    pending_.append(bytes);
    return true;
  }
  return flush(error) && file_.write(bytes, error);
}

bool Delivery::flush(std::string& error) {
  if (pending_.empty()) return true;
  const bool ok = file_.write(pending_, error);
  pending_.clear();
  return ok;
}

bool Delivery::publish(std::string& error) {
  bool taken = false;
  if (!file_.publish(box_->fresh(), file_.name(), taken, error)) {
    file_.discard();
    return false;
  }
  return true;
}

bool Delivery::commit(std::string& error) {
  if (!sync_file(error)) {
    file_.discard();
    return false;
  }
  return publish(error) && box_->fresh().sync(error);
}

bool Maildir::open(const std::string& folder, std::string& error) {
  if (!platform::is_directory(folder) && !make_missing_parents(folder, error)) return false;
  if (!root_.open(folder, true, Access::user_only, error) ||
      !tmp_.open_in(root_, "tmp", true, Access::user_only, error) ||
      !new_.open_in(root_, "new", true, Access::user_only, error) ||
      !cur_.open_in(root_, "cur", true, Access::user_only, error))
    return false;
  // What a stopped delivery left in tmp/ goes after 36 hours, as the
  // convention has it; a message never counts as stored from there.
  std::vector<std::string> names;
  std::string ignored;
  if (tmp_.names(names, ignored))
    for (const std::string& n : names)
      if (tmp_.age(n) > 36 * 3600) tmp_.remove(n);
  return true;
}

bool Maildir::begin(Delivery& delivery, std::string& error) {
  delivery.box_ = this;
  delivery.size_ = 0;
  return delivery.file_.create(tmp_, name_prefix(), name_suffix(), Access::user_only, error);
}

bool Maildir::store(std::string_view message, std::string& error) {
  Delivery d;
  return begin(d, error) && d.write(message, error) && d.commit(error);
}

bool Maildir::holds(const std::string& name) const {
  if (new_.has(name)) return true;
  std::vector<std::string> names;
  std::string error;
  if (!cur_.names(names, error)) return false;
  for (const std::string& n : names)
    if (n == name ||
        (n.size() > name.size() && n.compare(0, name.size(), name) == 0 && n[name.size()] == ':'))
      return true;
  return false;
}

std::string mailbox_key(std::string_view protocol, std::string_view user, std::string_view host,
                        int port, std::string_view folder) {
  std::string lower(host);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // "@" and ":" are escaped in the user, so that the host and port that
  // follow cannot be read into it.
  std::string who;
  for (char c : escape(user)) {
    if (c == '@')
      who += "%40";
    else if (c == ':')
      who += "%3A";
    else
      who += c;
  }
  // Appended piece by piece: GCC 12 sees an overlap that cannot be in a
  // chain of "+" (-Wrestrict).
  std::string key(protocol);
  key += ' ';
  key += who;
  key += '@';
  key += escape(lower);
  key += ':';
  key += std::to_string(port);
  if (!folder.empty() || protocol == "imap") {
    key += ' ';
    key += escape(folder);
  }
  return key;
}

bool UidRecord::open(Maildir& box, const std::string& key, std::string& error) {
  box_ = &box;
  key_ = key;
  uids_.clear();
  journal_.close();
  journal_open_ = false;
  if (!lock_.take(box.root(), lock_name, error)) return false;
  std::string text, k, u;
  bool missing = false;
  if (!box.root().read(record_name, text, missing, error) && !missing) return false;
  bool broken = false;
  each_line(text, [&](std::string_view line) {
    const auto w = words(line);
    if (w.size() != 2 || !unescape(w[0], k) || !unescape(w[1], u)) {
      broken = true;
      return;
    }
    uids_[k].insert(u);
  });
  if (broken) {
    // Better to stop than to fetch every message again.
    error = box.root().path_of(record_name) + " is not a record tegamix wrote; move it away";
    return false;
  }
  if (!box.root().read(journal_name, text, missing, error)) {
    if (missing) return true;
    return false;
  }
  // Lines whose message never reached new/ (a stop between the two) are
  // forgotten, and the message is fetched again.
  std::set<std::string> stored;
  std::vector<std::string> names;
  for (platform::Folder* f : {&box.fresh(), &box.cur()}) {
    if (!f->names(names, error)) return false;
    for (const std::string& n : names) stored.insert(n.substr(0, n.find(':')));
  }
  std::string name;
  each_line(text, [&](std::string_view line) {
    const auto w = words(line);
    if (w.size() == 3 && unescape(w[0], k) && unescape(w[1], u) && unescape(w[2], name) &&
        stored.count(name))
      uids_[k].insert(u);
  });
  return save(error);
}

bool UidRecord::has(std::string_view uid) const {
  const auto it = uids_.find(key_);
  return it != uids_.end() && it->second.count(std::string(uid)) > 0;
}

std::size_t UidRecord::size() const {
  const auto it = uids_.find(key_);
  return it == uids_.end() ? 0 : it->second.size();
}

std::set<std::string> UidRecord::uids() const {
  const auto it = uids_.find(key_);
  return it == uids_.end() ? std::set<std::string>() : it->second;
}

bool UidRecord::open_journal(std::string& error) {
  if (journal_open_) return true;
  // The journal's own entry must survive a power cut as well as its lines.
  if (!journal_.open(box_->root(), journal_name, Access::user_only, error) ||
      !box_->root().sync(error))
    return false;
  journal_open_ = true;
  return true;
}

bool UidRecord::commit(Delivery& delivery, const std::string& uid, std::string& error) {
  if (!open_journal(error)) {
    delivery.abort();
    return false;
  }
  // The line first, synced: if the run stops before the message is in new/,
  // the next run sees the message missing and drops the line.
  if (!journal_.append(escape(key_) + " " + escape(uid) + " " + escape(delivery.name()) + "\n",
                       error) ||
      !delivery.commit(error)) {
    delivery.abort();
    return false;
  }
  uids_[key_].insert(uid);
  return true;
}

// A batch: enough messages that the syncs of each (three a message, and the
// journal commits they force) no longer set the pace, few enough that a
// stopped run has little to fetch again.
constexpr std::size_t batch_messages = 64;
constexpr std::uint64_t batch_bytes = 16 << 20;

bool UidRecord::stage(std::unique_ptr<Delivery> delivery, const std::string& uid,
                      std::string& error) {
  staged_bytes_ += delivery->size();
  staged_.push_back({std::move(delivery), uid});
  if (staged_.size() < batch_messages && staged_bytes_ < batch_bytes) return true;
  return sync(error);
}

bool UidRecord::sync(std::string& error) {
  if (staged_.empty()) return true;
  std::vector<Staged> batch = std::move(staged_);
  staged_.clear();
  staged_bytes_ = 0;
  // The files first (on a journalling file system the first sync takes the
  // others' data with it), then their lines, then each into new/: if the run
  // stops before a message is in new/, the next run drops its line.
  std::string lines;
  for (Staged& s : batch) {
    if (!s.delivery->sync_file(error)) return false;
    lines += escape(key_) + " " + escape(s.uid) + " " + escape(s.delivery->name()) + "\n";
  }
  if (!open_journal(error) || !journal_.append(lines, error)) return false;
  for (Staged& s : batch)
    if (!s.delivery->publish(error)) return false;
  if (!box_->fresh().sync(error)) return false;
  for (Staged& s : batch) uids_[key_].insert(s.uid);
  return true;
}

void UidRecord::keep_only(const std::set<std::string>& present) {
  auto it = uids_.find(key_);
  if (it == uids_.end() || present.empty()) return;
  for (auto u = it->second.begin(); u != it->second.end();)
    u = present.count(*u) ? std::next(u) : it->second.erase(u);
}

bool UidRecord::save(std::string& error) {
  if (!sync(error)) return false;
  std::string text;
  for (const auto& [key, uids] : uids_)
    for (const std::string& u : uids) text += escape(key) + " " + escape(u) + "\n";
  platform::NewFile file;
  if (!file.create(box_->tmp(), "uids.", ".part", Access::user_only, error) ||
      !file.write(text, error) || !file.sync(error)) {
    file.discard();
    return false;
  }
  const std::string temp = file.name();
  if (!file.keep(error) || !box_->tmp().replace(temp, box_->root(), record_name, error)) {
    box_->tmp().remove(temp);
    return false;
  }
  if (!box_->root().sync(error)) return false;
  // The journal's lines are all in the record now.
  journal_.close();
  journal_open_ = false;
  box_->root().remove(journal_name);
  return box_->root().sync(error);
}

}  // namespace mail
