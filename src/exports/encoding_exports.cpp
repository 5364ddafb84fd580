// encoding_exports.cpp -- bencode, bdecode, qencode, qdecode.
//
// These test the capacity first and then write straight into the caller's
// buffer; each test leaves room for everything the codec writes.
#include "common/bytes.h"
#include "encoding/base64.h"
#include "encoding/quoted_printable.h"
#include "exports/export_contracts.h"
#include "exports/output_buffer.h"
#include "tegamix.h"

using namespace tegamix;

// The published capacities are these tests: above 2n + 6, above n, and for
// quoted-printable all the capacity its test tells apart.
static_assert(output::same_capacity(contracts::contract("bencode").capacity,
                                    [](std::size_t n) { return 2 * n + 7; }));
static_assert(output::same_capacity(contracts::contract("bdecode").capacity,
                                    [](std::size_t n) { return n + 1; }));
static_assert(output::same_capacity(contracts::contract("qencode").capacity,
                                    qp_capacity_to_measure));
static_assert(output::same_capacity(contracts::contract("qdecode").capacity,
                                    [](std::size_t n) { return n + 1; }));

extern "C" char* bencode(const char* text, char* output) {
  const std::size_t n = text_length(text);
  // Capacity above 2n + 6 always holds the 4n/3 characters and their CR LF pairs.
  if (!output::has_room(output, 2 * n + 7)) return output::refuse_emptying(output);
  b64encode(as_bytes(text), n, as_bytes(output));
  return output;
}

extern "C" char* bdecode(const char* text, char* output) {
  const std::size_t n = output::text_length_below_capacity(text, output);
  if (n == failed) return output::refuse_emptying(output);
  b64decode(as_bytes(text), n, as_bytes(output));
  return output;
}

extern "C" char* qencode(const char* text, char* output) {
  const std::size_t n = text_length(text);
  const std::size_t capacity = output::capacity_up_to(output, qp_capacity_to_measure(n));
  if (!qp_encoding_fits(as_bytes(text), n, capacity)) return output::refuse_emptying(output);
  unsigned column = 0;
  qpencode(as_bytes(text), n, as_bytes(output), column);
  return output;
}

extern "C" char* qdecode(const char* text, char* output) {
  const std::size_t n = output::text_length_below_capacity(text, output);
  if (n == failed) return output::refuse_emptying(output);
  qpdecode(as_bytes(text), n, as_bytes(output));
  return output;
}
