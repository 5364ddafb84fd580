// receive_exports.cpp -- the receive family: one line from the socket, the
// member's decoding, then one test: the result and its NUL within the
// capacity, else 0 with the caller's buffer untouched.
#include "exports/output_buffer.h"
#include "exports/text_decoding.h"
#include "net/io_timeout.h"
#include "net/line_reader.h"
#include "tegamix.h"

using namespace tegamix;

namespace {

int deliver_line(const DecodedText& result, char* output) {
  if (result.length == failed) return -1;
  if (!output::deliver_or_keep(output, result.data(), result.length)) return 0;
  return static_cast<int>(result.length);
}

int receive_decoded(int sock, net::LineDecoding reading, Decoding decoding, char* output) {
  const net::ReceivedLine line = net::receive_line(sock, reading, net::call_wait());
  if (!line.ok()) return -1;
  return deliver_line(decode_text(decoding, line.text(), text_length(line.text())), output);
}

}  // namespace

extern "C" int recvsockoneline(int sock, char* output) {
  const net::ReceivedLine line =
      net::receive_line(sock, net::LineDecoding::plain, net::call_wait());
  if (!line.ok()) return -1;
  // The count of bytes received, which a NUL in the line makes longer than
  // the text delivered.
  if (!output::deliver_or_keep(output, line.text(), text_length(line.text()))) return 0;
  return static_cast<int>(line.count);
}

extern "C" int recvjisheader(int sock, char* output) {
  const net::ReceivedLine line =
      net::receive_line(sock, net::LineDecoding::plain, net::call_wait());
  if (!line.ok()) return -1;
  const DecodedText result = decode_header_text(line.text(), text_length(line.text()));
  if (result.length == failed) return -1;
  if (output::deliver_or_keep(output, result.data(), result.length))
    return static_cast<int>(result.length);
  // The decoder's own buffer is sized from the capacity and holds three
  // bytes more: a result within that is refused with the buffer untouched,
  // a longer one comes as the empty string.
  if (!output::has_room(output, result.length > 3 ? result.length - 3 : 0))
    output::refuse_emptying(output);
  return 0;
}

extern "C" int recvjisoneline(int sock, char* output) {
  return receive_decoded(sock, net::LineDecoding::plain,
                         {TransferDecoding::none, CharsetDecoding::iso2022jp}, output);
}

extern "C" int recvjisquoted(int sock, char* output) {
  return receive_decoded(sock, net::LineDecoding::quoted_printable,
                         {TransferDecoding::none, CharsetDecoding::iso2022jp}, output);
}

extern "C" int recvutfquoted(int sock, char* output) {
  return receive_decoded(sock, net::LineDecoding::quoted_printable,
                         {TransferDecoding::none, CharsetDecoding::utf8}, output);
}

extern "C" int recvutfbase64(int sock, char* output) {
  return receive_decoded(sock, net::LineDecoding::plain,
                         {TransferDecoding::base64, CharsetDecoding::utf8}, output);
}

extern "C" int recvutf8bit(int sock, char* output) {
  return receive_decoded(sock, net::LineDecoding::plain,
                         {TransferDecoding::none, CharsetDecoding::utf8}, output);
}
