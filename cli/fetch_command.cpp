// fetch_command.cpp -- tegamix fetch: a POP3 mailbox or an IMAP folder,
// stored into a Maildir and printed as decode prints.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "command.h"
#include "mail/core/platform.h"
#include "counting_store.h"
#include "folder_choice.h"
#include "folder_watch.h"
#include "delivery_options.h"
#include "exit_status.h"
#include "mail/core/output.h"
#include "mail/core/platform.h"
#include "mail/fetch/imap_fetch.h"
#include "mail/fetch/pop3_fetch.h"
#include "mail/net/account.h"
#include "mail/net/credentials.h"
#include "options.h"
#include "server_options.h"
#include "retry_wait.h"
#include "stderr_diagnostics.h"
#include "stop_signals.h"
#include "terminal_options.h"

namespace cli {
namespace {

// Turns the command line into a connection, an account and fetch options, then fetches mail once
// or, with --watch, round after round. run reads the options and picks the protocol; the POP3 path
// and run_imap both settle server, user and target in settle_fetch, then hand fetch_with_password
// a callable that does one round. That function holds the password, the stop signals, the summary
// and the exit status, so the two paths differ in the round and, for an IMAP watch, in the wait.
// There the round and the wait share a set of folder names, which the wait fills and the next
// round reads.
const char usage[] =
    "usage: tegamix fetch --pop3 HOST[:PORT] --user NAME\n"
    "                     [--password-file FILE|--password-command CMD]\n"
    "                     [--tls|--starttls] [--cafile FILE] [--allow-plain-auth]\n"
    "                     [--account NAME] [--maildir DIR|--mbox FILE|--deliver CMD]\n"
    "                     [--all] [--delete] [--watch [--interval SECONDS]]\n"
    "                     [--max-size BYTES] [--utf8|--sjis] [--timeout SECONDS]\n"
    "                     [--quiet] [-v|--verbose]\n"
    "       tegamix fetch --imap HOST[:PORT] --user NAME [--folder NAME]\n"
    "                     [the options above]\n"
    "\n"
    "Retrieves the messages of a POP3 mailbox and prints them as tegamix decode\n"
    "does; with --maildir each is stored into the Maildir DIR, every byte as the\n"
    "server sent it but with LF line ends, and synced to disk; the UIDs of the\n"
    "messages stored are kept in DIR (tegamix-uids), so that a message is stored\n"
    "once however often fetch runs or is stopped. With --delete each message is\n"
    "deleted from the server once stored (or printed whole, without --maildir),\n"
    "and so are messages an earlier run stored but did not delete. The\n"
    "password is the first line of --password-file (a file only its owner may\n"
    "read), the first output line of --password-command, the environment\n"
    "variable TEGAMIX_PASSWORD, or else asked for on the terminal; never a\n"
    "command-line argument. It goes only over TLS or to a loopback address.\n"
    "\n"
    "  --pop3 HOST[:PORT]  the server (port 995 with TLS, or 110 with --starttls);\n"
    "                      an IPv6 address in brackets: [::1]:110\n"
    "  --tls               TLS from the first byte (the default for port 995)\n"
    "  --starttls          STLS required; without either, STLS when the server\n"
    "                      offers it\n"
    "  --cafile FILE       certificates to trust besides the system's (PEM)\n"
    "  --fingerprint sha256:HEX  accept this certificate alone (the SHA-256 of it\n"
    "                      or of its public key), for a self-signed server\n"
    "  --allow-plain-auth  send the password without TLS to a non-loopback address\n"
    "  --account NAME      the settings of [NAME] in the accounts file\n"
    "  --maildir DIR       store into the Maildir DIR (made, 0700, when missing)\n"
    "  --mbox FILE         append to the mbox FILE instead (mboxrd, as mutt reads\n"
    "                      it; locked with fcntl and FILE.lock, synced before a\n"
    "                      message is deleted); the UIDs in FILE.tegamix-uids\n"
    "  --deliver CMD       hand each message to CMD (run by the shell) on its\n"
    "                      standard input, as to procmail; it counts as stored\n"
    "                      only when CMD exits 0. The UIDs are kept in\n"
    "                      ~/.local/state/tegamix (%LOCALAPPDATA%\\tegamix)\n"
    "  --deliver-timeout SECONDS  how long CMD may take for a message (default\n"
    "                      300); then it is stopped and the message kept\n"
    "  --watch             stay running: fetch again every --interval SECONDS\n"
    "                      (default 300; over IMAP as soon as mail comes, by\n"
    "                      IDLE where offered, for up to 8 folders), and after a\n"
    "                      failure wait longer each time (up to 15 minutes);\n"
    "                      one line for each round that brought mail. SIGTERM\n"
    "                      or Ctrl-C ends it between messages (a second at once)\n"
    "  --all               fetch the messages stored before again too\n"
    "  --max-size BYTES    leave larger messages on the server (K, M, G: units of\n"
    "                      1024, 1024 K, 1024 M; default 256M), each named; one\n"
    "                      that comes larger than this, or than twice the size\n"
    "                      the server gave it, ends the fetch\n"
    "  --utf8, --sjis      the terminal's text: UTF-8 (the default on Linux) or\n"
    "                      Shift_JIS, code page 932 (the default on Windows)\n"
    "  --timeout SECONDS   each wait for the server, 30 to 300 (default 60); each\n"
    "                      reply must come whole within five times that (the\n"
    "                      whole login too), and a message within that and a\n"
    "                      second for each 64 KB of twice its listed size, at\n"
    "                      most of --max-size; however fast bytes come\n"
    "  --quiet             no line at the end on what was stored (\"3 new messages\n"
    "                      (2.1 MB) stored in ~/Mail/home\", \"no new mail\")\n"
    "  -v, --verbose       the conversation on standard error, secrets hidden\n"
    "\n"
    "Messages larger than 32 MB are stored whole but shown by their header only.\n"
    "\n"
    "With --imap the messages of one IMAP folder are fetched (port 993 with TLS,\n"
    "or 143 with --starttls; STARTTLS as STLS above). The UIDs kept in the\n"
    "Maildir go with the folder's UIDVALIDITY: when the server gives the folder a\n"
    "new one, its messages are fetched again. Messages are fetched without being\n"
    "marked as seen, and those another client has marked \\Deleted are left\n"
    "alone.\n"
    "  --folder NAME       the folder (default INBOX), named as tegamix folders\n"
    "                      lists it, Japanese names as they are; with --account\n"
    "                      alone, it asks for the account's IMAP server (which\n"
    "                      is also taken when the account names no POP3 one).\n"
    "                      Given more than once, each folder goes into its own\n"
    "                      Maildir++ subfolder DIR/.Name (INBOX into DIR)\n"
    "  --all-folders       every subscribed folder so\n"
    "  --every-folder      every folder so, subscribed or not\n"
    "  --maildir-per-folder  each folder into a Maildir of its own in a tree\n"
    "                      instead: Work/Projects into DIR/Work/Projects (INBOX\n"
    "                      into DIR), each level a name any system's files may\n"
    "                      have (\"..\", \"CON\", \"a:b\" are changed)\n"
    "  --delete            with --imap (which then needs --maildir): marks each\n"
    "                      message stored, now or before, \\Deleted on the server\n"
    "                      and expunges those, and no other\n"
    "\n"
    "exit status: 0 fetched; 1 usage; 2 a file could not be read or written, or\n"
    "the output failed; 3 no connection, or none secure enough (a certificate\n"
    "that does not verify, no STLS or STARTTLS); 4 the server refused (the login\n"
    "or a command); 6 the conversation broke off (no reply in time, closed, a\n"
    "reply that is no POP3 or IMAP reply or is too long); 7 every message was\n"
    "stored, but the server did not delete the ones marked (its QUIT failed).\n";

// Declared ahead of the command's entry, which holds its address, while its body needs that entry
// to build the Arguments.
int run(int argc, char** argv);

}  // namespace

const Command fetch_command = {
    "fetch",
    "  tegamix fetch --pop3 HOST[:PORT] --user NAME [--password-file FILE]\n"
    "                [--tls|--starttls] [--account NAME] [--maildir DIR [--all]]\n"
    "                [--delete] [--max-size BYTES] [--utf8|--sjis] [--timeout SECONDS]\n"
    "                [--quiet] [-v|--verbose]\n"
    "  tegamix fetch --imap HOST[:PORT] --user NAME [--folder NAME] ...\n",
    usage, run};

namespace {

// How a fetch stays: --watch and its --interval.
struct Watch {
  bool on = false;
  // In seconds. run compares with the same 300 to tell whether --interval was given, so the
  // default here, that check and the usage text have to change together.
  int interval = 300;
};

// Declared here because run, which calls it, comes first. The folders are taken by value: run_imap
// recodes their names and may add one.
int run_imap(ServerOptions& connection, const mail::FetchOptions& common, FolderChoice folders,
             const DeliveryOptions& delivery, const Watch& watch, bool quiet, Arguments& args);

// The server, the user and the Maildir, as both paths settle them: 0, or
// the status of the usage error.
template <typename Account, typename Options>
int settle_fetch(ServerOptions& connection, const Ports& ports, Account& account, Options& options,
                 const DeliveryOptions& delivery, mail::Account& settings, Arguments& args) {
  // The protocol's name serves twice: after two dashes as the option named in error messages, and
  // below as the section of the accounts file that the maildir is read from.
  std::string option = "--";
  option += ports.protocol;
  std::string why;
  // On failure the reason stands alone when there is no server to blame; otherwise it follows the
  // option it concerns, as in "--imap: reason".
  if (!settle_server(connection, ports, account.server, settings, why)) {
    if (connection.server.empty()) return args.usage_error(why);
    option += ": ";
    option += why;
    return args.usage_error(option);
  }
  if (connection.user.empty()) {
    option += " and --user are needed";
    return args.usage_error(option);
  }
  // Asked while options.maildir still holds only what the command line gave. Filling in the
  // account's maildir first would make a mere setting conflict with a delivery option that is
  // meant to override it.
  const std::string conflict = delivery.conflict(options.maildir);
  if (!conflict.empty()) return args.usage_error(conflict);
  if (options.maildir.empty() && !delivery.elsewhere())
    options.maildir = settings.get(ports.protocol, "maildir");
  // Done after both sources are merged, so that a ~ in the accounts file, which no shell has
  // expanded, works like one on the command line.
  options.maildir = mail::platform::expand_home(options.maildir);
  if (options.all && options.maildir.empty() && !delivery.elsewhere())
    return args.usage_error("--all goes with --maildir (without it every message is fetched)");
  return 0;
}

// The messages in a Maildir's new/ with their sizes, to tell what a fetch
// stored.
struct NewMail {
  // File name to size in bytes. The name is what tells an old message from a new one; the size
  // only goes into the sum.
  std::map<std::string, std::uint64_t> files;
};

// A snapshot that fetch_with_password takes before and after a round, to count the names that
// appeared in between. An empty maildir gives an empty map, so that both snapshots agree and
// nothing is counted.
NewMail new_mail(const std::string& maildir) {
  NewMail m;
  if (maildir.empty()) return m;
  const std::string folder = maildir + mail::platform::path_separator() + "new";
  for (const std::string& name : mail::platform::list_files(folder)) {
    const std::int64_t size =
        mail::platform::file_size(folder + mail::platform::path_separator() + name);
    // The size comes signed. A negative one, converted as it is, would add an enormous number to
    // the total, so it counts as 0 and the message is still counted.
    m.files[name] = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  }
  return m;
}

// 2.1 MB, 340 KB, 12 bytes.
std::string human_size(std::uint64_t bytes) {
  // Room for the longest text: the largest 64-bit count gives "17179869184.0 GB", 16 characters.
  // The unit is chosen before rounding, so 1048575 bytes read "1024 KB" and one byte more reads
  // "1.0 MB".
  char text[32];
  if (bytes < 1024)
    std::snprintf(text, sizeof text, "%llu byte%s", static_cast<unsigned long long>(bytes),
                  bytes == 1 ? "" : "s");
  else if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024);
  else if (bytes < 1024ull * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
  else
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1024 * 1024 * 1024));
  return text;
}

// The Maildir as the user would write it: the home folder as ~.
std::string shown_path(const std::string& path) {
  const std::string home = mail::platform::home_folder();
  // The character after the home folder must be a separator: with the home /home/u, /home/u/Mail
  // becomes ~/Mail, but /home/users/Mail stays as it is. The path has to be longer than the home
  // folder for that character to exist, so the home folder itself is shown in full.
  if (!home.empty() && path.size() > home.size() && path.compare(0, home.size(), home) == 0 &&
      (path[home.size()] == '/' || path[home.size()] == mail::platform::path_separator())) {
    std::string shown(1, '~');
    shown.append(path, home.size());
    return shown;
  }
  return path;
}

// The line that ends a fetch.
std::string summary_line(const std::string& maildir, std::size_t stored, std::uint64_t bytes,
                         int printed) {
  // With a Maildir the numbers are those of the files that appeared in it: 3 files of 2202010
  // bytes together give "3 new messages (2.1 MB) stored in" and the path. Without one only the
  // count of printed messages matters, and stored and bytes are ignored.
  if (!maildir.empty()) {
    if (stored == 0) return "no new mail";
    return std::to_string(stored) + (stored == 1 ? " new message (" : " new messages (") +
           human_size(bytes) + ") stored in " + shown_path(maildir);
  }
  if (printed == 0) return "no new mail";
  return std::to_string(printed) + (printed == 1 ? " message" : " messages") +
         " written to standard output";
}

// The end both paths share: the password, the fetch, the output finished,
// the summary, the exit status.
// After a round that failed for a reason that may pass (no connection, a
// conversation broken off, the server busy), the watch goes on.
bool passing(mail::Outcome o) {
  // not_deleted belongs here because the messages are already stored, and a later round deletes
  // what an earlier one stored but left on the server. An outcome not listed, such as a local
  // error, ends the watch.
  return o == mail::Outcome::no_connection || o == mail::Outcome::broken ||
         o == mail::Outcome::failed_for_now || o == mail::Outcome::not_deleted;
}

// The store of a round for a Maildir (each folder of several has its own).
using StoreFor = std::function<mail::OpenStore(const std::string& maildir)>;
// The wait between two rounds that went well: true when a stop was asked.
using Waiter = std::function<bool(std::chrono::seconds)>;

// The wait used unless the caller gives another: it lasts the whole time, or until a stop is
// asked.
bool plain_wait(std::chrono::seconds time) { return wait_unless_stopped(time); }

// Calls fetch once a round with the account, the options, a context and a way to open further
// stores. Output, report, diagnostics and stores are made anew for each round; the account, the
// options and the count of failures last across rounds. Both ways out of the loop forget the
// password first.
template <typename Account, typename Options, typename Fetch>
int fetch_with_password(const ServerOptions& connection, Account& account, Options& options,
                        const DeliveryOptions& delivery, const Watch& watch, bool quiet,
                        Fetch&& fetch, const Waiter& between = plain_wait) {
  account.user = connection.user;
  options.label = connection.server;
  std::string why;
  // Read once, before the loop, so that a watch does not ask again each round; the password then
  // stays in the account until the loop ends. account.server must be settled by now, since it is
  // passed along.
  if (!read_password(connection, account.server, account.password, why)) {
    mail::error_printf("tegamix fetch: %s\n", why.c_str());
    return secret_failure_status(connection);
  }
  // Set up only after the password is there: from here on a signal is a request that the loop and
  // the fetch look for, and nothing looks for it while a prompt waits.
  catch_stop_signals();
  const auto interval = std::chrono::seconds(watch.interval);
  // The bound for waits after failures, never below the interval itself: an interval of 300 gives
  // 900 seconds, one of 3600 gives 3600.
  const auto longest = std::max<std::chrono::seconds>(interval, std::chrono::minutes(15));
  int failures = 0;
  for (;;) {
    // Has to come before the fetch stores anything, or the new files would pass for old ones.
    const NewMail before = new_mail(options.maildir);
    // Declared before the diagnostics and the context, which refer to it, and so destroyed after
    // them.
    mail::Output out;
    if (out.console())
      options.print.terminal.text = mail::UserCharset::utf8;  // a console shows every character
    mail::PrintReport report;
    StderrDiagnostics diagnostics("tegamix fetch", &out);
    // Points at an object of this round, so it is set again in each round and is not to be used
    // once the round is over.
    options.print.diagnostics = &diagnostics;
    // Every store opened in this round adds to this one counter, the context's own as well as
    // those from store_for, so a round over several folders gives one total. The line of a watch
    // uses it; a single fetch compares the snapshots instead.
    std::size_t stored = 0;
    mail::FetchContext context{mail::network(),
                               counting(delivery.open_store(options.maildir, diagnostics), stored),
                               out,
                               report,
                               diagnostics,
                               stop_requested};
    // Borrows this round's diagnostics and counter by reference, so a fetch must not keep it for
    // later.
    const StoreFor store_for = [&](const std::string& maildir) {
      return counting(delivery.open_store(maildir, diagnostics), stored);
    };
    const mail::Outcome outcome = fetch(account, options, context, store_for);
    // Finished before the summary is written: the printed messages then come first, and a failed
    // output leaves the summary out and decides the exit status.
    const bool output_ok = finish_output(out, "tegamix fetch");
    if (!watch.on && output_ok && !quiet) {
      const NewMail after = new_mail(options.maildir);
      std::size_t count = 0;
      std::uint64_t bytes = 0;
      for (const auto& [name, size] : after.files)
        if (!before.files.count(name)) {
          ++count;
          bytes += size;
        }
      const std::string line = summary_line(options.maildir, count, bytes, report.messages);
      // "no new mail" would mislead after a fetch that failed, so other outcomes get the line only
      // when something did arrive before the failure.
      if (!line.empty() &&
          (outcome == mail::Outcome::done || outcome == mail::Outcome::not_deleted || count > 0))
        mail::error_printf("tegamix fetch: %s\n", line.c_str());
    }
    // The loop ends when there is no watch, when the output failed, when a stop was asked during
    // the round, or when the failure is not one that passes.
    if (!watch.on || !output_ok || stop_requested() ||
        (outcome != mail::Outcome::done && !passing(outcome))) {
      mail::forget(account.password);
      // A failed output outranks the outcome of the fetch. A stop asked during a round still
      // reports how that round went, while one asked during a wait, below, gives exit_ok.
      return output_ok ? exit_status(outcome) : exit_local;
    }
    // After a failure: five seconds (or the interval when shorter), twice
    // that after the next, and so on up to the longest wait.
    auto wait = outcome == mail::Outcome::done
                    ? interval
                    : std::min<std::chrono::seconds>(interval, std::chrono::seconds(5));
    if (outcome == mail::Outcome::done) {
      // A good round starts the count afresh, so the next failure waits five seconds again and not
      // where the last series stopped.
      failures = 0;
      if (stored > 0 && !quiet)
        mail::error_printf("tegamix fetch: %s: %s %zu new message%s\n",
                           mail::platform::rfc5322_date().c_str(), options.label.c_str(), stored,
                           stored == 1 ? "" : "s");
    } else {
      // failures is counted up only after this call, so the first failure passes 0 and waits the
      // plain five seconds. With the default interval the next waits are 10, 20 and 40 seconds,
      // and so on up to 900.
      wait = retry_wait(wait, longest, failures);
      ++failures;
      mail::error_printf("tegamix fetch: trying again in %lld s\n",
                         static_cast<long long>(wait.count()));
    }
    std::fflush(stderr);  // a watch's lines are read while it runs
    // After a failure the plain wait is used even when the caller gave its own: one that returns
    // as soon as mail comes would cut the growing delay short.
    if (outcome == mail::Outcome::done ? between(wait) : wait_unless_stopped(wait)) {
      mail::forget(account.password);
      return exit_ok;
    }
  }
}

// BYTES, or a number of K, M or G; false when it is not one.
bool read_size(const std::string& text, std::uint64_t& bytes) {
  std::size_t digits = 0;
  bytes = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    // Checked before each multiplication, so the number is at most 2^40 there and ten times that
    // plus a digit cannot overflow. The largest number that passes is 10995116277769.
    if (bytes > (1ull << 40)) return false;
    bytes = bytes * 10 + static_cast<std::uint64_t>(text[digits++] - '0');
  }
  // Refuses a unit without a number ("M") and zero in any unit ("0", "0K"), which would leave no
  // message small enough.
  if (digits == 0 || bytes == 0) return false;
  const std::string unit = text.substr(digits);
  // The rest must be nothing or exactly one letter: "10M" is 10 shifted by 20, or 10485760 bytes,
  // while "10MB" gives -1 and is refused.
  const int shift = unit.empty()                 ? 0
                    : unit == "K" || unit == "k" ? 10
                    : unit == "M"                ? 20
                    : unit == "G"                ? 30
                                                 : -1;
  if (shift < 0) return false;
  // A size past what 64 bits hold is as good as no bound.
  bytes = bytes > (UINT64_MAX >> shift) ? UINT64_MAX : bytes << shift;
  return true;
}

int run(int argc, char** argv) {
  ServerOptions connection;
  // The IMAP server is kept apart from connection.server, which takes the value of --pop3, so that
  // run can see which protocol was asked for and refuse both at once.
  std::string imap_server, max_size;
  FolderChoice folders;
  bool quiet = false;
  mail::Pop3Account account;
  mail::FetchOptions options;
  DeliveryOptions delivery;
  Watch watch;
  TerminalOptions terminal;
  Arguments args(fetch_command, argc, argv);
  // Each call returns true when it took the argument, which skips the rest of the chain.
  // args.unknown() therefore has to stay last, and a new option goes anywhere before it.
  while (args.next())
    args.value("--pop3", connection.server) || connection.take(args) ||
        args.value("--maildir", options.maildir) || delivery.take(args) ||
        args.flag("--delete", options.remove) || args.flag("--watch", watch.on) ||
        args.number("--interval", watch.interval, 1, 86400) || args.flag("--all", options.all) ||
        args.value("--max-size", max_size) || terminal.take(args) ||
        args.value("--imap", imap_server) || folders.take(args) || args.flag("--quiet", quiet) ||
        args.unknown();
  if (args.stopped()) return args.status();
  // Settled before the paths part: run_imap copies these print options and needs the arguments'
  // charset in them to recode folder names.
  options.print.terminal = terminal.settle();
  if (watch.interval != 300 && !watch.on) return args.usage_error("--interval goes with --watch");
  if (!imap_server.empty() && !connection.server.empty())
    return args.usage_error("--pop3 and --imap exclude each other");
  // Neither given: the account's server; IMAP when --folder asks for it, or
  // when the account names an IMAP server and no POP3 one.
  bool imap = !imap_server.empty();
  // These settings only choose the protocol; settle_fetch gets an object of its own. An account
  // that names both servers is fetched over POP3 unless a folder option was given, and one that
  // names only an IMAP server over IMAP.
  if (connection.server.empty() && !imap && !connection.account.empty()) {
    mail::Account settings;
    std::string why;
    if (!mail::load_account(connection.account, settings, why)) return args.usage_error(why);
    imap = folders.given() || folders.tree ||
           (settings.get("pop3", "host").empty() && !settings.get("imap", "host").empty());
  }
  // read_size writes straight into the options. That is harmless on failure, since the usage error
  // ends the run, and without the option the default bound stays.
  if (!max_size.empty() && !read_size(max_size, options.max_size))
    return args.usage_error("--max-size wants a number of bytes (or of K, M or G), not " +
                            max_size);
  if (imap) {
    // Empty when the account decided for IMAP; the server is then left for settle_server to find
    // in the settings.
    connection.server = imap_server;
    return run_imap(connection, options, folders, delivery, watch, quiet, args);
  }
  // With an account and no server on the command line these options have already led to IMAP. They
  // get here only beside --pop3, or with neither a server nor an account.
  if (folders.given() || folders.tree)
    return args.usage_error("--folder, --all-folders and --maildir-per-folder are for --imap");
  if (connection.server.empty() && connection.account.empty())
    return args.usage_error("--pop3 and --user are needed");
  mail::Account settings;
  if (const int status =
          settle_fetch(connection, pop3_ports, account, options, delivery, settings, args))
    return status;
  // A POP3 account has one mailbox, so the store already in the context is enough and store_for is
  // ignored. No wait is passed either: a POP3 watch simply polls at its interval.
  return fetch_with_password(
      connection, account, options, delivery, watch, quiet,
      [](const mail::Pop3Account& a, const mail::FetchOptions& o, mail::FetchContext& c,
         const StoreFor&) { return mail::pop3_fetch(a, o, c); });
}

// The IMAP path: the same options, the folder's name in UTF-8.
int run_imap(ServerOptions& connection, const mail::FetchOptions& common, FolderChoice folders,
             const DeliveryOptions& delivery, const Watch& watch, bool quiet, Arguments& args) {
  mail::ImapAccount account;
  mail::ImapFetchOptions options;
  // The IMAP options are a type of their own, so each shared setting is copied by hand; one added
  // to FetchOptions has no effect over IMAP until it is copied here too. The label is filled in
  // later by fetch_with_password.
  options.maildir = common.maildir;
  options.remove = common.remove;
  options.all = common.all;
  options.max_size = common.max_size;
  options.print = common.print;
  mail::Account settings;
  if (const int status =
          settle_fetch(connection, imap_ports, account, options, delivery, settings, args))
    return status;
  // The command line is in the terminal's text; the accounts file in UTF-8.
  for (std::string& f : folders.named)
    f = mail::recode(f, options.print.terminal.arguments, mail::UserCharset::utf8);
  // One --folder counts as the plain single folder, and without a choice the account's folder is
  // taken, or else the default already in the options. This must be settled before the tree of one
  // folder below, which copies it.
  if (folders.named.size() == 1)
    options.folder = folders.named.front();
  else if (!folders.given() && !settings.get("imap", "folder").empty())
    options.folder = settings.get("imap", "folder");
  if (folders.tree && (options.maildir.empty() || delivery.elsewhere()))
    return args.usage_error("--maildir-per-folder goes with --maildir");
  // A tree of one folder: that folder (INBOX into the target itself).
  if (folders.tree && folders.named.empty() && !folders.subscribed && !folders.every)
    folders.named.push_back(options.folder);
  // Stricter than POP3, where a message printed whole may be deleted too.
  if (options.remove && options.maildir.empty() && !delivery.elsewhere())
    return args.usage_error(
        "--delete with --imap needs --maildir: nothing is deleted before it is stored");
  // The callable may hold folders by reference, because fetch_with_password returns before this
  // function does.
  if (!watch.on)
    return fetch_with_password(
        connection, account, options, delivery, watch, quiet,
        [&folders](const mail::ImapAccount& a, const mail::ImapFetchOptions& o,
                   mail::FetchContext& c, const StoreFor& store_for) {
          return folders.several() ? fetch_folders(a, o, folders, c, store_for)
                                   : mail::imap_fetch(a, o, c);
        });
  // A watch: after the first round, the folder (or each of the first few of
  // several) waits on an IDLE connection of its own, which tells what came
  // since the round too; a round takes only the folders that woke. When the
  // interval passes a round takes every folder (those past the bound, those
  // on a server without IDLE, new ones).
  FolderWatch waiting;
  // The folders the next round is to take, in UTF-8; empty means all of them. The wait fills it
  // and the round passes it to fetch_folders. It lives outside both, since it carries the news
  // from one to the other.
  std::set<std::string> next;
  const auto round = [&](const mail::ImapAccount& a, const mail::ImapFetchOptions& o,
                         mail::FetchContext& c, const StoreFor& store_for) {
    // Starts with the single folder, which is right when imap_fetch runs alone; fetch_folders
    // replaces it with the whole list it settled on, even in a round that fetches only some.
    std::vector<std::string> taken{o.folder};
    // With a single folder next is not consulted: that folder is fetched in every round, whatever
    // woke the wait.
    const mail::Outcome outcome = folders.several()
                                      ? fetch_folders(a, o, folders, c, store_for, next, &taken)
                                      : mail::imap_fetch(a, o, c);
    // A round that failed may have left any folder half done.
    if (outcome != mail::Outcome::done) next.clear();
    // Started once, after the first round that went well, as only then is the list of folders
    // known to be complete. If the first round fails, a later good one starts it.
    if (outcome == mail::Outcome::done && !waiting.started()) waiting.start(a, o, taken);
    return outcome;
  };
  // Returns true on a stop, as a Waiter must, and leaves in next the folders that woke.
  const Waiter between = [&](std::chrono::seconds most) { return waiting.wait(most, next); };
  return fetch_with_password(connection, account, options, delivery, watch, quiet, round, between);
}

}  // namespace
}  // namespace cli
