/*
 * Appends a message's pieces to one string in their order, converting the Shift_JIS text and
 * reading the attachments from disk on the way. Files are read only now, so each is held to the
 * size recorded for it when the draft was made up.
 */
#include "mail/compose/composed_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mail/core/library.h"
#include "mail/core/platform.h"
#include "mail/mime/base64_lines.h"

namespace mail {
namespace {

bool file_base64(const AttachmentFile& file, std::string& out, std::string& error) {
  std::FILE* f = platform::open_file(file.path, "rb");
  if (!f) {
    error = "cannot read " + file.path + ": " + std::strerror(errno);
    return false;
  }
  Base64Lines lines;
  std::string chunk(1 << 16, '\0');
  std::int64_t left = file.size;
  while (left > 0) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), f);
    if (got == 0) break;
    // May pass below zero: a file recorded as 10 bytes that now holds 12 leaves -2, which the
    // check after the loop refuses.
    left -= static_cast<std::int64_t>(got);
    out += lines.add(std::string_view(chunk.data(), got));
  }
  // Asked before fclose, after which the stream may not be used.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  // A file that changed its size since it was composed would not match its
  // part's framing: refused rather than kept cut or padded.
  if (failed || left != 0) {
    error = "cannot read " + file.path + " whole (" +
            (failed ? std::string(std::strerror(errno)) : "its size changed") + ")";
    return false;
  }
  out += lines.finish();
  return true;
}

}  // namespace

bool composed_bytes(const std::vector<Piece>& pieces, std::string& out, std::string& error) {
  out.clear();
  for (const Piece& p : pieces) {
    switch (p.kind) {
      case Piece::Kind::text:
        out += lib::shift2jis(p.sjis);
        break;
      case Piece::Kind::base64_text:
        out += lib::bencode(lib::shift2jis(p.sjis));
        break;
      case Piece::Kind::file_base64:
        // On failure the pieces already appended stay in `out`, so the caller must not use it.
        if (!file_base64(*p.file, out, error)) return false;
        break;
    }
  }
  return true;
}

}  // namespace mail
