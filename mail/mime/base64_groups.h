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

#include "mail/core/read_progress.h"
#include "mail/mime/base64_scan.h"

namespace mail {

// Calls `block(const std::string&)` with runs of whole groups of at most
// `max` symbols (a multiple of 4), in order. A group cut off at the end
// (two or three symbols) is padded; one lone symbol holds no byte and is
// dropped. Each reads the body once, telling `progress` how far it has come.
template <typename F>
void base64_blocks(std::string_view body, std::size_t max, F&& block,
                   const ReadProgress& progress = {});

// Whether base64 symbols follow the final pad (they are not decoded).
bool base64_after_pad(std::string_view body, const ReadProgress& progress = {});

// The number of bytes the body decodes to.
std::int64_t base64_size(std::string_view body, const ReadProgress& progress = {});

// The decoded bytes, zero bytes included, through the library's decoder.
std::string base64_bytes(std::string_view body, const ReadProgress& progress = {});
// The bytes of one run of whole groups that base64_blocks handed on,
// appended to `out`.
void base64_block_bytes(std::string_view groups, std::string& out);

namespace detail {
bool base64_symbol(unsigned char c);
}

template <typename F>
void base64_blocks(std::string_view body, std::size_t max, F&& block,
                   const ReadProgress& progress) {
  base64_scan_blocks(body, max, block, progress);
}

}  // namespace mail
