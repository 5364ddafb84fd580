// fuzz_savefile64.cpp -- openfile, one savefile64 per line, closefile, on any
// lines; the file must hold exactly what the reference decoder gives for
// each line by itself, 0x00 bytes included.
//
// Input: the lines, each ended by LF (kept, as a caller passes a received
// line with its line end) or by the end of the input; a line is passed up to
// its first NUL. Every line is an exact-size heap block, so a read past its
// NUL is caught.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/base64_reference.h"
#include "support/buffers.h"
#include "tegamix.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  path = "/tmp/fuzz_savefile64." + std::to_string(::getpid());
  std::atexit([] { std::remove(path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const int handle = openfile(path.c_str());
  require(handle != -1);
  std::string expected;
  for (std::size_t at = 0; at < size;) {
    std::size_t end = input.find('\n', at);
    end = end == std::string::npos ? size : end + 1;
    const std::string line = input.substr(at, end - at).c_str();
    tegamix_test::InputText text(line);
    require(savefile64(handle, text.get()) == 0);
    expected += tegamix_test::reference_base64_decode(line);
    at = end;
  }
  require(closefile(handle) == 0);

  std::FILE* f = std::fopen(path.c_str(), "rb");
  require(f != nullptr);
  std::string written;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) written.append(chunk, n);
  std::fclose(f);
  require(written == expected);
  return 0;
}
