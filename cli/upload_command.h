// upload_command.h -- `tegamix upload`: a file to a server, as a mail client
// sends an attachment.
#pragma once

// argv holds the arguments after "upload". Returns the exit status.
int upload_command(int argc, char** argv);

// The lines of `tegamix --help` that describe it.
extern const char upload_usage[];
