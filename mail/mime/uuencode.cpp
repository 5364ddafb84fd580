/*
 * Finds uuencoded blocks inside a text and turns a uuencoded body into base64 by swapping
 * alphabets, without decoding any bytes itself. Both scans go line by line with the line end
 * stripped, and share no state. The block scan wants a full begin line with an octal mode, while
 * the conversion takes any line starting with "begin ".
 */
#include "mail/mime/uuencode.h"

namespace mail {
namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The mask makes a space (0x20) and a backquote (0x60) both 0; "M" gives 45.
unsigned sixbits(char c) {
  return static_cast<unsigned>(static_cast<unsigned char>(c) - 0x20) & 63;
}

// Blanks at the end stay, because a space is a symbol worth 0.
std::string_view strip_line_end(std::string_view l) {
  while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.remove_suffix(1);
  return l;
}

}  // namespace

// "begin", a blank, three or four octal digits, a blank and a name.
bool begin_line(std::string_view l) {
  if (!l.starts_with("begin ")) return false;
  std::size_t i = 6, digits = 0;
  while (i < l.size() && l[i] >= '0' && l[i] <= '7') ++i, ++digits;
  return (digits == 3 || digits == 4) && i + 1 < l.size() && l[i] == ' ';
}

std::vector<UuBlock> uu_blocks(std::string_view text, const ReadProgress& progress) {
  std::vector<UuBlock> blocks;
  std::size_t at = 0;
  bool inside = false;
  std::size_t start = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = strip_line_end(text.substr(at, end - at));
    // A begin line within an open block is plain content, so blocks never nest or overlap.
    if (!inside && begin_line(line)) {
      inside = true;
      start = at;
    } else if (inside && line == "end") {
      blocks.push_back({start, end});
      inside = false;
    }
    at = end;
    // The pages passed go back: a text of any size is scanned in a few MiB.
    progress.passed(text.data() + at);
  }
  // A block without its "end" line runs to the end of the text.
  if (inside) blocks.push_back({start, text.size()});
  return blocks;
}

bool uuencoded(std::string_view e) {
  return e == "x-uuencode" || e == "uuencode" || e == "x-uue" || e == "uue";
}

Uuencoded uu_to_base64(std::string_view body) {
  Uuencoded u;
  std::string run;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t end = body.find('\n', at);
    end = end == std::string_view::npos ? body.size() : end + 1;
    const std::string_view line = strip_line_end(body.substr(at, end - at));
    at = end;
    if (!u.begun) {
      if (line.starts_with("begin ")) {
        u.begun = true;
        // "begin MODE NAME"
        const std::size_t sp = line.find(' ', 6);
        if (sp != std::string_view::npos) u.name.assign(line.substr(sp + 1));
      }
      continue;
    }
    if (line == "end") {
      u.ended = true;
      break;
    }
    if (line.empty()) continue;
    const std::size_t count = sixbits(line[0]);
    if (count == 0) continue;  // the empty line before "end"
    const std::string_view symbols = line.substr(1);
    // Four symbols for every three bytes begun: a count of 45 needs 60, a count of 4 needs 8.
    const std::size_t need = (count + 2) / 3 * 4;
    // Symbols missing at the end read as 0, so the groups stay whole; symbols beyond the need are
    // ignored.
    for (std::size_t k = 0; k < need; ++k)
      run += alphabet[k < symbols.size() ? sixbits(symbols[k]) : 0];
    if (symbols.size() < need) u.damaged = true;
    if (count % 3) {
      // A count of 4 gave 8 symbols for 6 bytes: the last two give way to "==". Padding may only
      // end a base64 text, so the segment closes here.
      run.resize(run.size() - (3 - count % 3));
      run.append(3 - count % 3, '=');
      u.segments.push_back(std::move(run));
      run.clear();
    }
  }
  if (!run.empty()) u.segments.push_back(std::move(run));
  return u;
}

}  // namespace mail
