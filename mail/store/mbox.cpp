// mbox.cpp -- one message at a time appended to an mbox.
#include "mail/store/mbox.h"

namespace mail {

bool Mbox::open(const std::string& path, std::string& error) { return file_.open(path, error); }

// An earlier message still open in `delivery` is cut away first, since it may hold the locks taken
// next. On success the locks stay held until the delivery's commit() or abort().
bool Mbox::begin(MboxDelivery& delivery, std::string_view sender, std::string& error) {
  delivery.abort();
  if (!file_.lock(lock_wait_, error)) return false;
  delivery.start_ = file_.size();
  // The delivery is not active yet, so its abort() would not unlock; the locks must be let go
  // here.
  if (delivery.start_ < 0) {
    file_.unlock();
    error = "cannot read the size of " + file_.path();
    return false;
  }
  delivery.file_ = &file_;
  delivery.active_ = true;
  // A fresh quoter, because the old one may have stopped in the middle of a line. Its output only
  // gathers in `pending_`; flush() is what reaches the file.
  delivery.quoter_ = MboxrdQuoter([&delivery](std::string_view b) {
    delivery.pending_.append(b);
    return true;
  });
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // After a file that another writer left without its last line end, the
  // separator still starts a line of its own.
  const int last = file_.last_byte();
  delivery.pending_ = last >= 0 && last != '\n' ? "\n\n" : "";
  delivery.pending_ += mbox_separator(sender, now);
  return true;
}

// Holds the locks from the size check to the cut, so that nothing can be appended in between. When
// `start` is at or past the end, nothing is cut and no warning is set.
bool Mbox::take_back(std::int64_t start, std::string& warning, std::string& error) {
  if (!file_.lock(lock_wait_, error)) return false;
  const std::int64_t size = file_.size();
  bool alone = true;
  std::string chunk, carry;
  // After the message's own separator line, "\nFrom " can only start
  // another's message: its "From " lines are all quoted.
  for (std::int64_t at = start; alone && at < size;) {
    if (!file_.read_at(at, 1 << 16, chunk)) {
      file_.unlock();
      error = "cannot read " + file_.path();
      return false;
    }
    if (chunk.empty()) break;
    std::string text = carry + chunk;
    const std::size_t from = at == start ? text.find('\n') : 0;
    if (from != std::string::npos && text.find("\nFrom ", from) != std::string::npos) alone = false;
    // The last six bytes go in front of the next chunk, so that a "\nFrom " split between two
    // reads is still seen.
    carry = text.size() > 6 ? text.substr(text.size() - 6) : text;
    at += static_cast<std::int64_t>(chunk.size());
  }
  bool ok = true;
  if (start < size && alone)
    ok = file_.truncate(start, error);
  else if (start < size)
    warning = file_.path() + ": a message begun at byte " + std::to_string(start) +
              " by a run that stopped may be there in part; it is fetched again";
  file_.unlock();
  return ok;
}

bool MboxDelivery::flush(std::string& error) {
  if (pending_.empty()) return true;
  if (!file_->append(pending_, error)) return false;
  pending_.clear();
  return true;
}

bool MboxDelivery::write(std::string_view bytes, std::string& error) {
  if (!active_) {
    error = "no message is begun in the mbox";
    return false;
  }
  quoter_.write(bytes);
  // Flushes once 65536 bytes are held; until then nothing is written to the file, and a write
  // error shows only at a later call.
  return pending_.size() < (1u << 16) || flush(error);
}

bool MboxDelivery::commit(std::string& error) {
  if (!active_) {
    error = "no message is begun in the mbox";
    return false;
  }
  // Must come before the flush: it adds the held line start and the closing blank line to
  // `pending_`.
  quoter_.finish();
  if (!flush(error) || !file_->sync(error)) {
    abort();
    return false;
  }
  active_ = false;
  file_->unlock();
  file_ = nullptr;
  return true;
}

void MboxDelivery::abort() {
  pending_.clear();
  // After a commit there is nothing to undo, so the destructor's call leaves the committed message
  // alone.
  if (!active_) return;
  active_ = false;
  std::string ignored;
  // Cut before the unlock: once the locks are gone, another program could append behind this
  // message and would lose its mail to the cut.
  file_->truncate(start_, ignored);
  file_->unlock();
  file_ = nullptr;
}

}  // namespace mail
