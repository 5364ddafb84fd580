// upload.h -- a whole file through a connection, in chunks, with the
// progress window.
#pragma once

#include <cstdint>

#include "net/socket_service.h"

namespace tegamix {

enum class UploadForm {
  jis_text,  // Shift_JIS text as ISO-2022-JP, 150000 file bytes a chunk
  base64,    // one base64 stream of 76-character lines, 228 file bytes a chunk
};

// Sends the file `name` in chunks until `size` bytes are done, the file
// ends, the user cancels, a wait for writability times out or a send fails.
// Returns the number of file bytes whose encoding went to the connection,
// or -1 when the file cannot be opened (or the upload's buffers cannot be
// had).
std::int32_t upload_file(net::Socket s, const char* name, std::uint32_t size,
                         UploadForm form) noexcept;

namespace testing {
// The pause before the window closes, in milliseconds (200 unless set).
void set_closing_pause(int milliseconds) noexcept;
}  // namespace testing

}  // namespace tegamix
