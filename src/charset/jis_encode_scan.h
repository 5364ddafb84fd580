// jis_encode_scan.h -- a text's length and a bound of its ISO-2022-JP form,
// in one pass (jis_encode_scan_loop.h tells how the bound is counted).
#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace tegamix {

struct JisEncodeScan {
  std::size_t length = 0;  // the bytes before the NUL
  // At least the length of the text's encoding, the NUL not counted, and at
  // most jis_encode_bound(length) + 1.
  std::size_t bound = 0;
  // Whether the byte 0x1F occurs (after a lead byte it ends the result).
  bool holds_unit_separator = false;
};

// Scans the NUL-terminated text at s with the build in use.
void jis_encode_scan(const byte* s, JisEncodeScan& scan) noexcept;

}  // namespace tegamix
