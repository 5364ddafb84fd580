// base64_groups.h -- a base64 body as whole groups of four symbols.
//
// Line breaks in base64 carry no meaning: a relay may wrap the text at any
// width, so a line need not hold whole groups. The symbols are gathered
// across lines, bytes outside the alphabet skipped, and handed on in large
// blocks of whole groups, the library's decoders seeing each group whole.
// The group holding the first "=" is the last: what follows the final pad
// (an epilogue, a signature) is not data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mail {

// Calls `block(const std::string&)` with runs of whole groups of at most
// `max` symbols (a multiple of 4), in order. A group cut off at the end
// (two or three symbols) is padded; one lone symbol holds no byte and is
// dropped.
template <typename F>
void base64_blocks(std::string_view body, std::size_t max, F&& block);

// Whether base64 symbols follow the final pad (they are not decoded).
bool base64_after_pad(std::string_view body);

// The number of bytes the body decodes to.
std::int64_t base64_size(std::string_view body);

// The decoded bytes, zero bytes included, through the library's decoder.
std::string base64_bytes(std::string_view body);

namespace detail {
bool base64_symbol(unsigned char c);
}

template <typename F>
void base64_blocks(std::string_view body, std::size_t max, F&& block) {
  std::string run;
  run.reserve(max < body.size() ? max : body.size() + 4);
  std::size_t held = 0;  // symbols of the group being gathered
  bool pad = false;
  for (const char ch : body) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (!detail::base64_symbol(c)) continue;
    if (c == '=') {
      // A pad ends the data; "=" where no group can end is no pad.
      if (held < 2) continue;
      pad = true;
    }
    run += ch;
    if (++held < 4) continue;
    held = 0;
    if (pad) break;
    if (run.size() >= max) {
      block(static_cast<const std::string&>(run));
      run.clear();
    }
  }
  if (held == 1) {
    run.pop_back();
  } else if (held > 1) {
    run.append(4 - held, '=');
  }
  if (!run.empty()) block(static_cast<const std::string&>(run));
}

}  // namespace mail
