// command.h -- the commands of tegamix: each owns its name, its lines in
// `tegamix --help`, its whole usage text and its run function.
#pragma once

namespace cli {

struct Command {
  const char* name;
  const char* synopsis;  // its lines in `tegamix --help`
  const char* usage;     // `tegamix NAME --help`: what it does, its options, its exit statuses
  int (*run)(int argc, char** argv);  // the arguments after its name; returns the exit status
};

extern const Command decode_command;
extern const Command send_command;
extern const Command sendmail_command;
extern const Command fetch_command;
extern const Command folders_command;
extern const Command connect_command;
extern const Command upload_command;
extern const Command save_command;
extern const Command queue_command;

// The library's string functions as filters (filter_command.cpp). Returns
// -1 when `name` names none of them.
int filter_main(const char* name, int argc, char** argv);
// Lists the filters for the help text.
void list_filters(void (*line)(const char* name, const char* what));

}  // namespace cli
