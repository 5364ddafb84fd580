// folder_watch.h -- the IMAP folders of fetch --watch waited on at once: one,
// or the first few of several, each on an IDLE connection of its own, in a
// thread that only waits (it never stores) and wakes the fetch of its
// folder. The fetches stay in the caller's thread, one folder after another.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mail/fetch/imap_fetch.h"

namespace cli {

class FolderWatch {
 public:
  // Dovecot allows ten connections of one user from one address: eight
  // waiting, one fetching, one to spare for the user's mail reader.
  static constexpr std::size_t most_connections = 8;

  FolderWatch() = default;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  // Ends every wait and joins the threads.
  ~FolderWatch();

  // Begins waiting on `folders` (UTF-8 names), the first most_connections
  // of them; the rest are left to the rounds at the interval. Once only:
  // later calls change nothing.
  void start(const mail::ImapAccount& account, const mail::ImapFetchOptions& options,
             const std::vector<std::string>& folders);
  bool started() const { return !threads_.empty(); }

  // Waits up to `most` for a folder with news, or for a stop: true when a
  // stop was asked. `woken` gets the folders to fetch (empty when the time
  // passed: then every folder is due).
  bool wait(std::chrono::milliseconds most, std::set<std::string>& woken);

 private:
  void wake(const std::string& folder);
  bool ending();
  // Waits `time` unless the watch ends first: true when it does.
  bool pause(std::chrono::milliseconds time);
  void watch_one(mail::ImapAccount account, mail::ImapFetchOptions options);

  std::mutex lock_;
  std::condition_variable news_;
  std::set<std::string> woken_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace cli
