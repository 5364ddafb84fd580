/*
 * Sends a prepared message over SMTP or keeps it in the send queue. send_ready decides: it queues
 * at once, or reads the login secret, holds the conversation and queues afterwards if the server
 * was not reached and the mode allows it. entry_for turns the settled connection and the message
 * into a queue entry, and settings_of turns an entry back for a later flush, so a field added to
 * one needs its match in the other. An entry names where the password or token comes from, but
 * does not hold it.
 */
#include "queued_send.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "delivery_options.h"
#include "exit_status.h"
#include "mail/core/output.h"
#include "mail/core/platform.h"
#include "mail/net/credentials.h"
#include "mail/protocols/smtp.h"
#include "stderr_diagnostics.h"

namespace cli {
namespace {

// Where char is signed, bytes from 0x80 up are negative and would pass the comparison without the
// cast. An empty text counts as ASCII.
bool ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Tells on standard error, and keeps the last error for the queue's list.
class KeptDiagnostics final : public mail::Diagnostics {
 public:
  explicit KeptDiagnostics(const char* who) : out_(who) {}
  void report(mail::Severity severity, std::string_view about, std::string_view words) override {
    // Each error replaces the one before, so the last is what remains; other severities are only
    // passed on.
    if (severity == mail::Severity::error)
      last_ = about.empty() ? std::string(words) : std::string(about) + ": " + std::string(words);
    out_.report(severity, about, words);
  }
  void progress(std::size_t done, std::size_t total, std::uint64_t bytes) override {
    out_.progress(done, total, bytes);
  }
  void upload(std::uint64_t sent, std::uint64_t total) override { out_.upload(sent, total); }
  void progress_end() override { out_.progress_end(); }
  const std::string& last() const { return last_; }

 private:
  StderrDiagnostics out_;
  std::string last_;
};

// A file named relative to where the message was queued, as it stands
// from wherever the queue is flushed.
std::string absolute(const std::string& path) {
  // Empty means that the option was not given, and has to stay so instead of turning into the
  // current folder.
  if (path.empty()) return path;
  std::error_code ignored;
  // The names are UTF-8. Going through u8string keeps them so on Windows, where a plain string
  // would be read in the system's code page.
  const std::filesystem::path whole = std::filesystem::absolute(
      std::filesystem::path(std::u8string(path.begin(), path.end())), ignored);
  // If no absolute path can be made, the name is stored as it was given.
  if (whole.empty()) return path;
  const std::u8string text = whole.u8string();
  return std::string(text.begin(), text.end());
}

// These words are stored in the entry and compared again in settings_of. A word changed here alone
// would be read back there as automatic.
const char* security_name(mail::Security s) {
  switch (s) {
    case mail::Security::tls:
      return "tls";
    case mail::Security::starttls:
      return "starttls";
    case mail::Security::automatic:
      break;
  }
  return "automatic";
}

int keep(const char* who, const ServerOptions& connection, const mail::ServerSettings& server,
         const mail::Prepared& prepared) {
  mail::SendQueue queue;
  std::string error, id;
  mail::QueueEntry entry = entry_for(connection, server, prepared);
  // add is tried only once the queue is open, and error holds the reason of whichever failed. A
  // message that was queued counts as success and gives exit_ok, though nothing has been sent.
  if (!open_send_queue(queue, error) || !queue.add(entry, id, error)) {
    mail::error_printf("%s: the message is neither sent nor queued: %s\n", who, error.c_str());
    return exit_local;
  }
  mail::error_printf("%s: queued as %s for %zu recipient%s; `tegamix queue flush` sends it\n", who,
                     id.c_str(), entry.recipients.size(), entry.recipients.size() == 1 ? "" : "s");
  return exit_ok;
}

}  // namespace

// The stronger option wins in either order: --queue raises only never, so after --queue-only the
// mode stays always, and --queue-only sets always whatever came before.
bool take_queue_options(Arguments& args, QueueMode& mode) {
  bool queue = false, only = false;
  if (args.flag("--queue", queue)) {
    if (mode == QueueMode::never) mode = QueueMode::when_unreachable;
    return true;
  }
  if (args.flag("--queue-only", only)) {
    mode = QueueMode::always;
    return true;
  }
  return false;
}

bool open_send_queue(mail::SendQueue& queue, std::string& error) {
  // The state folder is opened first, for the user only, and the queue is then a folder inside it.
  // An empty name means there is no place for it, and the message names the variables of the
  // platform, told apart by the path separator.
  const std::string state = state_folder();
  if (state.empty()) {
    error = mail::platform::path_separator() == '\\'
                ? "no place for the send queue (LOCALAPPDATA is not set)"
                : "no place for the send queue (neither XDG_STATE_HOME nor HOME is set)";
    return false;
  }
  mail::platform::Folder parent;
  if (!parent.open(state, true, mail::platform::Access::user_only, error)) return false;
  return queue.open(parent.path_of("queue"), error);
}

mail::QueueEntry entry_for(const ServerOptions& connection, const mail::ServerSettings& server,
                           const mail::Prepared& prepared) {
  mail::QueueEntry e;
  // Wall clock time, because it is read by a later run; a steady clock's count would mean nothing
  // there.
  e.queued_us = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  e.account = connection.account;
  // Host, port and security come from the settled server, not from the options as typed, so a
  // flush does not depend on later changes to the account.
  e.host = server.host;
  e.port = server.port;
  e.security = security_name(server.security);
  e.cafile = absolute(connection.cafile);
  e.fingerprint = connection.fingerprint;
  e.user = connection.user;
  e.password_file = absolute(connection.password_file);
  e.password_command = connection.password_command;
  e.oauth2_token_file = absolute(connection.oauth2_token_file);
  e.allow_plain_auth = connection.allow_plain_auth;
  e.timeout = connection.timeout;
  e.sender = prepared.sender;
  // Only the address is stored; settings_of works out again whether it is ASCII.
  for (const mail::ListedAddress& r : prepared.recipients) e.recipients.push_back(r.address);
  e.message = prepared.message.bytes();
  return e;
}

bool settings_of(const mail::QueueEntry& e, ServerOptions& connection, mail::ServerSettings& server,
                 mail::Prepared& prepared, std::string& why) {
  // An IPv6 address needs brackets to keep its colons apart from the port's: ::1 with port 25
  // becomes [::1]:25, while a name becomes name:25.
  connection.server = (e.host.find(':') != std::string::npos ? "[" + e.host + "]" : e.host) + ":" +
                      std::to_string(e.port);
  connection.security = e.security == "tls" ? 1 : e.security == "starttls" ? 2 : 0;
  connection.cafile = e.cafile;
  connection.fingerprint = e.fingerprint;
  connection.user = e.user;
  connection.password_file = e.password_file;
  connection.password_command = e.password_command;
  connection.oauth2_token_file = e.oauth2_token_file;
  connection.allow_plain_auth = e.allow_plain_auth;
  connection.timeout = e.timeout;
  // The settings were settled when it was queued: the account is not read
  // again, and only names the entry.
  connection.account.clear();
  mail::Account ignored;
  // Must run while the account is empty. The name is put back only after this has succeeded, so
  // after a failure connection.account stays empty.
  if (!settle_server(connection, smtp_ports, server, ignored, why)) return false;
  connection.account = e.account;
  prepared = mail::Prepared{};
  prepared.message = mail::split_message(e.message);
  prepared.sender = e.sender;
  for (const std::string& r : e.recipients) prepared.recipients.push_back({r, ascii(r)});
  return true;
}

// Returns exit_ok when the message was sent or queued. failure may be null; it is written when the
// secret cannot be read or the sending fails, and left alone when the message is sent or handed to
// keep.
int send_ready(const char* who, ServerOptions& connection, const mail::ServerSettings& server,
               const mail::Prepared& prepared, bool quiet, QueueMode mode, std::string* failure) {
  // Comes before the secret is read, so queueing without a try needs no password and asks for
  // none.
  if (mode == QueueMode::always) return keep(who, connection, server, prepared);
  mail::SmtpTarget target;
  target.server = server;
  target.user = connection.user;
  std::string why;
  if (!read_login_secret(connection, target.server, target.password, target.oauth2_token, why)) {
    mail::error_printf("%s: %s\n", who, why.c_str());
    if (failure) *failure = why;
    return secret_failure_status(connection);
  }
  mail::Envelope envelope{prepared.sender, {}};
  for (const mail::ListedAddress& r : prepared.recipients) envelope.recipients.push_back(r.address);
  // Passed on instead of called here, because the bytes depend on whether the server offers
  // 8BITMIME and SMTPUTF8, which is known only during the conversation. Returning false, with the
  // reason in no, means that the message cannot be put in a form for that server.
  auto ready = [&](bool eight_bit_mime, bool smtputf8, mail::PreparedBytes& out, std::string& no) {
    mail::Outgoing outgoing;
    if (!mail::outgoing_for(prepared, {eight_bit_mime, smtputf8}, outgoing, no)) return false;
    for (const std::string& w : outgoing.warnings) mail::error_printf("%s: %s\n", who, w.c_str());
    out.bytes = std::move(outgoing.bytes);
    out.eight_bit = outgoing.eight_bit;
    out.smtputf8 = outgoing.smtputf8;
    return true;
  };
  KeptDiagnostics diagnostics(who);
  bool reached = false;
  const mail::Outcome outcome =
      mail::smtp_send_prepared(target, envelope, ready, diagnostics, mail::network(), &reached);
  // Done right after the conversation and before any of the returns below, so that no path leaves
  // the secrets in target. keep does not need them.
  mail::forget(target.password);
  mail::forget(target.oauth2_token);
  if (outcome == mail::Outcome::done) {
    if (!quiet)
      mail::error_printf("%s: sent to %zu recipient%s\n", who, envelope.recipients.size(),
                         envelope.recipients.size() == 1 ? "" : "s");
    return exit_ok;
  }
  // A 5xx, or a local reason (an address the server cannot take), is no
  // matter of reaching the server: kept, it would fail again.
  const bool unreachable =
      !reached && (outcome == mail::Outcome::no_connection ||
                   outcome == mail::Outcome::failed_for_now || outcome == mail::Outcome::broken);
  // A failed_for_now from a server that was reached is not queued even in this mode; it goes back
  // to the caller as a failure.
  if (mode == QueueMode::when_unreachable && unreachable)
    return keep(who, connection, server, prepared);
  // Empty when no error was reported during the conversation, which the caller has to allow for.
  if (failure) *failure = diagnostics.last();
  return exit_status(outcome);
}

}  // namespace cli
