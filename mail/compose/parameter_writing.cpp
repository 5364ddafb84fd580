#include "mail/compose/parameter_writing.h"

#include <vector>

namespace mail {
namespace {

bool quotable(std::string_view s, std::size_t longest) {
  if (s.size() > longest) return false;
  for (char c : s)
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  return true;
}

}  // namespace

std::string rfc2231_parameter(std::string_view name, std::string_view utf8) {
  // ";\r\n " and name="..." within 76 columns.
  if (quotable(utf8, 76 - 4 - name.size()))
    return ";\r\n " + std::string(name) + "=\"" + std::string(utf8) + "\"";
  static const char hex[] = "0123456789ABCDEF";
  std::vector<std::string> escaped;  // one item per byte or escape, never cut
  for (char c : utf8) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool keep = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                      c == '.' || c == '-' || c == '_';
    escaped.push_back(keep ? std::string(1, c) : std::string{'%', hex[u >> 4], hex[u & 15]});
  }
  std::string whole;
  for (const std::string& e : escaped) whole += e;
  const std::string head = std::string(name) + "*=UTF-8''";
  if (1 + head.size() + whole.size() <= 76) return ";\r\n " + head + whole;
  // Continuations: " name*N*=" and what fits after it, with the ";" that
  // may follow within 76 columns.
  std::string out, piece;
  int index = 0;
  auto start = [&] {
    std::string s = " ";
    s += name;
    s += '*';
    s += std::to_string(index);
    s += "*=";
    if (index == 0) s += "UTF-8''";
    return s;
  };
  std::string line = start();
  for (const std::string& e : escaped) {
    if (!piece.empty() && line.size() + piece.size() + e.size() > 75) {
      out += ";\r\n" + line + piece;
      ++index;
      line = start();
      piece.clear();
    }
    piece += e;
  }
  return out + ";\r\n" + line + piece;
}

std::string word_parameter(std::string_view name, const WordText& value) {
  if (quotable(value.bytes, 998) && value.bytes.find("=?") == std::string::npos)
    return ";\r\n " + std::string(name) + "=\"" + value.bytes + "\"";
  // ' name="' takes the first line's room; each later word a line of its own.
  std::string out = ";\r\n " + std::string(name) + "=\"";
  const std::vector<std::string> words = encoded_words(value, 76 - 1 - name.size() - 2 - 1, 76 - 2);
  for (std::size_t i = 0; i < words.size(); ++i) out += (i ? "\r\n " : "") + words[i];
  return out + "\"";
}

}  // namespace mail
