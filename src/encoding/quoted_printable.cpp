// stub: encoding/quoted_printable (being written)
#include "encoding/quoted_printable.h"
namespace tegamix {
std::size_t qp_encoded_length(unsigned, const byte*, std::size_t) noexcept { return 0; }
std::size_t qpencode(unsigned&, const byte*, std::size_t, byte* out) noexcept { out[0] = 0; return 0; }
std::size_t qpdecode(const byte*, std::size_t, byte* out) noexcept { out[0] = 0; return 0; }
}
