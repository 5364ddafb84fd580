// send_command.cpp -- tegamix send: a Japanese mail through an SMTP server.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "exit_status.h"
#include "mail/compose/compose.h"
#include "mail/compose/composed_bytes.h"
#include "mail/compose/mailto_url.h"
#include "mail/compose/message_names.h"
#include "mail/core/output.h"
#include "mail/core/platform.h"
#include "mail/net/credentials.h"
#include "mail/protocols/smtp.h"
#include "mail/text/printable.h"
#include "options.h"
#include "prepared_send.h"
#include "queued_send.h"
#include "progress_display.h"
#include "server_options.h"
#include "stderr_diagnostics.h"
#include "terminal_options.h"

namespace cli {
namespace {

// Turns the command line into either a mail composed here or a prepared message passed on whole,
// and hands it to an SMTP server or to the send queue. run gathers the options first and then
// branches: --message goes to send_message_file, while otherwise a mailto: URL is merged into the
// option values, the server and account are settled, and a mail::Draft is filled, checked and
// composed. With a queue mode set, send_kept joins the composed pieces into one prepared message;
// without one, run reads the login secret and sends the pieces itself. read_mailboxes and
// take_mailto report their own usage errors and pass the status back by reference, so run only
// returns it.
const char usage[] =
    "usage: tegamix send --smtp HOST[:PORT] --from ADDR --to ADDR [--to ADDR]...\n"
    "                    [mailto:ADDR?subject=...&cc=...&body=...]\n"
    "                    [--cc ADDR]... [--bcc ADDR]... [--reply-to ADDR]...\n"
    "                    [--subject TEXT] [--header 'NAME: VALUE']...\n"
    "                    [--body FILE] [--body-charset utf-8|shift_jis|auto]\n"
    "                    [--attach FILE]... [--base64] [--tls|--starttls]\n"
    "                    [--cafile FILE] [--user NAME [--password-file FILE|\n"
    "                    --password-command CMD|--oauth2-token-file FILE]]\n"
    "                    [--allow-plain-auth] [--account NAME] [--timeout SECONDS]\n"
    "                    [--queue|--queue-only] [-v|--verbose]\n"
    "       tegamix send --message FILE|- [-t] [--to ADDR]... [--cc ADDR]...\n"
    "                    [--bcc ADDR]... [--from ADDR] [--smtp HOST[:PORT]]\n"
    "                    [the server options above]\n"
    "\n"
    "Sends a Japanese mail through the SMTP server: in ISO-2022-JP when every\n"
    "character of the subject and the body has a JIS X 0208 form, else in UTF-8\n"
    "(standard error says so); the body as 7bit text when its lines allow, else\n"
    "as quoted-printable or base64, whichever is shorter; each attachment as a\n"
    "base64 part named with RFC 2231 and an encoded word, its type from its\n"
    "name. Arguments are UTF-8 on Linux and code page 932 on Windows; --body -\n"
    "reads standard input.\n"
    "\n"
    "  mailto:URL          recipients, subject, body and other fields from a\n"
    "                      mailto: URL (RFC 6068), its escapes read as UTF-8:\n"
    "                      'mailto:bob@example.jp?subject=%E4%BB%B6%E5%90%8D'\n"
    "  --smtp HOST[:PORT]  the server (port 587, or 465 with --tls); an IPv6\n"
    "                      address in brackets: [::1]:587\n"
    "  --from, --to, --cc, --reply-to ADDR\n"
    "                      an address, with a display name if wanted:\n"
    "                      'Hanako Sato <hanako@example.jp>'\n"
    "  --bcc ADDR          a recipient that no header names\n"
    "  --header 'NAME: VALUE'\n"
    "                      a field of your own; not one that the tool writes\n"
    "                      (Date, From, To, Cc, Bcc, Reply-To, Subject,\n"
    "                      Message-ID, MIME-Version) nor any Content-* field\n"
    "  --body-charset CS   the body file's charset: utf-8, shift_jis (code page\n"
    "                      932) or auto, UTF-8 when the file is valid UTF-8 and\n"
    "                      code page 932 otherwise (default: auto on Linux,\n"
    "                      shift_jis on Windows)\n"
    "  --base64            the body in base64 whatever its lines\n"
    "  --tls               TLS from the first byte (the default for port 465)\n"
    "  --starttls          STARTTLS required; without either, STARTTLS when the\n"
    "                      server offers it\n"
    "  --cafile FILE       certificates to trust besides the system's (PEM)\n"
    "  --fingerprint sha256:HEX  accept this certificate alone (the SHA-256 of it\n"
    "                      or of its public key), for a self-signed server\n"
    "  --user NAME         log in (AUTH PLAIN, LOGIN or XOAUTH2, as offered)\n"
    "  --password-file FILE  the password on its first line (the file private)\n"
    "  --password-command CMD  the password as CMD's first output line;\n"
    "                      else TEGAMIX_PASSWORD, else a prompt on the terminal\n"
    "  --oauth2-token-file FILE  an OAuth 2 access token, for XOAUTH2\n"
    "  --allow-plain-auth  send credentials without TLS to a non-loopback address\n"
    "  --account NAME      the settings of [NAME] in the accounts file\n"
    "  --timeout SECONDS   each wait for the server, 30 to 300 (default 60)\n"
    "  --queue             when the server cannot be reached (no connection, no\n"
    "                      TLS, no greeting, or a 4xx to it), keep the message\n"
    "                      with its envelope in the send queue instead, for\n"
    "                      `tegamix queue flush`; a refusal (5xx) is not kept\n"
    "  --queue-only        keep it in the send queue without trying the server\n"
    "  -v, --verbose       the conversation on standard error, C: and S: a line,\n"
    "                      with the TLS session and the server's certificate;\n"
    "                      secrets shown as <hidden>, a message as its size\n"
    "  --message FILE      send the whole message in FILE (- standard input) as it\n"
    "                      is: the sender from --from or its From (or Sender), the\n"
    "                      recipients from --to, --cc and --bcc; Bcc dropped; only\n"
    "                      what SMTP needs changed (long lines, 8-bit text to a\n"
    "                      server without 8BITMIME), and raw 8-bit Japanese\n"
    "                      without MIME labels made MIME; standard error says what\n"
    "  -t                  with --message: the recipients of its To, Cc and Bcc too\n"
    "\n"
    "exit status: 0 sent, or queued; 1 usage; 2 a file could not be read; 3 no connection,\n"
    "or none secure enough (a certificate that does not verify, no STARTTLS);\n"
    "4 the server refused (5xx); 5 the server failed for now (4xx); 6 the\n"
    "conversation broke off (no reply in time, closed, or no SMTP reply).\n";

// Declared ahead of its body because the two refer to each other: send_command holds the address
// of run, and run gives send_command to Arguments.
int run(int argc, char** argv);

}  // namespace

const Command send_command = {
    "send",
    "  tegamix send --smtp HOST[:PORT] --from ADDR --to ADDR... [--cc ADDR]...\n"
    "               [--bcc ADDR]... [--reply-to ADDR]... [--subject TEXT]\n"
    "               [--header 'NAME: VALUE']... [--body FILE]\n"
    "               [--body-charset utf-8|shift_jis|auto] [--attach FILE]...\n"
    "               [--base64] [--tls|--starttls] [--cafile FILE]\n"
    "               [--user NAME [--password-file FILE|--password-command CMD|\n"
    "               --oauth2-token-file FILE]] [--allow-plain-auth]\n"
    "               [--account NAME] [--timeout SECONDS] [--queue|--queue-only]\n"
    "               [-v|--verbose] [mailto:URL]\n"
    "  tegamix send --message FILE|- [-t] [--to ADDR]... [--cc ADDR]... [--bcc ADDR]...\n"
    "               [--from ADDR] [--smtp HOST[:PORT]] [server options]\n",
    usage, run};

namespace {

// The part after the last separator, which becomes the attachment's name. Where the separator is a
// backslash, a slash and a colon count too, so "C:\docs\a.pdf" and "C:a.pdf" both give "a.pdf";
// elsewhere a backslash is an ordinary character of the name. A path without a separator comes
// back whole, and one that ends in a separator gives an empty name.
std::string base_name(const std::string& path) {
  const std::size_t slash =
      path.find_last_of(mail::platform::path_separator() == '\\' ? "\\/:" : "/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The body's charset as --body-charset names it; without it, auto where
// the platform's texts are UTF-8 and code page 932 where they are that.
bool read_body_charset(const std::string& name, mail::BodyCharset& into) {
  // An empty name stands for an option not given, so --body-charset '' gets the platform's default
  // as well. The names are compared exactly: "UTF-8" in capitals is refused. On false nothing has
  // been assigned, and the caller must not read the variable.
  if (name.empty())
    into = mail::platform::terminal_is_utf8() ? mail::BodyCharset::auto_detect
                                              : mail::BodyCharset::shift_jis;
  else if (name == "utf-8")
    into = mail::BodyCharset::utf8;
  else if (name == "shift_jis")
    into = mail::BodyCharset::shift_jis;
  else if (name == "auto")
    into = mail::BodyCharset::auto_detect;
  else
    return false;
  return true;
}

// Reads each address; false (the usage error reported) when one is none.
bool read_mailboxes(Arguments& args, const char* option, const std::vector<std::string>& texts,
                    std::vector<mail::Mailbox>& into, int& status) {
  // Appends in the order given and stops at the first bad address; those before it stay in the
  // list, which does no harm as run returns at once. An empty list succeeds and adds nothing,
  // which is how --cc, --bcc and --reply-to stay optional.
  for (const std::string& t : texts) {
    mail::Mailbox m;
    std::string why;
    if (!mail::parse_mailbox(t, m, why)) {
      status = args.usage_error(std::string(option) + " " + mail::printable(t) + ": " + why);
      return false;
    }
    // Checked after parsing because the draft declares its texts to be UTF-8; a display name in
    // other bytes would make that declaration false.
    if (!mail::valid_utf8(m.display)) {
      status = args.usage_error(std::string(option) + ": the display name is not UTF-8");
      return false;
    }
    into.push_back(std::move(m));
  }
  return true;
}

// The mailto: URL's parts added to what the options gave; false with the
// usage error reported.
bool take_mailto(Arguments& args, const std::string& url, std::vector<std::string>& to,
                 std::vector<std::string>& cc, std::vector<std::string>& bcc, std::string& subject,
                 bool& has_subject, std::string& body, bool& has_body,
                 std::vector<std::string>& headers, int& status) {
  std::string why;
  // The command line's operand arrives here unexamined, so a stray word or a mistyped option value
  // is told as such before the URL parser sees it.
  if (!mail::is_mailto(url)) {
    status = args.usage_error(mail::printable(url) + ": neither an option nor a mailto: URL");
    return false;
  }
  mail::MailtoUrl m;
  if (!mail::parse_mailto(url, m, why)) {
    status = args.usage_error("the mailto: URL: " + why);
    return false;
  }
  // Arguments are UTF-8 on every platform, as the URL's escapes are.
  to.insert(to.end(), m.to.begin(), m.to.end());
  cc.insert(cc.end(), m.cc.begin(), m.cc.end());
  bcc.insert(bcc.end(), m.bcc.begin(), m.bcc.end());
  if (m.subject) {
    // There can be one subject only, so a second source is an error and not a silent override. The
    // recipients may already have been extended by now; the caller has to stop on false and not go
    // on with the lists.
    if (has_subject) {
      status = args.usage_error("--subject and the mailto: URL's subject= exclude each other");
      return false;
    }
    subject = *m.subject;
    has_subject = true;
  }
  if (m.body) {
    // has_body comes in true when --body was given, even though that file has not been read yet,
    // so the clash is found before any input is consumed.
    if (has_body) {
      status = args.usage_error("--body and the mailto: URL's body= exclude each other");
      return false;
    }
    body = *m.body;  // UTF-8, sent as such
    has_body = true;
  }
  // Rebuilt as "name: value" so that these fields pass through the same parse_user_field and UTF-8
  // checks in run as the --header texts, and are refused by the same rules. A problem in one of
  // them is therefore reported under --header.
  for (const auto& [name, value] : m.fields) headers.push_back(name + ": " + value);
  return true;
}

// Why a file cannot be read, and what to do.
std::string unreadable(const std::string& path) {
  // For standard input the only evidence is errno as the failed read left it, so this has to be
  // called straight after the failure, with nothing in between that could set errno.
  if (path == "-") return std::strerror(errno);
  // Asked before the file is opened, since on Linux fopen with "rb" succeeds on a directory and
  // only the reading fails, which would end in the vaguer last message.
  if (mail::platform::is_directory(path)) return "it is a folder, not a file";
  if (!mail::platform::exists(path)) return "no such file (check the name and the folder)";
  // Opened once more just to learn the reason: errno then belongs to this fopen and not to
  // whatever ran since the first failure. If it opens now, the name and the permissions are not
  // the trouble, and what remains is a read that stopped early.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::string(std::strerror(errno)) + " (check its permissions)";
  std::fclose(f);
  return "it could not be read to its end";
}

// What is missing, saying where what is there came from.
std::string missing(const ServerOptions& c, const mail::Account& account, const std::string& from,
                    const std::vector<std::string>& to) {
  // Collects the missing options and joins them as a sentence: three give "--smtp HOST, --from
  // ADDR and --to ADDR are needed", two are joined by " and " alone, and one takes "is needed". At
  // least one of the three must be empty, which both calls in run make sure of before they ask.
  std::vector<std::string> want;
  if (c.server.empty()) want.push_back("--smtp HOST");
  if (from.empty()) want.push_back("--from ADDR");
  if (to.empty()) want.push_back("--to ADDR");
  std::string text;
  for (std::size_t i = 0; i < want.size(); ++i)
    text += (i == 0 ? "" : i + 1 == want.size() ? " and " : ", ") + want[i];
  text += want.size() == 1 ? " is needed" : " are needed";
  // account.name is filled only once an account has been settled, so the early call in run, made
  // before settle_server, takes the other branch and may suggest --account; the later call tells
  // what the account did and did not supply.
  if (!account.name.empty())
    text += " (the account [" + account.name + "] gives " +
            (c.server.empty() ? std::string("no smtp-host") : "the server") +
            (from.empty() ? ", no from" : " and the sender") + ")";
  else if (want.size() == 3)
    text += ", or --account NAME with its smtp-host and from, and --to";
  return text;
}

// send --message: a prepared message, its recipients from the options or,
// with -t, from its own fields.
int send_message_file(Arguments& args, ServerOptions& connection, const std::string& from,
                      const std::vector<std::string>& to, const std::vector<std::string>& cc,
                      const std::vector<std::string>& bcc, bool read_recipients,
                      const std::string& path, bool composing, QueueMode queue) {
  // composing is worked out by the caller from the options that only make sense for a new mail.
  // They are refused and not ignored, so nobody believes that a subject or an attachment went out
  // with the file.
  if (composing)
    return args.usage_error(
        "--message sends a message as it is: --subject, --body, --body-charset, --attach, "
        "--header, --reply-to and --base64 are for composing one");
  mail::PreparedOptions options;
  options.recipients_from_fields = read_recipients;
  std::string why;
  for (const auto* list : {&to, &cc, &bcc})
    for (const std::string& t : *list) {
      mail::Mailbox m;
      if (!mail::parse_mailbox(t, m, why)) return args.usage_error(mail::printable(t) + ": " + why);
      options.recipients.push_back(m.address);
    }
  if (!from.empty()) {
    mail::Mailbox m;
    if (!mail::parse_mailbox(from, m, why))
      return args.usage_error("--from " + mail::printable(from) + ": " + why);
    options.sender = m.address;
  }
  // With -t an empty list is allowed at this point, because the recipients are still to be read
  // from the message's own fields.
  if (options.recipients.empty() && !read_recipients)
    return args.usage_error(
        "--message needs --to ADDR, or -t to take the recipients from the "
        "message's To, Cc and Bcc");
  mail::ServerSettings server;
  mail::Account account;
  // Tested before settle_server so that giving neither gets a message that names both ways out.
  if (connection.server.empty() && connection.account.empty())
    return args.usage_error("--smtp HOST or --account NAME is needed");
  if (!settle_server(connection, smtp_ports, server, account, why))
    return args.usage_error(connection.server.empty() ? why : "--smtp: " + why);
  return send_prepared(args, connection, account, server, path, options, false, queue);
}

// A composed message with --queue or --queue-only: made whole first, so
// that it can be kept, and sent as a prepared message is.
int send_kept(ServerOptions& connection, const mail::ServerSettings& server,
              const mail::Composed& message, const mail::Envelope& envelope, QueueMode queue) {
  // Repeats the check that run makes on its direct path, since run branches to here before
  // reaching it. Arguments is not passed in, so the error is printed by hand and the usage status
  // returned.
  if (!connection.oauth2_token_file.empty() && connection.user.empty()) {
    std::fputs("tegamix send: --oauth2-token-file needs --user\n", stderr);
    return exit_usage;
  }
  std::string bytes, why;
  // The pieces are joined into one string in memory, attachments included, because a kept message
  // has to be complete. A failure here ends with the status for local files, and nothing is sent
  // or queued.
  if (!mail::composed_bytes(message.pieces, bytes, why)) {
    mail::error_printf("tegamix send: %s\n", why.c_str());
    return exit_local;
  }
  mail::Prepared prepared;
  prepared.message = mail::split_message(bytes);
  prepared.sender = envelope.from;
  for (const std::string& r : envelope.recipients) {
    // Records whether the address is pure ASCII. The cast matters where char is signed: the byte
    // 0xE4 would there be -28, which is below 0x80, and an address with Japanese in it would count
    // as ASCII.
    const bool ascii = std::all_of(r.begin(), r.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    prepared.recipients.push_back({r, ascii});
  }
  return send_ready("tegamix send", connection, server, prepared, false, queue);
}

int run(int argc, char** argv) {
  std::string from, subject, body_path, body_charset, message_path, mailto;
  std::vector<std::string> to, cc, bcc, reply_to, headers, attach;
  bool base64 = false, read_recipients = false;
  ServerOptions connection;
  QueueMode queue = QueueMode::never;
  Arguments args(send_command, argc, argv);
  // Each argument is offered to the takers from left to right, and || stops at the first that
  // accepts it. The order is therefore part of the meaning: operand comes after every option so
  // that it gets only what none of them wanted, and unknown must stay last, as it reports what is
  // left. A new option belongs before operand.
  while (args.next())
    args.value("--smtp", connection.server) || args.value("--from", from) ||
        args.values("--to", to) || args.values("--cc", cc) || args.values("--bcc", bcc) ||
        args.values("--reply-to", reply_to) || args.values("--header", headers) ||
        args.value("--subject", subject) || args.value("--body", body_path) ||
        args.value("--body-charset", body_charset) || args.values("--attach", attach) ||
        args.flag("--base64", base64) || args.value("--message", message_path) ||
        args.flag("-t", read_recipients) || take_queue_options(args, queue) ||
        connection.take(args, true) || args.operand(mailto) || args.unknown();
  if (args.stopped()) return args.status();
  body_path = mail::platform::expand_home(body_path);
  message_path = mail::platform::expand_home(message_path);
  for (std::string& a : attach) a = mail::platform::expand_home(a);
  if (!message_path.empty() && !mailto.empty())
    return args.usage_error("a mailto: URL composes a message; --message sends one as it is");
  // Leaves before anything is composed. The long condition tests the values and not whether the
  // option was typed, so --subject '' counts as not given and does not clash with --message.
  if (!message_path.empty())
    return send_message_file(args, connection, from, to, cc, bcc, read_recipients, message_path,
                             !subject.empty() || !body_path.empty() || !body_charset.empty() ||
                                 !attach.empty() || !headers.empty() || !reply_to.empty() || base64,
                             queue);
  // Reached only without --message, where -t would have no message to read from.
  if (read_recipients) return args.usage_error("-t reads the recipients of --message FILE");
  std::string url_body;
  bool has_url_body = false;
  if (!mailto.empty()) {
    // take_mailto changes both flags, so they begin as what the options gave and afterwards tell
    // what either source gave.
    bool has_subject = !subject.empty(), has_body = !body_path.empty();
    int status = 0;
    if (!take_mailto(args, mailto, to, cc, bcc, subject, has_subject, url_body, has_body, headers,
                     status))
      return status;
    // With --body absent, has_body can only have become true through the URL. The flag is needed
    // besides url_body because a body that is present but empty must still be told from none at
    // all.
    has_url_body = has_body && body_path.empty();
  }
  mail::SmtpTarget target;
  mail::Account account;
  std::string why;
  // This catches a command line with no way to find a server, and lists a missing sender and
  // recipient in the same message, so that the user is not sent round once for each.
  if (connection.server.empty() && connection.account.empty())
    return args.usage_error(missing(connection, account, from, to));
  if (!settle_server(connection, smtp_ports, target.server, account, why))
    return args.usage_error(connection.server.empty() ? why : "--smtp: " + why);
  // Has to follow settle_server, which fills account. The option wins over the account's value,
  // and only after this fallback is a missing sender an error.
  if (from.empty()) from = account.get("smtp", "from");
  if (from.empty() || to.empty()) return args.usage_error(missing(connection, account, from, to));
  mail::BodyCharset charset_choice;
  if (!read_body_charset(body_charset, charset_choice))
    return args.usage_error("--body-charset is utf-8, shift_jis or auto, not " +
                            mail::printable(body_charset));

  mail::Draft draft;
  draft.texts = mail::UserCharset::utf8;  // arguments are UTF-8 on every platform
  // The sender is read into a list just so that read_mailboxes can serve all five options. The
  // hidden list is kept out of the draft: the Bcc addresses must reach the envelope without the
  // composed message knowing them.
  std::vector<mail::Mailbox> sender, hidden;
  int status = 0;
  if (!read_mailboxes(args, "--from", {from}, sender, status) ||
      !read_mailboxes(args, "--to", to, draft.to, status) ||
      !read_mailboxes(args, "--cc", cc, draft.cc, status) ||
      !read_mailboxes(args, "--bcc", bcc, hidden, status) ||
      !read_mailboxes(args, "--reply-to", reply_to, draft.reply_to, status))
    return status;
  // front() is valid because exactly one text, not empty, was passed in and read_mailboxes
  // returned true, which means that one mailbox was added for it.
  draft.from = sender.front();
  for (const std::string& h : headers) {
    mail::UserField f;
    if (!mail::parse_user_field(h, f, why))
      return args.usage_error("--header " + mail::printable(h) + ": " + why);
    if (!mail::valid_utf8(f.value))
      return args.usage_error("--header " + f.name + ": the value is not UTF-8");
    draft.fields.push_back(std::move(f));
  }
  if (!mail::valid_utf8(subject)) return args.usage_error("--subject is not UTF-8");

  // A URL's body is UTF-8 already, so the choice is forced, whatever --body-charset or the
  // platform's default said. Otherwise, where the default is shift_jis, its bytes would be read as
  // code page 932.
  if (has_url_body) {
    draft.body = url_body;
    charset_choice = mail::BodyCharset::utf8;
  }
  if (!body_path.empty() && !read_input(body_path, draft.body)) {
    mail::error_printf("tegamix send: cannot read the body %s: %s\n", body_path.c_str(),
                       unreadable(body_path).c_str());
    return exit_local;
  }
  // Runs for both sources of the body, before its charset is settled.
  if (draft.body.find('\0') != std::string::npos) {
    std::fputs("tegamix send: the body holds a NUL byte; attach such a file instead\n", stderr);
    return exit_local;
  }
  // Needs the body in its final form, since the choice auto can only be resolved by looking at the
  // bytes. This is why the reading of the body comes first.
  draft.body_charset = mail::body_charset_of(draft.body, charset_choice);
  // Only an explicit utf-8, or a URL's body, is held to this. Under auto, bytes that are not UTF-8
  // are an expected case and lead to code page 932.
  if (charset_choice == mail::BodyCharset::utf8 && !mail::valid_utf8(draft.body)) {
    std::fputs("tegamix send: the body is not valid UTF-8; give --body-charset shift_jis or auto\n",
               stderr);
    return exit_local;
  }
  for (const std::string& path : attach) {
    // Sizes are taken now and stored in the draft, so a file that cannot be attached stops the
    // command before any connection is made. The limit is 0xFFFFFFFF: a file of 4294967295 bytes
    // passes and one byte more is refused. The size test also picks the message, as unreadable
    // knows nothing of the limit.
    const std::int64_t size = mail::platform::file_size(path);
    if (size < 0 || mail::platform::is_directory(path) || size > 0xFFFFFFFFll) {
      mail::error_printf("tegamix send: cannot attach %s: %s\n", path.c_str(),
                         size > 0xFFFFFFFFll
                             ? "it is larger than 4 GiB, the most an attachment may be"
                             : unreadable(path).c_str());
      return exit_local;
    }
    const std::string name = base_name(path);
    // A warning and not an error: the attachment still goes out, with a name that is altered where
    // its bytes are not UTF-8.
    if (!mail::valid_utf8(name))
      mail::error_printf(
          "tegamix send: the name of %s is not UTF-8; its bytes that are not go out "
          "as U+FFFD\n",
          mail::printable(path).c_str());
    draft.attachments.push_back({path, name, size});
  }
  draft.subject = subject;
  draft.date = mail::platform::rfc5322_date();
  draft.base64 = base64;
  // Built from the parsed sender address, so draft.from must be set before. The identifier, the
  // boundary and the date all have to be in the draft before compose_message reads it.
  draft.message_id = mail::make_message_id(draft.from.address);
  draft.boundary = mail::make_boundary();
  const mail::Composed message = mail::compose_message(draft);
  for (const std::string& w : message.warnings) mail::error_printf("tegamix send: %s\n", w.c_str());

  // The only place where the Bcc addresses come in: the message is composed by now, so they join
  // the envelope's recipients and no header.
  const mail::Envelope envelope{draft.from.address, mail::envelope_recipients(draft, hidden)};
  // Both queue modes leave here, ahead of the login secret, so no password is asked for on this
  // path by run itself.
  if (queue != QueueMode::never)
    return send_kept(connection, target.server, message, envelope, queue);

  target.user = connection.user;
  if (!connection.oauth2_token_file.empty() && target.user.empty())
    return args.usage_error("--oauth2-token-file needs --user");
  // Left until everything else has been checked, so that the user is not prompted for a password
  // only to be told of a bad address or a missing file. The status on failure depends on where the
  // secret was to come from, hence the separate function.
  if (!read_login_secret(connection, target.server, target.password, target.oauth2_token, why)) {
    mail::error_printf("tegamix send: %s\n", why.c_str());
    return secret_failure_status(connection);
  }

  // The library's progress: a status line on a terminal, or its window.
  if (!draft.attachments.empty()) show_upload_progress();
  // Given to smtp_send for what it has to tell; the constructor's text names the command, as in
  // the messages printed here.
  StderrDiagnostics diagnostics("tegamix send");
  const mail::Outcome outcome = mail::smtp_send(target, envelope, message.pieces, diagnostics);
  // Both secrets are dropped as soon as the conversation is over and before the outcome is looked
  // at, so that success and failure alike pass through here. A return added between the send and
  // these two lines would skip them.
  mail::forget(target.password);
  mail::forget(target.oauth2_token);
  // The count is that of the envelope, so Bcc recipients are included: one To and two Bcc
  // addresses, all different, are told as 3 recipients.
  if (outcome == mail::Outcome::done)
    mail::error_printf("tegamix send: sent to %zu recipient%s\n", envelope.recipients.size(),
                       envelope.recipients.size() == 1 ? "" : "s");
  return exit_status(outcome);
}

}  // namespace
}  // namespace cli
