// connect_command.h -- `tegamix connect`: talk to a mail server by hand.
#pragma once

// argv holds the arguments after "connect". Returns the exit status.
int connect_command(int argc, char** argv);

// The lines of `tegamix --help` that describe it.
extern const char connect_usage[];
