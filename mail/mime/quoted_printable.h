// quoted_printable.h -- a quoted-printable body as bytes, through the
// library's decoder, with what that decoder reads otherwise put right
// first: every line end as CR LF (it takes only "=" CR LF as a soft break),
// an "=" that starts no escape and no soft break written as "=3D" (so that
// it is kept as written), a soft break at the very end of the part dropped
// (the part ends there), and "=00" written as a zero byte, where the
// decoder's text result would stop.
#pragma once

#include <string>
#include <string_view>

namespace mail {

std::string qp_bytes(std::string_view body);

// The body prepared for the library's decoders as described above, zero
// escapes left as they are.
std::string qp_prepared(std::string_view body);

}  // namespace mail
