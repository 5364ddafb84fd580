// delivery_record.cpp -- the record and journal of what went to an mbox or
// a command.
#include "mail/store/delivery_record.h"

#include <string_view>

#include "mail/store/record_words.h"

namespace mail {
namespace {

using record::each_line;
using record::escape;
using record::unescape;
using record::words;

using platform::Access;

// Takes plain digits only, so a sign is refused. The limit of 18 digits keeps the value below
// 10^18, which fits an int64_t without an overflow check. On failure `out` may already have been
// changed.
bool number(std::string_view word, std::int64_t& out) {
  if (word.empty() || word.size() > 18) return false;
  out = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool DeliveryRecord::open(const std::string& folder, const std::string& name,
                          const std::string& key, std::string& error) {
  name_ = name;
  key_ = key;
  uids_.clear();
  unconfirmed_.clear();
  journal_.close();
  journal_open_ = false;
  if (!folder_.open(folder, true, Access::user_only, error) ||
      !lock_.take(folder_, name + ".lock", error))
    return false;
  std::string text, k, u;
  bool missing = false, broken = false;
  // A missing record file is no error: the text stays empty and the record starts without UIDs.
  if (!folder_.read(name, text, missing, error) && !missing) return false;
  each_line(text, [&](std::string_view line) {
    const auto w = words(line);
    if (w.size() != 2 || !unescape(w[0], k) || !unescape(w[1], u))
      broken = true;
    else
      uids_[k].insert(u);
  });
  if (broken) {
    error = folder_.path_of(name) + " is not a record tegamix wrote; move it away";
    return false;
  }
  // Without a journal the record alone is the whole state, so open() succeeds; any other read
  // failure makes it fail.
  if (!folder_.read(name + ".journal", text, missing, error)) return missing;
  std::set<std::int64_t> begun;
  each_line(text, [&](std::string_view line) {
    // Unlike in the record, a line that does not parse is skipped here, so a last line cut short
    // by a stop does not block the next open.
    const auto w = words(line);
    std::int64_t start = -1;
    if (w.size() == 2 && w[0] == "b" && number(w[1], start)) {
      begun.insert(start);
    } else if (w.size() == 4 && w[0] == "d" && unescape(w[1], k) && unescape(w[2], u) &&
               (w[3] == "-" || number(w[3], start))) {
      // With "b 0", "d K U 0" and "b 512" only 512 remains unconfirmed. A "-" leaves start at -1,
      // which no "b" line can have put in the set, so nothing is erased.
      begun.erase(start);
      uids_[k].insert(u);
    }
  });
  // The set hands the starts over in ascending order, the earliest first.
  unconfirmed_.assign(begun.begin(), begun.end());
  return true;
}

bool DeliveryRecord::has(const std::string& uid) const {
  const auto it = uids_.find(key_);
  return it != uids_.end() && it->second.count(uid) > 0;
}

std::set<std::string> DeliveryRecord::uids() const {
  const auto it = uids_.find(key_);
  return it == uids_.end() ? std::set<std::string>() : it->second;
}

// Touches only the UIDs of the key given to open(), and only in memory; save() brings the change
// to disk.
void DeliveryRecord::keep_only(const std::set<std::string>& present) {
  auto it = uids_.find(key_);
  if (it == uids_.end()) return;
  for (auto u = it->second.begin(); u != it->second.end();)
    u = present.count(*u) ? std::next(u) : it->second.erase(u);
}

bool DeliveryRecord::journal(const std::string& line, std::string& error) {
  // Opened at the first line needed, so a run that delivers nothing creates no journal. save()
  // closes it, and the next line opens a new one.
  if (!journal_open_) {
    // The journal's own entry must survive a power cut as well as its lines.
    if (!journal_.open(folder_, name_ + ".journal", Access::user_only, error) ||
        !folder_.sync(error))
      return false;
    journal_open_ = true;
  }
  return journal_.append(line, error);
}

bool DeliveryRecord::begin(std::int64_t start, std::string& error) {
  return journal("b " + std::to_string(start) + "\n", error);
}

bool DeliveryRecord::done(const std::string& uid, std::int64_t start, std::string& error) {
  if (!journal("d " + escape(key_) + " " + escape(uid) + " " +
                   (start < 0 ? std::string("-") : std::to_string(start)) + "\n",
               error))
    return false;
  // Added only once the line is on disk, so has() does not report a delivery that the journal
  // failed to take.
  uids_[key_].insert(uid);
  return true;
}

bool DeliveryRecord::save(std::string& error) {
  std::string text;
  // The UIDs of all keys are written, not just those of key_, because the new file replaces the
  // record of the other mailboxes too.
  for (const auto& [key, uids] : uids_)
    for (const std::string& u : uids) text += escape(key) + " " + escape(u) + "\n";
  platform::NewFile file;
  if (!file.create(folder_, name_ + ".", ".part", Access::user_only, error) ||
      !file.write(text, error) || !file.sync(error)) {
    file.discard();
    return false;
  }
  const std::string temp = file.name();
  if (!file.keep(error) || !folder_.replace(temp, folder_, name_, error)) {
    folder_.remove(temp);
    return false;
  }
  // The replaced record must be on disk before the journal goes. After a stop in between, the old
  // journal is read over the new record, and inserting the same UIDs again changes nothing.
  if (!folder_.sync(error)) return false;
  journal_.close();
  journal_open_ = false;
  // The begun starts vanish with the journal, so a caller must have dealt with unconfirmed()
  // before saving.
  unconfirmed_.clear();
  folder_.remove(name_ + ".journal");
  return folder_.sync(error);
}

}  // namespace mail
