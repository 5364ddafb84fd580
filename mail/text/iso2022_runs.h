// iso2022_runs.h -- ISO-2022-JP-2 (RFC 1554) and ISO-2022-JP-3 (JIS X 0213):
// ISO-2022-JP with more character sets designated by their escapes.
//
// The runs in what ISO-2022-JP holds (ASCII, JIS X 0201 Roman and katakana,
// JIS X 0208) go through the library, as ISO-2022-JP text does, so that
// they read alike on every platform. A run in another set (JIS X 0212,
// GB 2312, KS C 5601, JIS X 0213, ISO-8859-1 or -7 by single shift) goes
// through the platform's converter, in its EUC form, when the platform has
// that set; else its bytes stay as they came, escapes and all, and are
// counted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mail {

struct Iso2022Text {
  std::string utf8;
  std::size_t invalid = 0;    // codes the library's sets do not hold (U+FFFD)
  std::size_t unread = 0;     // runs in a set the platform's converter lacks
  std::size_t line_ends = 0;  // line ends met outside ASCII, which return to it
};

Iso2022Text iso2022_runs_to_utf8(std::string_view bytes);

// Whether ISO-2022-JP text designates a set beyond ISO-2022-JP's own.
bool designates_beyond_jis(std::string_view bytes);

}  // namespace mail
