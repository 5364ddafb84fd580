/*
 * Keeps the UIDs of stored messages as text, one line for each server, user and folder, and reads
 * them back into a map. load() remembers the path and hands the file's text to parse(); uids()
 * lends out one folder's set for the caller to change; save() turns the map into text and replaces
 * the file. So load() must come before save(), and changes made through uids() last only when a
 * save() follows.
 */
#include "mail/imap_record.h"

#include <vector>

#include "mail/file_replace.h"
#include "mail/imap.h"
#include "mail/platform.h"

namespace mail::imap {
namespace {

constexpr char heading[] = "# tegamix: IMAP messages stored here (host user folder uidvalidity uids)";
// Bounds what a short range such as 1:4294967295 could make parse_uid_set() insert.
constexpr std::size_t most_uids = 10'000'000;

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// A field without spaces: every byte outside printable ASCII, and "%", as %XX.
std::string field(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Spaces and line ends are escaped, so a field cannot break up its line: "a b%" becomes
    // "a%20b%25". As "%" itself is escaped, a lone "%" is free to mean empty.
    if (u <= 0x20 || u >= 0x7F || c == '%') {
      r += '%';
      r += hex[u >> 4];
      r += hex[u & 15];
    } else {
      r += c;
    }
  }
  return r.empty() ? "%" : r;  // a lone "%" is the empty field
}

bool unfield(std::string_view s, std::string& out) {
  out.clear();
  if (s == "%") return true;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    const int hi = digit(s[i + 1]), lo = digit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool parse_number(std::string_view s, std::uint32_t& out) {
  // Ten digits at most keep n far below the 64-bit limit. Zero is refused: in an Entry it means
  // that no UIDVALIDITY is known yet.
  if (s.empty() || s.size() > 10) return false;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0 || n > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

// Empty parts are kept: two spaces in a row give an empty field, so the line is refused, while the
// line end closing the text gives an empty line that parse() skips.
std::vector<std::string_view> split(std::string_view line, char by) {
  std::vector<std::string_view> parts;
  std::size_t p = 0;
  for (;;) {
    const std::size_t end = line.find(by, p);
    parts.push_back(line.substr(p, end == std::string_view::npos ? end : end - p));
    if (end == std::string_view::npos) return parts;
    p = end + 1;
  }
}

}  // namespace

bool RecordKey::operator<(const RecordKey& other) const {
  // Compares bytes; host names match in any case because parse() and uids() lower them before
  // using a key.
  return std::tie(host, user, folder) < std::tie(other.host, other.user, other.folder);
}

bool parse_uid_set(std::string_view text, std::set<std::uint32_t>& out) {
  out.clear();
  if (text == "-") return true;  // none
  for (std::string_view run : split(text, ',')) {
    const std::size_t colon = run.find(':');
    std::uint32_t first, last;
    if (!parse_number(run.substr(0, colon), first)) return false;
    last = first;
    if (colon != std::string_view::npos && !parse_number(run.substr(colon + 1), last)) return false;
    // With nothing read yet, 1:10000000 gives a difference of 9,999,999 and passes; one UID more
    // is refused.
    if (last < first || out.size() + (last - first) >= most_uids) return false;
    // The counter has 64 bits: with last = 4294967295 a 32-bit one would wrap to 0 and never end.
    for (std::uint64_t u = first; u <= last; ++u) out.insert(static_cast<std::uint32_t>(u));
  }
  return true;
}

std::string UidRecord::path_in(const std::string& maildir) {
  return maildir + platform::path_separator() + "tegamix-imap-uids";
}

bool UidRecord::load(const std::string& path, std::string& error) {
  path_ = path;
  entries_.clear();
  if (!platform::exists(path)) return true;
  std::string text;
  if (!platform::read_file(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  if (!parse(text, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool UidRecord::parse(std::string_view text, std::string& error) {
  entries_.clear();
  std::size_t number = 0;
  for (std::string_view line : split(text, '\n')) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string_view> f = split(line, ' ');
    RecordKey key;
    Entry entry;
    if (f.size() != 5 || !unfield(f[0], key.host) || !unfield(f[1], key.user) ||
        !unfield(f[2], key.folder) || !parse_number(f[3], entry.uidvalidity) ||
        !parse_uid_set(f[4], entry.uids)) {
      error = "line " + std::to_string(number) + " is not a record of stored messages";
      return false;
    }
    key.host = lower(key.host);
    entries_[key] = std::move(entry);
  }
  return true;
}

std::string UidRecord::text() const {
  std::string t = std::string(heading) + "\n";
  for (const auto& [key, entry] : entries_) {
    const std::vector<std::uint32_t> uids(entry.uids.begin(), entry.uids.end());
    t += field(key.host) + " " + field(key.user) + " " + field(key.folder) + " " +
         std::to_string(entry.uidvalidity) + " " + (uids.empty() ? "-" : uid_set(uids)) + "\n";
  }
  return t;
}

bool UidRecord::save(std::string& error) const { return platform::replace_file(path_, text(), error); }

std::set<std::uint32_t>& UidRecord::uids(const RecordKey& key, std::uint32_t uidvalidity,
                                         std::uint32_t& changed_from) {
  RecordKey k = key;
  k.host = lower(k.host);
  // A new key gets an entry with UIDVALIDITY 0, so a first visit is not reported as a change. The
  // returned reference stays good while other keys are added, but not past load() or parse(),
  // which clear the map.
  Entry& e = entries_[k];
  changed_from = 0;
  if (e.uidvalidity != uidvalidity) {
    if (e.uidvalidity != 0) changed_from = e.uidvalidity;
    e.uidvalidity = uidvalidity;
    e.uids.clear();
  }
  return e.uids;
}

}  // namespace mail::imap
