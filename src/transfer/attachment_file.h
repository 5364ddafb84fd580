// attachment_file.h -- attachment files written one base64 line at a time.
#pragma once

#include <cstdint>

namespace tegamix::attachment {

// Creates or empties the file for writing, as raw bytes. Returns its handle:
// a small positive number, or -1 when the file cannot be opened or every
// handle is in use.
std::int32_t open(const char* name) noexcept;

// Decodes one line of base64, whatever its length, and appends the bytes.
// Returns 0, or -1 when writing failed (now or in an earlier call on this
// handle). A handle that is not open: nothing happens, 0.
std::int32_t save_line(std::int32_t handle, const char* line) noexcept;

// Writes out what is buffered and closes the file. Returns 0, or -1 when
// that failed. A handle that is not open: nothing happens, 0.
std::int32_t close(std::int32_t handle) noexcept;

}  // namespace tegamix::attachment
