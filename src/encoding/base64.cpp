// stub: encoding/base64 (being written)
#include "encoding/base64.h"
namespace tegamix {
std::size_t b64_encoded_length(std::size_t) noexcept { return 0; }
int b64encode(byte* out, const byte*, std::size_t) noexcept { out[0] = 0; return 0; }
std::int32_t b64decode(byte* out, const byte*, std::size_t) noexcept { out[0] = 0; return 0; }
}
