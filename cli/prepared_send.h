// prepared_send.h -- a whole message that another program prepared, read
// from a file or standard input and sent as it is (send --message and
// sendmail share it).
#pragma once

#include <string>

#include "mail/compose/prepared_message.h"
#include "queued_send.h"
#include "server_options.h"

namespace cli {

// Reads the message, makes it ready (the envelope, Bcc dropped, labels,
// what the server needs), says on standard error what changed, and sends
// it through the settled server (or keeps it in the queue, as `mode` says);
// `quiet`: nothing said when all went well. Returns the exit status.
int send_prepared(Arguments& args, ServerOptions& connection, const mail::Account& account,
                  mail::ServerSettings server, const std::string& path,
                  const mail::PreparedOptions& options, bool quiet, QueueMode mode);

// The whole of a file, or of standard input for "-".
bool read_input(const std::string& path, std::string& bytes);

}  // namespace cli
