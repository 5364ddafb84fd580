// export_contracts.h -- each string export's contract, written once: its
// name, what it does, how it decides that a result fits, and the capacity
// that holds its result for every text of n bytes.
//
// Header only, over the public header alone: the command, the benchmarks and
// the tests read it without the library's internals. The capacities are the
// public sizing macros; the exports hold them against the core's bounds.
#pragma once

#include <cstddef>
#include <string_view>

#include "tegamix.h"

namespace tegamix::contracts {

// How an export decides that a result of length L fits the capacity c.
enum class Fit {
  result,          // L <= c
  result_and_nul,  // L + 1 <= c
  text_length,     // a test on the text's length n (qencode's on its encoding too)
};

struct StringExport {
  const char* name;
  const char* what;  // one line, as the command lists it
  Fit fit;
  // The capacity that holds the result of every text of n bytes.
  std::size_t (*capacity)(std::size_t n);
  // The export itself, taking text and output as every one of them can.
  char* (*call)(char* text, char* output);
  // Set when this is another name of the export named here.
  const char* same_as = nullptr;
};

inline constexpr StringExport string_exports[] = {
    {"shift2jis", "Shift_JIS to ISO-2022-JP (half-width katakana folded)", Fit::result,
     [](std::size_t n) -> std::size_t { return TEGAMIX_SHIFT2JIS_CAPACITY(n); },
     [](char* t, char* o) { return shift2jis(t, o); }},
    {"jis2shift", "ISO-2022-JP to Shift_JIS", Fit::result,
     [](std::size_t n) -> std::size_t { return TEGAMIX_JIS2SHIFT_CAPACITY(n); },
     [](char* t, char* o) { return jis2shift(t, o); }},
    {"shift2utf", "Shift_JIS (code page 932) to UTF-8", Fit::result_and_nul,
     [](std::size_t n) -> std::size_t { return TEGAMIX_SHIFT2UTF_CAPACITY(n); },
     [](char* t, char* o) { return shift2utf(t, o); }},
    {"utf2shift", "UTF-8 to Shift_JIS (no-break and zero-width spaces cleaned)",
     Fit::result_and_nul,
     [](std::size_t n) -> std::size_t { return TEGAMIX_UTF2SHIFT_CAPACITY(n); },
     [](char* t, char* o) { return utf2shift(t, o); }},
    {"bencode", "base64 in 76-column CR LF lines", Fit::text_length,
     [](std::size_t n) -> std::size_t { return TEGAMIX_BENCODE_CAPACITY(n); },
     [](char* t, char* o) { return bencode(t, o); }},
    {"bdecode", "base64 decoding", Fit::text_length,
     [](std::size_t n) -> std::size_t { return TEGAMIX_BDECODE_CAPACITY(n); },
     [](char* t, char* o) { return bdecode(t, o); }},
    {"qencode", "quoted-printable encoding (line ends escaped)", Fit::text_length,
     [](std::size_t n) -> std::size_t { return TEGAMIX_QENCODE_CAPACITY(n); },
     [](char* t, char* o) { return qencode(t, o); }},
    {"qdecode", "quoted-printable decoding (only = CR LF is a soft break)", Fit::text_length,
     [](std::size_t n) -> std::size_t { return TEGAMIX_QDECODE_CAPACITY(n); },
     [](char* t, char* o) { return qdecode(t, o); }},
    {"subheader", "header lines, one call each: encoded words and RFC 2231 values",
     Fit::result_and_nul,
     [](std::size_t n) -> std::size_t { return TEGAMIX_SUBHEADER_CAPACITY(n); },
     [](char* t, char* o) { return subheader(t, o); }},
    {"jis64_decode", "another name for subheader", Fit::result_and_nul,
     [](std::size_t n) -> std::size_t { return TEGAMIX_JIS64_DECODE_CAPACITY(n); },
     [](char* t, char* o) { return jis64_decode(t, o); }, "subheader"},
    {"subjisoneline", "ISO-2022-JP body to Shift_JIS", Fit::result_and_nul,
     [](std::size_t n) -> std::size_t { return TEGAMIX_SUBJISONELINE_CAPACITY(n); },
     [](char* t, char* o) { return subjisoneline(t, o); }},
    {"subjisquoted", "quoted-printable ISO-2022-JP body to Shift_JIS", Fit::result_and_nul,
     [](std::size_t n) -> std::size_t { return TEGAMIX_SUBJISQUOTED_CAPACITY(n); },
     [](char* t, char* o) { return subjisquoted(t, o); }},
    {"subutfquoted", "quoted-printable UTF-8 body to Shift_JIS", Fit::result_and_nul,
     [](std::size_t n) -> std::size_t { return TEGAMIX_SUBUTFQUOTED_CAPACITY(n); },
     [](char* t, char* o) { return subutfquoted(t, o); }},
    {"subutfbase64", "base64 UTF-8 body to Shift_JIS", Fit::result_and_nul,
     [](std::size_t n) -> std::size_t { return TEGAMIX_SUBUTFBASE64_CAPACITY(n); },
     [](char* t, char* o) { return subutfbase64(t, o); }},
    {"subbase64", "base64 body, decoded bytes up to the first NUL", Fit::result_and_nul,
     [](std::size_t n) -> std::size_t { return TEGAMIX_SUBBASE64_CAPACITY(n); },
     [](char* t, char* o) { return subbase64(t, o); }},
    {"subutf8bit", "8-bit UTF-8 body to Shift_JIS", Fit::result_and_nul,
     [](std::size_t n) -> std::size_t { return TEGAMIX_SUBUTF8BIT_CAPACITY(n); },
     [](char* t, char* o) { return subutf8bit(t, o); }},
};

// The row of the export `name`, or nullptr.
constexpr const StringExport* find(std::string_view name) noexcept {
  for (const StringExport& e : string_exports)
    if (name == e.name) return &e;
  return nullptr;
}

// The row of the export `name`, for names written in the code: a name that
// is not in the table does not compile (a null pointer is never followed in
// a constant expression).
consteval const StringExport& contract(std::string_view name) { return *find(name); }

}  // namespace tegamix::contracts
