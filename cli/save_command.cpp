// save_command.cpp -- `tegamix save FILE`: each line of standard input, one
// line of a base64 body, decoded and appended to FILE through openfile,
// savefile64 and closefile.
#include <cstdio>
#include <string>

#include "command.h"
#include "mail/core/output.h"
#include "mail/core/platform.h"
#include "options.h"
#include "tegamix.h"

namespace cli {
namespace {

const char usage[] =
    "usage: tegamix save FILE\n"
    "\n"
    "                 decodes base64 lines from standard input, each line by\n"
    "                 itself, into FILE (created or emptied).\n"
    "                 exit status: 0 saved; 1 usage; 2 FILE could not be opened\n"
    "                 or written, or a NUL byte in the input.\n";

int run(int argc, char** argv);

}  // namespace

const Command save_command = {
    "save",
    "  tegamix save FILE\n"
    "                 decodes base64 lines from standard input into FILE\n",
    usage, run};

namespace {

int run(int argc, char** argv) {
  std::string file;
  Arguments args(save_command, argc, argv);
  while (args.next()) args.operand(file) || args.unknown();
  if (args.stopped()) return args.status();
  if (file.empty()) return args.usage_error("FILE wanted");
  const char* name = file.c_str();
  // The library's openfile takes its name in the ANSI code page; a name
  // with characters beyond it is made first, so that its short name exists.
  std::string library_name;
  bool named = mail::platform::library_path(file, library_name);
  if (!named) {
    if (std::FILE* made = mail::platform::open_file(file, "wb")) std::fclose(made);
    named = mail::platform::library_path(file, library_name);
  }
  const int handle = named ? openfile(library_name.c_str()) : -1;
  if (handle < 0) {
    mail::error_printf("tegamix save: cannot open %s for writing\n", name);
    return 2;
  }
  int status = 0;
  std::string line;
  auto save = [&] {
    if (savefile64(handle, line.c_str()) < 0) status = 2;
    line.clear();
  };
  for (int c; status == 0 && (c = std::fgetc(stdin)) != EOF;) {
    if (c == '\0') {
      mail::error_printf("tegamix save: the input holds a NUL byte\n");
      status = 2;
      break;
    }
    line += static_cast<char>(c);
    if (c == '\n') save();
  }
  if (status == 0 && !line.empty()) save();
  if (closefile(handle) < 0 || status == 2) {
    if (status == 0) status = 2;
    mail::error_printf("tegamix save: writing %s failed\n", name);
  }
  return status;
}

}  // namespace
}  // namespace cli
