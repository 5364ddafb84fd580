// queued_send.h -- a message made ready, sent through the settled server or
// kept in the send queue: at once with --queue-only, or with --queue when
// the server cannot be reached. What counts as that: no connection could
// be made (the name not found, refused, no route, no answer in time), the
// TLS set-up failed (a handshake, a certificate, STARTTLS missing where it
// is required), or the server did not greet and answer EHLO (closed, no
// reply in time, a 4xx); a 5xx there is a refusal, and everything after the
// greeting is reported as it is without --queue. `tegamix queue flush`
// sends what was kept through the same function.
#pragma once

#include <string>

#include "mail/compose/prepared_message.h"
#include "mail/compose/queue_entry.h"
#include "mail/compose/send_queue.h"
#include "options.h"
#include "server_options.h"

namespace cli {

enum class QueueMode { never, when_unreachable, always };

// Takes --queue and --queue-only.
bool take_queue_options(Arguments& args, QueueMode& mode);

// $XDG_STATE_HOME/tegamix/queue (~/.local/state/tegamix/queue), on Windows
// %LOCALAPPDATA%\tegamix\queue, opened (made 0700 when missing); false with
// `error`.
bool open_send_queue(mail::SendQueue& queue, std::string& error);

// The message sent (or kept) for the options and server settled; `who`
// names the command in what it says; `quiet`: no line when all went well.
// `failure`, when given, gets the last error told. Returns the exit status.
int send_ready(const char* who, ServerOptions& connection, const mail::ServerSettings& server,
               const mail::Prepared& prepared, bool quiet, QueueMode mode,
               std::string* failure = nullptr);

// What sending an entry later needs besides the message, from the options
// and server settled.
mail::QueueEntry entry_for(const ServerOptions& connection, const mail::ServerSettings& server,
                           const mail::Prepared& prepared);

// A kept entry as options and settings again, as settle_server would make
// them; false with `why`.
bool settings_of(const mail::QueueEntry& entry, ServerOptions& connection,
                 mail::ServerSettings& server, mail::Prepared& prepared, std::string& why);

}  // namespace cli
