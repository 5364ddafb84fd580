// folder_watch.cpp -- the IDLE threads of a watch over several folders.
#include "folder_watch.h"

#include <algorithm>
#include <cstdio>

#include "mail/core/output.h"
#include "mail/net/credentials.h"
#include "mail/text/printable.h"
#include "retry_wait.h"
#include "stderr_diagnostics.h"
#include "stop_signals.h"

namespace cli {

FolderWatch::~FolderWatch() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
  }
  news_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void FolderWatch::start(const mail::ImapAccount& account, const mail::ImapFetchOptions& options,
                        const std::vector<std::string>& folders) {
  if (started()) return;
  const std::size_t count = std::min(folders.size(), most_connections);
  for (std::size_t i = 0; i < count; ++i) {
    mail::ImapFetchOptions one = options;
    one.folder = folders[i];
    // Each thread has its own copy of the account, forgotten when it ends.
    threads_.emplace_back(&FolderWatch::watch_one, this, account, one);
  }
}

bool FolderWatch::wait(std::chrono::milliseconds most, std::set<std::string>& woken) {
  woken.clear();
  const auto end = std::chrono::steady_clock::now() + most;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (stop_requested()) return true;
    if (!woken_.empty()) {
      woken.swap(woken_);
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    // A stop is a flag set by a signal, not a notification: looked at
    // every fifth of a second.
    news_.wait_for(hold, std::min<std::chrono::steady_clock::duration>(
                             end - now, std::chrono::milliseconds(200)));
  }
}

void FolderWatch::wake(const std::string& folder) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    woken_.insert(folder);
  }
  news_.notify_all();
}

bool FolderWatch::ending() {
  std::lock_guard<std::mutex> hold(lock_);
  return ending_ || stop_requested();
}

bool FolderWatch::pause(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  std::unique_lock<std::mutex> hold(lock_);
  while (!ending_ && !stop_requested()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    news_.wait_for(hold, std::min<std::chrono::steady_clock::duration>(
                             end - now, std::chrono::milliseconds(200)));
  }
  return true;
}

void FolderWatch::watch_one(mail::ImapAccount account, mail::ImapFetchOptions options) {
  StderrDiagnostics diagnostics("tegamix fetch");
  const std::string folder = options.folder;
  mail::FolderWatching calls;
  calls.keep_waiting = [this] { return !ending(); };
  // What came while no connection waited is fetched once one does again.
  calls.selected = [this, &folder] {
    wake(folder);
    return !ending();
  };
  calls.changed = calls.selected;
  // After a failure as after a failed round: 5 s, doubling up to 15 minutes.
  const auto longest = std::chrono::minutes(15);
  int failures = 0;
  while (!ending()) {
    bool offered = false;
    const auto began = std::chrono::steady_clock::now();
    const mail::Outcome o = mail::imap_watch(account, options, calls, diagnostics, offered);
    if (ending()) break;
    // No IDLE on this server: the folder is left to the rounds.
    if (o == mail::Outcome::done && !offered) break;
    // A connection that held for a while before it broke starts the
    // waits anew.
    if (std::chrono::steady_clock::now() - began > longest) failures = 0;
    const std::chrono::milliseconds wait =
        retry_wait<std::chrono::milliseconds>(std::chrono::seconds(5), longest, failures);
    ++failures;
    mail::error_printf("tegamix fetch: %s: waiting on %s again in %lld s\n", options.label.c_str(),
                       mail::printable(folder).c_str(),
                       static_cast<long long>(wait.count() / 1000));
    std::fflush(stderr);
    if (pause(wait)) break;
  }
  mail::forget(account.password);
}

}  // namespace cli
