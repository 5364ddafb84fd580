// stub: charset/utf8_clean (being written)
#include "charset/utf8_clean.h"
namespace tegamix { std::size_t utf8_clean(byte*, std::size_t n) noexcept { return n; } }
