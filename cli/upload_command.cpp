// upload_command.cpp -- `tegamix upload HOST:PORT FILE [--base64] [--timeout
// SECONDS]`: the whole file through sendjisfile (Shift_JIS text as
// ISO-2022-JP) or sendsockfile64 (any file as base64 lines), with the
// progress window: a status line on a terminal, the dialog on Windows.
#include "upload_command.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "progress_display.h"
#include "target_arguments.h"
#include "tegamix.h"

const char upload_usage[] =
    "  tegamix upload HOST:PORT FILE [--base64] [--timeout SECONDS]\n"
    "                 sends FILE to the server: Shift_JIS text converted to\n"
    "                 ISO-2022-JP, or with --base64 any file as base64 lines,\n"
    "                 showing its progress (on a terminal, as a status line on\n"
    "                 standard error). SECONDS (30 to 300, default 60) bound\n"
    "                 each wait for the server.\n"
    "                 exit status: 0 sent whole; 1 usage; 2 FILE unreadable;\n"
    "                 4 no connection; 5 the upload ended early.\n";

namespace {

int usage_error(const char* what) {
  std::fprintf(stderr, "tegamix upload: %s\nusage:\n%s", what, upload_usage);
  return 1;
}

// The file's size, or -1 when it cannot be read.
long long file_size(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return -1;
  long long size = 0;
  char block[65536];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
    size += static_cast<long long>(n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? -1 : size;
}

}  // namespace

int upload_command(int argc, char** argv) {
  const char* target = nullptr;
  const char* file = nullptr;
  bool base64 = false;
  int seconds = 60;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--base64") == 0) {
      base64 = true;
    } else if (std::strcmp(a, "--timeout") == 0 && i + 1 < argc) {
      if (!read_timeout(argv[++i], seconds)) return usage_error("the timeout is 30 to 300 seconds");
    } else if (a[0] != '-' && !target) {
      target = a;
    } else if (a[0] != '-' && !file) {
      file = a;
    } else {
      return usage_error("unknown argument");
    }
  }
  if (!target || !file) return usage_error("HOST:PORT and FILE wanted");
  std::string host;
  int port = 0;
  if (!read_host_port(target, host, port))
    return usage_error("HOST:PORT wanted, the port from 1 to 65535");

  const long long size = file_size(file);
  if (size < 0) {
    std::fprintf(stderr, "tegamix upload: cannot read %s\n", file);
    return 2;
  }
  if (size > 0x7FFFFFFF) {
    std::fprintf(stderr, "tegamix upload: %s is larger than an upload can count (2 GiB)\n", file);
    return 2;
  }
  const int sock = opensock(host.c_str(), port, seconds);
  if (sock < 0) {
    std::fprintf(stderr, "tegamix upload: no connection to %s\n", target);
    return 4;
  }
  show_upload_progress();
  const auto bytes = static_cast<unsigned int>(size);
  const int sent = base64 ? sendsockfile64(sock, file, bytes) : sendjisfile(sock, file, bytes);
  closesock(sock);
  if (sent < 0) {
    std::fprintf(stderr, "tegamix upload: cannot read %s\n", file);
    return 2;
  }
  if (static_cast<long long>(sent) < size) {
    std::fprintf(stderr, "tegamix upload: ended after %d of %lld bytes\n", sent, size);
    return 5;
  }
  return 0;
}
