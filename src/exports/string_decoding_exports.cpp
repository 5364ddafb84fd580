// string_decoding_exports.cpp -- the sub family: the decoding pipeline, then
// one test: the result and its NUL within the capacity, else the empty string.
#include "exports/export_contracts.h"
#include "exports/output_buffer.h"
#include "exports/text_decoding.h"
#include "tegamix.h"

using namespace tegamix;

// No stage of the pipeline makes its text longer: the result and its NUL
// take at most n + 1.
static_assert([] {
  for (const contracts::StringExport& e : contracts::string_exports)
    if (std::string_view(e.name).starts_with("sub") || e.same_as)
      if (!output::same_capacity(e.capacity, [](std::size_t n) { return n + 1; })) return false;
  return true;
}());

namespace {

char* decode_into(Decoding decoding, const char* text, char* output) {
  const DecodedText result = decode_text(decoding, as_bytes(text), text_length(text));
  return output::deliver_or_empty(output, result.data(), result.length);
}

}  // namespace

extern "C" char* subheader(char* text, char* output) {
  const DecodedText result = decode_header_text(as_bytes(text), text_length(text));
  return output::deliver_or_empty(output, result.data(), result.length);
}

// One entry point under a second name.
extern "C" char* jis64_decode(char* text, char* output) __attribute__((alias("subheader")));

extern "C" char* subjisoneline(const char* text, char* output) {
  return decode_into({TransferDecoding::none, CharsetDecoding::iso2022jp}, text, output);
}

extern "C" char* subjisquoted(const char* text, char* output) {
  return decode_into({TransferDecoding::quoted_printable, CharsetDecoding::iso2022jp}, text,
                     output);
}

extern "C" char* subutfquoted(const char* text, char* output) {
  return decode_into({TransferDecoding::quoted_printable, CharsetDecoding::utf8}, text, output);
}

extern "C" char* subutfbase64(const char* text, char* output) {
  return decode_into({TransferDecoding::base64, CharsetDecoding::utf8}, text, output);
}

extern "C" char* subbase64(const char* text, char* output) {
  return decode_into({TransferDecoding::base64, CharsetDecoding::none}, text, output);
}

extern "C" char* subutf8bit(const char* text, char* output) {
  return decode_into({TransferDecoding::none, CharsetDecoding::utf8}, text, output);
}
