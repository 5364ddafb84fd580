// commands.h -- the subcommands of the tegamix command, one file each.
#pragma once

namespace cli {

// Each takes the arguments after its own name and returns the exit status.
int decode_main(int argc, char** argv);
int send_main(int argc, char** argv);
int fetch_main(int argc, char** argv);

// The library's string functions as filters (filter_command.cpp). Returns
// -1 when `name` names none of them.
int filter_main(const char* name, int argc, char** argv);
// Lists the filters for the help text.
void list_filters(void (*line)(const char* name, const char* what));

}  // namespace cli
