// A C++ program outside the tegamix tree, built against an installed tegamix.
#include <cstdio>
#include <string>

#include <tegamix.h>

namespace {

// Runs a conversion into a buffer that offers capacity bytes.
template <typename F>
std::string convert(F f, std::string text, std::size_t capacity = 256) {
  std::string out(capacity, 'x');
  return f(text.data(), out.data());
}

}  // namespace

int main() {
  int failures = 0;
  auto expect = [&](const char* what, const std::string& got, const std::string& want) {
    if (got != want) {
      std::printf("%s gave the wrong result\n", what);
      ++failures;
    }
  };
  expect("jis2shift", convert(jis2shift, "\x1b$B$\"\x1b(B"), "\x82\xa0");
  expect("subheader", convert(subheader, "=?ISO-2022-JP?B?GyRCJCIbKEI=?= from C++"),
         "\x82\xa0 from C++");
  expect("bencode, bdecode", convert(bdecode, convert(bencode, "tegamix from C++")),
         "tegamix from C++");
  std::puts(failures ? "tegamix consumer (C++): FAILED" : "tegamix consumer (C++): ok");
  return failures ? 1 : 0;
}
