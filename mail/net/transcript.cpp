/*
 * Turns the bytes of a mail conversation into lines for a reader. take() gathers each side's bytes
 * into whole lines, however they were split on arrival, and hands them to client_line() or
 * server_line(). Message texts and IMAP literals are counted and shown as a size. The two sides
 * depend on each other: a client command sets a flag, and the server's answer decides whether a
 * text follows or a login exchange is over.
 */
#include "mail/net/transcript.h"

#include <cctype>
#include <cstdlib>

namespace mail {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The words of a line, up to `count`, and where the rest starts.
std::string_view word(std::string_view line, std::size_t n, std::size_t* end = nullptr) {
  std::size_t at = 0;
  for (std::size_t i = 0;; ++i) {
    while (at < line.size() && line[at] == ' ') ++at;
    // find() gives npos for the last word, which min() turns into the line's end.
    const std::size_t stop = std::min(line.find(' ', at), line.size());
    if (i == n) {
      if (end) *end = stop;
      return line.substr(at, stop - at);
    }
    if (stop == line.size()) return {};
    at = stop;
  }
}

// An IMAP literal announced at the end of a line: "{123}" or "{123+}".
std::size_t literal_size(std::string_view line) {
  // "{123}" and "{123+}" both give 123. 0 stands for no literal, and "{0}" gives the same, as
  // there is nothing to skip.
  if (line.size() < 3 || line.back() != '}') return 0;
  const std::size_t open = line.rfind('{');
  if (open == std::string_view::npos) return 0;
  std::string digits(line.substr(open + 1, line.size() - open - 2));
  if (!digits.empty() && digits.back() == '+') digits.pop_back();
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<std::size_t>(std::strtoull(digits.c_str(), nullptr, 10));
}

std::string printable(std::string_view s) {
  std::string out;
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Control bytes are spelled out, ESC as \x1B, so that the server's text cannot steer the
    // terminal. Bytes from 0x80 up pass unchanged, UTF-8 among them.
    if (u < 0x20 || u == 0x7F) {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one before the 2
    // and one before the 5, giving 1,234,567.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

Transcript::~Transcript() {
  for (Side* s : {&client_, &server_}) {
    flush_text(*s);
    if (!s->partial.empty()) write(*s, printable(s->partial));
  }
}

void Transcript::connected(const std::string& peer) { line_("* connected to " + peer); }

void Transcript::secured(const TlsFacts& f) {
  line_("* TLS: " + f.version + ", cipher " + f.cipher);
  if (!f.subject.empty()) line_("* certificate subject: " + f.subject);
  if (!f.issuer.empty()) line_("* certificate issuer: " + f.issuer);
  std::string names;
  for (const std::string& n : f.names) names += (names.empty() ? "" : ", ") + n;
  if (!names.empty()) line_("* certificate names: " + names);
}

void Transcript::sent(std::string_view bytes) { take(client_, bytes); }
void Transcript::received(std::string_view bytes) { take(server_, bytes); }

void Transcript::write(const Side& side, const std::string& text) { line_(side.prefix + text); }

void Transcript::flush_text(Side& side) {
  if (side.counted) {
    std::string text = "<";
    text += grouped(side.counted);
    text += " bytes>";
    write(side, text);
  }
  side.counted = 0;
}

void Transcript::take(Side& side, std::string_view bytes) {
  while (!bytes.empty()) {
    if (side.literal) {
      // A literal may span many calls; `counted` grows until `literal` reaches 0, and then one
      // size is written. What follows it is taken as a new line, so the ")" closing a FETCH stands
      // alone.
      const std::size_t n = std::min(side.literal, bytes.size());
      side.counted += n;
      side.literal -= n;
      bytes.remove_prefix(n);
      if (!side.literal) flush_text(side);
      continue;
    }
    const std::size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      side.partial += bytes;
      return;
    }
    std::string line = side.partial + std::string(bytes.substr(0, nl));
    side.partial.clear();
    bytes.remove_prefix(nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (side.in_text) {
      if (line == ".") {
        flush_text(side);
        side.in_text = false;
        write(side, ".");
      } else {
        // The 2 stands for the CR LF cut off above.
        side.counted += line.size() + 2;
      }
      continue;
    }
    if (&side == &client_)
      client_line(line);
    else
      server_line(line);
    side.literal = literal_size(line);
  }
}

void Transcript::client_line(const std::string& line) {
  const std::string command = upper(word(line, 0));
  const std::string second = upper(word(line, 1));
  // During a login exchange the client's lines are answers to challenges, with no command word to
  // know them by, so each is hidden whole.
  if (auth_) {
    write(client_, "<hidden>");
    return;
  }
  std::size_t end = 0;
  // SMTP and POP3 put the command first, IMAP puts a tag before it. "AUTH PLAIN abc" becomes "AUTH
  // PLAIN <hidden>", and "a1 AUTHENTICATE PLAIN" is shown whole.
  if (command == "AUTH" || second == "AUTHENTICATE") {
    // The mechanism shows; what follows it is a credential.
    const std::size_t n = command == "AUTH" ? 1 : 2;
    word(line, n, &end);
    auth_ = true;
    write(client_, line.substr(0, end) + (end < line.size() ? " <hidden>" : ""));
    return;
  }
  if (command == "PASS" || command == "APOP") {
    write(client_, command + " <hidden>");
    return;
  }
  if (second == "LOGIN") {
    word(line, 1, &end);
    write(client_, line.substr(0, end) + " <hidden>");
    return;
  }
  write(client_, printable(line));
  if (command == "DATA") data_asked_ = true;
  if (command == "RETR" || command == "TOP") retrieve_asked_ = true;
}

void Transcript::server_line(const std::string& line) {
  write(server_, printable(line));
  // "334" is SMTP's challenge and "+" that of IMAP and POP3, where "+OK" is instead a final
  // answer.
  const bool continuation = line.compare(0, 4, "334 ") == 0 || line == "334" ||
                            (line.compare(0, 1, "+") == 0 && line.compare(0, 3, "+OK") != 0);
  if (auth_ && !continuation) auth_ = false;
  // The text begins only if the server agrees: after 354 the client's lines are counted up to the
  // lone ".", while a refusal leaves them shown as commands.
  if (data_asked_) {
    data_asked_ = false;
    if (line.compare(0, 3, "354") == 0) client_.in_text = true;
  }
  if (retrieve_asked_) {
    retrieve_asked_ = false;
    if (line.compare(0, 3, "+OK") == 0) server_.in_text = true;
  }
}

}  // namespace mail
