// upload_command.cpp -- `tegamix upload HOST:PORT FILE [--base64] [--timeout
// SECONDS]`: the whole file through sendjisfile (Shift_JIS text as
// ISO-2022-JP) or sendsockfile64 (any file as base64 lines), with the
// progress window: a status line on a terminal, the dialog on Windows.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "exit_status.h"
#include "host_port.h"
#include "mail/core/output.h"
#include "mail/core/platform.h"
#include "options.h"
#include "progress_display.h"
#include "tegamix.h"

namespace cli {
namespace {

const char usage[] =
    "usage: tegamix upload HOST:PORT FILE [--base64] [--timeout SECONDS]\n"
    "\n"
    "                 sends FILE to the server: Shift_JIS text converted to\n"
    "                 ISO-2022-JP, or with --base64 any file as base64 lines,\n"
    "                 showing its progress (on a terminal, as a status line on\n"
    "                 standard error). SECONDS (30 to 300, default 60) bound\n"
    "                 each wait for the server.\n"
    "                 exit status: 0 sent whole; 1 usage; 2 FILE unreadable;\n"
    "                 3 no connection; 6 the upload ended early.\n";

// Declared ahead because upload_command stores its address, while its body needs upload_command to
// set up the argument parser.
int run(int argc, char** argv);

}  // namespace

const Command upload_command = {
    "upload",
    "  tegamix upload HOST:PORT FILE [--base64] [--timeout SECONDS]\n"
    "                 sends a file as a mail client sends an attachment\n",
    usage, run};

namespace {

// The file's size, or -1 when it cannot be read.
long long file_size(const char* name) {
  // Counts by reading the file to its end, so a file that opens but fails partway is found before
  // any connection is made.
  std::FILE* f = mail::platform::open_file(name, "rb");
  if (!f) return -1;
  long long size = 0;
  char block[65536];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
    size += static_cast<long long>(n);
  // The error flag has to be read before fclose, after which the stream may no longer be used.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? -1 : size;
}

int run(int argc, char** argv) {
  std::vector<std::string> operands;
  bool base64 = false;
  int seconds = 60;
  Arguments args(upload_command, argc, argv);
  // Each argument goes to the first call that accepts it, and unknown() gets what is left. The
  // value of the chain is dropped; stopped() tells afterwards whether to go on.
  while (args.next())
    args.flag("--base64", base64) || args.number("--timeout", seconds, 30, 300) ||
        args.operands(operands) || args.unknown();
  if (args.stopped()) return args.status();
  if (operands.size() != 2) return args.usage_error("HOST:PORT and FILE wanted");
  HostPort where;
  std::string why;
  if (!read_host_port(operands[0], 0, where, why)) return args.usage_error(why);
  const std::string& host = where.host;
  const int port = where.port;
  const char* target = operands[0].c_str();
  const char* file = operands[1].c_str();

  const long long size = file_size(file);
  if (size < 0) {
    mail::error_printf("tegamix upload: cannot read %s\n", file);
    return 2;
  }
  // The upload functions return their count as an int, whose largest value is 2147483647. A longer
  // file could not be compared with that count below.
  if (size > 0x7FFFFFFF) {
    mail::error_printf("tegamix upload: %s is larger than an upload can count (2 GiB)\n", file);
    return 2;
  }
  // Opened only after the file has been measured, so the returns above have no socket to close.
  const int sock = opensock(host.c_str(), port, seconds);
  if (sock < 0) {
    mail::error_printf("tegamix upload: no connection to %s\n", target);
    return exit_no_connection;
  }
  show_upload_progress();
  const auto bytes = static_cast<unsigned int>(size);
  // The library's uploads take their file's name in the ANSI code page.
  std::string library_name;
  // When no library path can be made, the name is passed on as the user gave it.
  const char* named =
      mail::platform::library_path(operands[1], library_name) ? library_name.c_str() : file;
  const int sent = base64 ? sendsockfile64(sock, named, bytes) : sendjisfile(sock, named, bytes);
  // Closed before the result is looked at, so all three outcomes below leave no socket open.
  closesock(sock);
  if (sent < 0) {
    mail::error_printf("tegamix upload: cannot read %s\n", file);
    return 2;
  }
  // The count is in bytes of the file and not of the longer base64 text. With 1000 bytes to send,
  // a result of 684 is reported as ended early.
  if (static_cast<long long>(sent) < size) {
    mail::error_printf("tegamix upload: ended after %d of %lld bytes\n", sent, size);
    return exit_broken;
  }
  return 0;
}

}  // namespace
}  // namespace cli
