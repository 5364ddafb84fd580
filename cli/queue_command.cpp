// queue_command.cpp -- tegamix queue: the messages that send --queue (and
// sendmail --queue) kept, listed, sent or dropped.
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "exit_status.h"
#include "mail/compose/send_queue.h"
#include "mail/core/output.h"
#include "mail/mime/header_text.h"
#include "mail/text/printable.h"
#include "options.h"
#include "queued_send.h"
#include "stderr_diagnostics.h"
#include "terminal_options.h"

namespace cli {
namespace {

const char usage[] =
    "usage: tegamix queue list [--utf8|--sjis]\n"
    "       tegamix queue flush [-v|--verbose]\n"
    "       tegamix queue drop ID...\n"
    "\n"
    "The send queue: the messages that send and sendmail kept with their queue\n"
    "options (when the server could not be reached, or without trying), each\n"
    "whole with its envelope (every recipient, those of Bcc too) and its server,\n"
    "but never a password or a token: those are read again from where they were\n"
    "to come from (the password file or command, the token file,\n"
    "TEGAMIX_PASSWORD, a prompt) when it is sent. The queue is the folder\n"
    "$XDG_STATE_HOME/tegamix/queue (~/.local/state/tegamix/queue; on Windows\n"
    "%LOCALAPPDATA%\\tegamix\\queue), the user's alone.\n"
    "\n"
    "  list                each message: its ID, when it was queued, its size and\n"
    "                      sender, its recipients and subject, and the tries that\n"
    "                      failed with the last error\n"
    "  flush               sends each message, oldest first, through its server,\n"
    "                      and removes it only once the server took it (250 to\n"
    "                      its data); one that fails, for now or for good, stays\n"
    "                      with the error noted, to be tried at the next flush\n"
    "                      until it is sent or dropped; after a server that cannot\n"
    "                      be reached its other messages wait for the next flush;\n"
    "                      two flushes at once take turns, so none goes twice\n"
    "  drop ID...          removes those messages unsent\n"
    "  -v, --verbose       flush: the conversations on standard error\n"
    "  --utf8, --sjis      list: the terminal's charset\n"
    "\n"
    "A flush killed between the server's 250 and the removal leaves the\n"
    "message to go once more at the next flush.\n"
    "\n"
    "exit status: 0 done (every message sent, for flush); 1 usage, or no such\n"
    "ID; 2 the queue could not be read or written, or a message in it is\n"
    "damaged; 3, 4, 5, 6 as for send, of the first message that was not sent.\n";

// Declared ahead because queue_command holds its address, while run itself needs queue_command for
// its Arguments.
int run(int argc, char** argv);

}  // namespace

const Command queue_command = {"queue", "  tegamix queue list | flush [-v] | drop ID...\n", usage,
                               run};

namespace {

// How long hold waits for the other run before it gives up and the command ends with exit_local.
constexpr std::chrono::minutes longest_wait{10};

// The time is in microseconds, as entry_for stores it; the fraction of a second is left out of the
// text.
std::string date_of(std::int64_t us) {
  const mail::UtcTime t = mail::utc_time(us);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return text;
}

// Waits for another run that holds the queue, saying so once.
bool hold(const mail::SendQueue& queue, mail::platform::Lock& lock) {
  std::string error;
  // The first try does not wait, so nothing is said when the lock is free. Its error is not shown;
  // the one reported below comes from the second, long try.
  if (queue.hold(lock, std::chrono::milliseconds(0), error)) return true;
  mail::error_printf("tegamix queue: another tegamix holds the queue; waiting for it\n");
  if (queue.hold(lock, longest_wait, error)) return true;
  mail::error_printf("tegamix queue: %s\n", error.c_str());
  return false;
}

// Takes no lock, unlike flush and drop, so the queue can be looked at while a flush is still
// sending. A damaged message gets a line of its own and makes the status exit_local, but the rest
// are still listed.
int list(const mail::SendQueue& queue, const TerminalOptions& terminal) {
  std::vector<mail::QueuedItem> items;
  std::string error;
  if (!queue.list(items, error)) {
    mail::error_printf("tegamix queue: %s\n", error.c_str());
    return exit_local;
  }
  mail::TerminalText shown_in = terminal.settle();
  mail::Output out;
  // On a console the text goes out as UTF-8 whatever charset was settled; the choice of --sjis
  // counts when the output goes elsewhere.
  if (out.console()) shown_in.text = mail::UserCharset::utf8;
  // recode reads its input as UTF-8, so printable has to run first, on the UTF-8 text, and not on
  // the converted bytes.
  auto put = [&](const std::string& utf8) {
    out.write(mail::recode(mail::printable(utf8), mail::UserCharset::utf8, shown_in.text));
    out.write("\n");
  };
  int status = exit_ok;
  for (const mail::QueuedItem& item : items) {
    if (!item.readable) {
      put(item.id + "  damaged, never sent: " + item.damage);
      status = exit_local;
      continue;
    }
    const mail::QueueEntry& e = item.entry;
    put(item.id + "  " + date_of(e.queued_us) + "  " + std::to_string(item.size) + " bytes  from " +
        e.sender);
    std::string to;
    for (const std::string& r : e.recipients) to += (to.empty() ? "" : ", ") + r;
    put("    to: " + to);
    put("    subject: " + mail::decode_header(mail::queued_subject(e)));
    put("    server: " + e.host + " port " + std::to_string(e.port) +
        (e.account.empty() ? "" : " (account " + e.account + ")"));
    if (item.attempts > 0)
      put("    tried " + std::to_string(item.attempts) + (item.attempts == 1 ? " time" : " times") +
          ", last: " + item.last_error);
  }
  // Output that failed outweighs the status gathered so far, since the reader may not have seen
  // the whole list.
  if (!finish_output(out, "tegamix queue")) return exit_local;
  return status;
}

// Holds the lock until it returns, through every conversation with a server. A second flush
// therefore makes its list only after this one has removed what it sent, which is what keeps a
// message from going twice.
int flush(const mail::SendQueue& queue, bool verbose) {
  mail::platform::Lock lock;
  if (!hold(queue, lock)) return exit_local;
  queue.sweep();
  std::vector<mail::QueuedItem> items;
  std::string error;
  // Read once, and only after the lock is held: a list made earlier could name messages that
  // another flush has since sent. Messages queued from here on wait for the next flush.
  if (!queue.list(items, error)) {
    mail::error_printf("tegamix queue: %s\n", error.c_str());
    return exit_local;
  }
  // Keeps the first failure, as each later one is stored only while this is still exit_ok: a
  // message ending in exit_no_connection followed by a damaged one gives exit_no_connection.
  int status = exit_ok;
  std::size_t sent = 0;
  // Servers that gave no connection in this run, by host and port. The same host on ports 25 and
  // 587 makes two keys, so one port failing does not hold back messages for the other.
  std::set<std::string> unreachable;
  for (const mail::QueuedItem& item : items) {
    const std::string who = "tegamix queue: " + item.id;
    if (!item.readable) {
      mail::error_printf("%s: damaged, not sent (%s); tegamix queue drop %s removes it\n",
                         who.c_str(), item.damage.c_str(), item.id.c_str());
      if (status == exit_ok) status = exit_local;
      continue;
    }
    // Made anew for each message, so that no setting or login of one entry reaches the next, which
    // may go to another server.
    ServerOptions connection;
    connection.verbose = verbose;
    mail::ServerSettings server;
    mail::Prepared prepared;
    std::string why;
    if (!settings_of(item.entry, connection, server, prepared, why)) {
      mail::error_printf("%s: %s\n", who.c_str(), why.c_str());
      queue.note_failure(item.id, why, error);
      if (status == exit_ok) status = exit_usage;
      continue;
    }
    const std::string key = server.host + " port " + std::to_string(server.port);
    // Skipped without a noted failure, so its count of tries does not go up. The status needs no
    // change either: the message that put the key in the set has already made it a failure.
    if (unreachable.count(key)) {
      mail::error_printf("%s: not tried, %s could not be reached\n", who.c_str(), key.c_str());
      continue;
    }
    std::string failure;
    // The mode must be never: the message is already in the queue, and another mode could add it a
    // second time under a new ID.
    const int got =
        send_ready(who.c_str(), connection, server, prepared, false, QueueMode::never, &failure);
    if (got == exit_ok) {
      bool missing = false;
      // A message that is already gone counts as removed, since all that matters is that it cannot
      // be sent again. Any other failure to remove it is told, because the next flush would send
      // it once more.
      if (!queue.remove(item.id, missing, error) && !missing) {
        mail::error_printf("%s: sent, but it stays in the queue and would go again: %s\n",
                           who.c_str(), error.c_str());
        if (status == exit_ok) status = exit_local;
      }
      ++sent;
      continue;
    }
    // Only a missing connection rules the server out for the rest of the run. After a refusal of
    // one message, the next one for the same server is still tried.
    if (got == exit_no_connection) unreachable.insert(key);
    // send_ready may fail without having reported an error in words; the list then shows this text
    // as the last error.
    if (!queue.note_failure(item.id, failure.empty() ? "not sent" : failure, error))
      mail::error_printf("%s: %s\n", who.c_str(), error.c_str());
    if (status == exit_ok) status = got;
  }
  // Of five messages with three sent, one damaged and one not tried, this says 3 sent, 2 left. An
  // empty queue is passed over in silence and the status is exit_ok.
  if (!items.empty())
    mail::error_printf("tegamix queue: %zu sent, %zu left in the queue\n", sent,
                       items.size() - sent);
  return status;
}

// Takes the same lock as flush, so a message is not removed while a flush is sending it. An ID
// that fails does not stop the others, and the status is that of the first failure.
int drop(const mail::SendQueue& queue, const std::vector<std::string>& ids) {
  mail::platform::Lock lock;
  if (!hold(queue, lock)) return exit_local;
  int status = exit_ok;
  for (const std::string& id : ids) {
    bool missing = false;
    std::string error;
    if (queue.remove(id, missing, error)) {
      mail::error_printf("tegamix queue: dropped %s\n", id.c_str());
      continue;
    }
    mail::error_printf(
        "tegamix queue: %s\n",
        missing ? ("no queued message " + mail::printable(id)).c_str() : error.c_str());
    if (status == exit_ok) status = missing ? exit_usage : exit_local;
  }
  return status;
}

int run(int argc, char** argv) {
  std::vector<std::string> words;
  bool verbose = false;
  TerminalOptions terminal;
  Arguments args(queue_command, argc, argv);
  // The first call that takes the argument ends the chain, so unknown must stay last: it reports
  // an error for whatever gets that far.
  while (args.next())
    args.flag("-v", verbose) || args.flag("--verbose", verbose) || terminal.take(args) ||
        args.operands(words) || args.unknown();
  if (args.stopped()) return args.status();
  if (words.empty()) return args.usage_error("list, flush or drop ID is needed");
  const std::string action = words.front();
  // The first plain word is the action and what remains are the IDs. Options may stand before or
  // after it, so -v flush and flush -v read the same.
  words.erase(words.begin());
  if (action != "list" && action != "flush" && action != "drop")
    return args.usage_error(mail::printable(action) + ": neither list, flush nor drop");
  // drop needs at least one ID, and the other two take none. This is checked before the queue is
  // opened, so a mistyped command does not touch it.
  if (action == "drop" ? words.empty() : !words.empty())
    return args.usage_error(action == "drop" ? "drop needs the ID of a queued message"
                                             : action + " takes no ID");
  mail::SendQueue queue;
  std::string error;
  if (!open_send_queue(queue, error)) {
    mail::error_printf("tegamix queue: %s\n", error.c_str());
    return exit_local;
  }
  if (action == "list") return list(queue, terminal);
  if (action == "flush") return flush(queue, verbose);
  return drop(queue, words);
}

}  // namespace
}  // namespace cli
