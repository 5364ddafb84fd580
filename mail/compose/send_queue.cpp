/*
 * Keeps queued messages as files in one folder: "ID.mail" holds an entry and "ID.tries" the count
 * of failed attempts with the last error. New content is written and synced under a "new-….part"
 * name first and then given its final name, so list, which looks only for ".mail", does not pick
 * up a file still being written. open must come before the other folder operations. Only hold
 * takes the queue's lock; a caller that needs several steps kept together has to hold it around
 * them.
 */
#include "mail/compose/send_queue.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace mail {
namespace {

constexpr const char* entry_suffix = ".mail";
constexpr const char* tries_suffix = ".tries";

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// YYYYMMDD-HHMMSS (UTC) of the time, so that names sort as they were queued.
std::string stamp(std::int64_t us) {
  // Parts of a second are dropped: 0 gives "19700101-000000", and so does 999999. Entries of the
  // same second are told apart by the random part that add appends.
  const UtcTime t = utc_time(us);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// The tries file: "attempts: N" and "error: TEXT" lines.
void read_tries(const std::string& text, int& attempts, std::string& last_error) {
  // Lines that match neither key are passed over, and a value not found leaves the caller's
  // variable as it was. The offsets 10 and 7 are the lengths of the two keys with their ": ".
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    const std::string l = text.substr(at, nl - at);
    if (l.rfind("attempts: ", 0) == 0)
      attempts = std::atoi(l.c_str() + 10);
    else if (l.rfind("error: ", 0) == 0)
      last_error = l.substr(7);
    at = nl + 1;
  }
}

}  // namespace

UtcTime utc_time(std::int64_t us) {
  using namespace std::chrono;
  const sys_time<microseconds> t{microseconds(us)};
  // floor rounds down also before 1970, so the time within the day is never negative: -1 gives
  // 1969-12-31 23:59:59.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<seconds>(t - day)};
  return {static_cast<int>(ymd.year()),
          static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day()),
          static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()),
          static_cast<int>(hms.seconds().count())};
}

// An id becomes part of a file name. Without dots and slashes it can neither name another folder
// nor bring a suffix of its own.
bool SendQueue::valid_id(const std::string& id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool SendQueue::open(const std::string& path, std::string& error) {
  return folder_.open(path, true, platform::Access::user_only, error);
}

bool SendQueue::add(const QueueEntry& entry, std::string& id, std::string& error) {
  const std::string bytes = write_queue_entry(entry);
  platform::NewFile file;
  // The content is synced before it gets its final name, and the folder after, so that a crash
  // should not leave an entry's name without its content.
  if (!file.create(folder_, "new-", ".part", platform::Access::user_only, error) ||
      !file.write(bytes, error) || !file.sync(error))
    return false;
  const std::string when = stamp(entry.queued_us);
  // A name already taken gets another random part, up to eight times; any other failure ends the
  // loop at once.
  for (int tries = 0; tries < 8; ++tries) {
    id = when + "-" + platform::random_name(6);
    bool taken = false;
    if (file.publish(folder_, id + entry_suffix, taken, error)) return folder_.sync(error);
    if (!taken) return false;
  }
  return false;
}

bool SendQueue::list(std::vector<QueuedItem>& into, std::string& error) const {
  into.clear();
  std::vector<std::string> names;
  if (!folder_.names(names, error)) return false;
  for (const std::string& name : names) {
    if (!ends_with(name, entry_suffix)) continue;
    QueuedItem item;
    item.id = name.substr(0, name.size() - std::char_traits<char>::length(entry_suffix));
    // A file with the suffix but no valid id is passed over, since remove would not accept that id
    // either.
    if (!valid_id(item.id)) continue;
    std::string bytes, why;
    bool missing = false;
    if (!folder_.read(name, bytes, missing, why)) {
      if (missing) continue;  // sent or dropped meanwhile
      // An entry that cannot be read is still listed, with the reason in `damage`, so that the
      // user can see it and drop it.
      item.damage = why;
    } else {
      item.size = static_cast<std::int64_t>(bytes.size());
      item.readable = read_queue_entry(bytes, item.entry, item.damage);
    }
    std::string tries;
    // No tries file is the usual case before the first failure, so a failed read is no error and
    // leaves the item's defaults.
    if (folder_.read(item.id + tries_suffix, tries, missing, why))
      read_tries(tries, item.attempts, item.last_error);
    into.push_back(std::move(item));
  }
  // The names begin with the time to the second; the entry has it exactly.
  std::sort(into.begin(), into.end(), [](const QueuedItem& a, const QueuedItem& b) {
    if (a.readable && b.readable && a.entry.queued_us != b.entry.queued_us)
      return a.entry.queued_us < b.entry.queued_us;
    return a.id < b.id;
  });
  return true;
}

bool SendQueue::remove(const std::string& id, bool& missing, std::string& error) const {
  missing = false;
  const std::string name = id + entry_suffix;
  // valid_id is asked first, so an ill-formed id never reaches the folder; it is reported as
  // missing.
  if (!valid_id(id) || !folder_.has(name)) {
    missing = true;
    error = "no queued message " + id;
    return false;
  }
  if (!folder_.remove(name)) {
    error = "cannot remove " + folder_.path_of(name);
    return false;
  }
  // Goes after the entry, and its result is ignored: a tries file left alone is not listed as a
  // message.
  folder_.remove(id + tries_suffix);
  return folder_.sync(error);
}

bool SendQueue::note_failure(const std::string& id, const std::string& why,
                             std::string& error) const {
  int attempts = 0;
  std::string last, old, ignored;
  bool missing = false;
  // Without an earlier file the count starts at 0 and 1 is written; a file with "attempts: 2"
  // becomes 3.
  if (folder_.read(id + tries_suffix, old, missing, ignored)) read_tries(old, attempts, last);
  // A line end in the text would cut the error short, and read_tries could take what follows it
  // for a line of its own.
  std::string one_line = why;
  std::replace(one_line.begin(), one_line.end(), '\n', ' ');
  std::replace(one_line.begin(), one_line.end(), '\r', ' ');
  const std::string text =
      "attempts: " + std::to_string(attempts + 1) + "\nerror: " + one_line + "\n";
  platform::NewFile file;
  if (!file.create(folder_, "new-", ".part", platform::Access::user_only, error) ||
      !file.write(text, error) || !file.sync(error))
    return false;
  // The name is needed after keep, both to replace the old tries file and to clear up when that
  // fails.
  const std::string temp = file.name();
  if (!file.keep(error) || !folder_.replace(temp, folder_, id + tries_suffix, error)) {
    folder_.remove(temp);
    return false;
  }
  return folder_.sync(error);
}

void SendQueue::sweep() const {
  std::vector<std::string> names;
  std::string ignored;
  if (!folder_.names(names, ignored)) return;
  // The age limit spares files that another process may still be writing. A file that cannot be
  // removed stays for a later sweep.
  for (const std::string& name : names)
    if (name.rfind("new-", 0) == 0 && ends_with(name, ".part") && folder_.age(name) > 3600)
      folder_.remove(name);
}

bool SendQueue::hold(platform::Lock& lock, std::chrono::milliseconds wait,
                     std::string& error) const {
  // The steady clock keeps the wait right when the system time is changed. The lock is tried
  // before the deadline is looked at, so a wait of 0 still tries once; a wait of 120 ms tries at
  // about 0, 50, 100 and 150 ms.
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!lock.take(folder_, "queue.lock", error)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace mail
