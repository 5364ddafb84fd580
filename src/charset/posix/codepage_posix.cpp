// stub: charset/posix/codepage_posix (being written)
#include "charset/codepage.h"
namespace tegamix::codepage {
std::size_t ansi_to_utf8(const byte*, std::size_t, byte* out) noexcept { out[0] = 0; return 0; }
std::size_t utf8_to_ansi(const byte*, std::size_t, byte* out) noexcept { out[0] = 0; return 0; }
}
