// fuzz_mail.cpp -- the tegamix command's MIME walker and its careful
// preparation of headers, names and text parts, on any message.
//
// Input: a message (or an mbox). Every part is visited, its header fields,
// attachment name and text decoded as tegamix decode does; nothing may
// crash, read or write out of bounds, or take more than linear-ish time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mail/attachment.h"
#include "mail/body_text.h"
#include "mail/header_text.h"
#include "mail/mime.h"
#include "mail/source.h"

namespace {

void visit(const cli::mail::Part& part, int) {
  for (const cli::mail::Field& f : part.fields) (void)cli::mail::decode_header(f.value);
  if (part.container) return;
  if (const cli::mail::Param* name = part.file_name()) (void)cli::mail::decode_param(*name);
  (void)cli::mail::decoded_size(part);
  cli::mail::TextProblems problems;
  (void)cli::mail::decode_text(part, problems);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  cli::mail::split_mbox(text, [](std::string_view raw, std::size_t) {
    const cli::mail::Part message = cli::mail::parse_message(raw);
    cli::mail::walk(message, visit);
  });
  return 0;
}
