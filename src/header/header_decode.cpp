// stub: header/header_decode (being written)
#include "header/header_decode.h"
namespace tegamix {
std::size_t header_decode(byte* text, std::size_t, byte* out) noexcept { text[0] = 0; out[0] = 0; return 0; }
}
