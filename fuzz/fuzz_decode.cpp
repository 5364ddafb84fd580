// fuzz_decode.cpp -- tegamix decode's printing of a message on any bytes:
// the walker, then every header field, text part and attachment line
// through the library's string decoders, as the structure listing the
// tests read. No attachment is saved.
//
// The message is an exact-size heap block, so a read past its end is
// caught; the library's own guards hold for every buffer the command makes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "mail/mime/printer.h"

namespace {

std::FILE* sink = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sink = std::fopen("/dev/null", "wb");
  if (!sink) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  std::memcpy(copy.get(), data, size);
  // The command's warnings go to stderr, and the run's log would drown in
  // them: they go to the sink while it prints. (glibc's stderr is a
  // variable; libFuzzer and the sanitizers keep their own hold on fd 2.)
  std::FILE* const real_stderr = stderr;
  stderr = sink;
  for (bool structure : {true, false}) {
    mail::Output out(sink);
    mail::PrintOptions options;
    options.structure = structure;
    options.terminal.text = structure ? mail::UserCharset::cp932 : mail::UserCharset::utf8;
    mail::PrintReport report;
    mail::print_message(std::string_view(copy.get(), size), "fuzz", options, out, report);
    if (report.messages != 1 || report.saved != 0) std::abort();
  }
  stderr = real_stderr;
  return 0;
}
