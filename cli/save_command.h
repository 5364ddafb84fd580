// save_command.h -- `tegamix save`: base64 lines into a file, as a mail
// client saves an attachment.
#pragma once

// argv holds the arguments after "save". Returns the exit status.
int save_command(int argc, char** argv);

// The lines of `tegamix --help` that describe it.
extern const char save_usage[];
