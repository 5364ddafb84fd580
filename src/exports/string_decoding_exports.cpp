// string_decoding_exports.cpp -- the sub family: a transfer decoding, then a
// charset conversion, then one test: the result and its NUL within the
// capacity.
#include "charset/jis_decode.h"
#include "common/scratch.h"
#include "encoding/base64.h"
#include "encoding/quoted_printable.h"
#include "exports/output_buffer.h"
#include "exports/utf8toshift.h"
#include "header/header_decode.h"
#include "tegamix.h"

using namespace tegamix;

namespace {

char* deliver_if_fits(char* output, const byte* result, std::size_t length) {
  if (length == failed || !output::fits_with_nul(output, length)) return output::refuse(output);
  return output::deliver(output, result, length);
}

char* deliver_jis(const byte* jis, std::size_t n, char* output) {
  Scratch result(jis_decode_room(n));
  if (!result.ok()) return output::refuse(output);
  return deliver_if_fits(output, result.data(), jis_decode(jis, n, result.data()));
}

}  // namespace

extern "C" char* subheader(char* text, char* output) {
  const std::size_t n = text_length(text);
  Scratch result(n + 1);
  if (!result.ok()) {
    text[0] = '\0';  // consumed on every path, as the caller expects
    return output::refuse(output);
  }
  const std::size_t length = header_decode(as_bytes(text), n, result.data());
  return deliver_if_fits(output, result.data(), length);
}

// One entry point under a second name.
extern "C" char* jis64_decode(char* text, char* output) __attribute__((alias("subheader")));

extern "C" char* subjisoneline(const char* text, char* output) {
  const std::size_t n = text_length(text);
  return deliver_jis(as_bytes(text), n, output);
}

extern "C" char* subjisquoted(const char* text, char* output) {
  const std::size_t n = text_length(text);
  Scratch decoded(n + 1);
  if (!decoded.ok()) return output::refuse(output);
  qpdecode(as_bytes(text), n, decoded.data());
  return deliver_jis(decoded.data(), text_length(decoded.data()), output);
}

extern "C" char* subutfquoted(const char* text, char* output) {
  const std::size_t n = text_length(text);
  Scratch decoded(n + 1);
  if (!decoded.ok()) return output::refuse(output);
  qpdecode(as_bytes(text), n, decoded.data());
  return utf8toshift(decoded.data(), text_length(decoded.data()), output);
}

extern "C" char* subutfbase64(const char* text, char* output) {
  const std::size_t n = text_length(text);
  Scratch decoded(n + 1);
  if (!decoded.ok()) return output::refuse(output);
  b64decode(as_bytes(text), n, decoded.data());
  return utf8toshift(decoded.data(), text_length(decoded.data()), output);
}

extern "C" char* subbase64(const char* text, char* output) {
  const std::size_t n = text_length(text);
  Scratch decoded(n + 1);
  if (!decoded.ok()) return output::refuse(output);
  b64decode(as_bytes(text), n, decoded.data());
  return deliver_if_fits(output, decoded.data(), text_length(decoded.data()));
}

extern "C" char* subutf8bit(const char* text, char* output) {
  return utf8toshift(as_bytes(text), text_length(text), output);
}
