// sendmail_command.cpp -- tegamix sendmail: the sendmail-compatible entry
// that mail clients, git and cron call with a whole message on standard
// input. It is a command of tegamix only; nothing makes it the system's
// sendmail.
#include <string>
#include <vector>

#include "command.h"
#include "exit_status.h"
#include "mail/compose/mailbox.h"
#include "mail/text/printable.h"
#include "options.h"
#include "prepared_send.h"
#include "server_options.h"

namespace cli {
namespace {

// Accepts the command line that callers of sendmail use and turns it into the options of a
// prepared message read from standard input. run sorts the arguments, falls back to the account
// "default" when no server or account is named, parses the addresses, settles the server and
// leaves the reading and sending to send_prepared. The order counts: the fallback must come before
// settle_server, and usage errors found here are reported before any of the message is read.
const char usage[] =
    "usage: tegamix sendmail [-t] [-i|-oi] [-f FROM] [-F NAME] [--account NAME]\n"
    "                        [--smtp HOST[:PORT] [server options of send]]\n"
    "                        [--queue|--queue-only]\n"
    "                        [-v|--verbose] [-oOPTION]... [--] [ADDR]...\n"
    "\n"
    "Sends the whole message on standard input, as sendmail does, through the\n"
    "SMTP server of an account in the accounts file: --account NAME, else the\n"
    "account [default]. The recipients are the ADDRs, and with -t also the\n"
    "message's To, Cc and Bcc; Bcc is dropped from what is sent. The envelope\n"
    "sender is -f FROM, else the message's From (or Sender), else the account's\n"
    "from. The message goes as it is but for what SMTP needs, as with send's\n"
    "prepared messages. Mail clients call it so:\n"
    "\n"
    "  mutt:  set sendmail=\"tegamix sendmail --account work\"\n"
    "  git:   git config sendemail.sendmailCmd \"tegamix sendmail --account work\"\n"
    "\n"
    "  -t                  recipients from To, Cc and Bcc as well\n"
    "  -i, -oi             a line of a single dot does not end the message (it\n"
    "                      never does here: the whole input is the message)\n"
    "  -f FROM, -fFROM     the envelope sender\n"
    "  -F NAME, -FNAME     the display name for a From that the message lacks\n"
    "  --account NAME      the account whose SMTP server, user and password to use\n"
    "  --smtp HOST[:PORT]  a server without an account, with send's options for\n"
    "                      it: --tls, --starttls, --cafile FILE, --fingerprint\n"
    "                      sha256:HEX, --allow-plain-auth,\n"
    "                      --user NAME, --password-file FILE, --password-command CMD,\n"
    "                      --oauth2-token-file FILE, --timeout SECONDS\n"
    "  --queue             keep the message in the send queue when the server\n"
    "                      cannot be reached, as send --queue does\n"
    "  --queue-only        keep it in the send queue without trying the server\n"
    "  -v, --verbose       the conversation with the server on standard error\n"
    "  -oOPTION, -B TYPE, -BTYPE, -bm, -N DSN, -R RET, -V ENVID, -m, -n, -U\n"
    "                      accepted and ignored, as sendmail's callers pass them\n"
    "  --                  the arguments after it are addresses\n"
    "\n"
    "exit status: 0 sent, or queued; 1 usage, or no sender or recipient; 2 standard input\n"
    "could not be read; 3 no connection, or none secure enough; 4 the server\n"
    "refused (5xx), or cannot take the message (8-bit addresses without\n"
    "SMTPUTF8); 5 the server failed for now (4xx); 6 the conversation broke off.\n";

// Declared early since sendmail_command needs its address, while the body below needs
// sendmail_command for Arguments.
int run(int argc, char** argv);

}  // namespace

const Command sendmail_command = {
    "sendmail",
    "  tegamix sendmail [-t] [-i|-oi] [-f FROM] [-F NAME] [--account NAME]\n"
    "               [--queue|--queue-only] [-v|--verbose] [-oOPTION]... [--] [ADDR]...\n"
    "               < MESSAGE\n",
    usage, run};

namespace {

int run(int argc, char** argv) {
  std::string from, name, joined_from, ignored;
  std::vector<std::string> recipients;
  // dot, dot_option and flag, like the string ignored, only give accepted options somewhere to put
  // their value; nothing reads them afterwards. no_more is different: it steers the loop.
  bool read_recipients = false, dot = false, dot_option = false, no_more = false, flag = false;
  ServerOptions connection;
  QueueMode queue = QueueMode::never;
  Arguments args(sendmail_command, argc, argv);
  while (args.next()) {
    // Once "--" has been seen no option is tried any more, so a later "-t" cannot switch on
    // reading the recipients from the message.
    if (no_more) {
      args.operands(recipients) || args.unknown();
      continue;
    }
    // Exact spellings are tried before the attached ones, so "-oi" is taken by its own flag and
    // not as "-o" with the text "i". The address operands and unknown close the chain: an earlier
    // place would let them claim arguments meant for an option.
    args.flag("-t", read_recipients) || args.flag("-i", dot) || args.flag("-oi", dot_option) ||
        args.value("-f", from) || args.value("-F", name) || args.flag("--", no_more) ||
        args.value("--smtp", connection.server) ||
        // What callers pass for sendmail's sake, which means nothing here.
        args.value("-B", ignored) || args.value("-N", ignored) || args.value("-R", ignored) ||
        args.value("-V", ignored) || args.flag("-bm", flag) || args.flag("-m", flag) ||
        args.flag("-n", flag) || args.flag("-U", flag) || args.attached("-o", ignored) ||
        args.attached("-B", ignored) || args.attached("-f", joined_from) ||
        args.attached("-F", name) || take_queue_options(args, queue) ||
        connection.take(args, true) || args.operands(recipients) || args.unknown();
  }
  if (args.stopped()) return args.status();
  // "-f FROM" and "-fFROM" fill separate strings, which is what makes it possible to notice that
  // both forms were used. "-F" has no such check: its two forms share name, and the later one
  // wins.
  if (!joined_from.empty()) {
    if (!from.empty()) return args.usage_error("-f is given twice");
    from = joined_from;
  }
  // Applied only when both are empty: with --smtp alone the account stays empty, so the server
  // given is not mixed with settings of [default].
  if (connection.account.empty() && connection.server.empty()) connection.account = "default";
  mail::PreparedOptions options;
  options.recipients_from_fields = read_recipients;
  options.full_name = name;
  std::string why;
  for (const std::string& r : recipients) {
    // Callers pass bare addresses; a display name is taken too.
    mail::Mailbox m;
    // One bad address rejects the whole call, so a message never goes to just some of the
    // recipients named on the command line.
    if (!mail::parse_mailbox(r, m, why)) return args.usage_error(mail::printable(r) + ": " + why);
    options.recipients.push_back(m.address);
  }
  if (!from.empty()) {
    mail::Mailbox m;
    if (!mail::parse_mailbox(from, m, why))
      return args.usage_error("-f " + mail::printable(from) + ": " + why);
    // Only the address is kept. Without -f the sender stays empty here and is left for
    // send_prepared to find, which is why it gets account as well.
    options.sender = m.address;
  }
  // -t is enough by itself, even with no address given, as the message's fields are read later.
  if (options.recipients.empty() && !read_recipients)
    return args.usage_error(
        "no recipient: give the addresses, or -t to read them from the message");
  mail::ServerSettings server;
  mail::Account account;
  // The extra hint depends on the words "no account" in the text that settle_server returns; if
  // that wording changes, the hint silently disappears. It is limited to the name "default", the
  // one a user may never have typed.
  if (!settle_server(connection, smtp_ports, server, account, why))
    return args.usage_error(connection.account == "default" &&
                                    why.find("no account") != std::string::npos
                                ? why + "; give --account NAME, or name one [default]"
                                : why);
  // "-" stands for standard input, the only source of the message here.
  return send_prepared(args, connection, account, server, "-", options, true, queue);
}

}  // namespace
}  // namespace cli
