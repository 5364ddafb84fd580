/*
 * Chooses a media type by a file name's extension. media_type_for lowers the extension first,
 * which the exact comparison in the built-in table relies on, and tries its sources in turn. Only
 * the platform's answer goes through usable_media_type, as it comes from outside; an answer that
 * fails there is dropped and the search goes on.
 */
#include "mail/compose/media_type.h"

#include "mail/core/platform.h"

namespace mail {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool lower_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// An RFC 2045 token.
bool token(std::string_view s) {
  if (s.empty() || s.size() > 127) return false;
  // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fall
  // under the first test, otherwise under the second.
  for (char c : s)
    if (c <= 0x20 || c >= 0x7F ||
        std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos)
      return false;
  return true;
}

}  // namespace

std::string file_extension(std::string_view file_name) {
  // Only the last part counts: "a.tar.gz" gives "gz", and a name ending in "." gives an empty
  // extension.
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext;
  for (char c : file_name.substr(dot + 1)) ext += lower(c);
  return ext;
}

// The first line that lists the extension wins, and its case does not matter.
std::string mime_types_lookup(std::string_view table, std::string_view extension) {
  if (extension.empty()) return {};
  for (std::size_t start = 0; start < table.size();) {
    std::size_t end = table.find('\n', start);
    // The last line may lack its line end; `start` then moves past the table and the loop stops.
    if (end == std::string_view::npos) end = table.size();
    std::string_view line = table.substr(start, end - start);
    start = end + 1;
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    std::string_view type;
    // The first word of a line is the type and the later ones its extensions. For "jpg", the line
    // "image/jpeg jpeg jpg" sets the type, passes over "jpeg" and returns at "jpg". A carriage
    // return counts as a blank, so that it does not stick to the last extension of a CR LF line.
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
      // Only blanks were left on the line.
      if (j == i) break;
      const std::string_view word = line.substr(i, j - i);
      if (type.empty())
        type = word;
      else if (lower_equal(word, extension))
        return std::string(type);
      i = j;
    }
  }
  return {};
}

// Expects lower case: "JPG" finds nothing. The views returned point at string literals, so they
// stay valid for the whole run.
std::string_view builtin_media_type(std::string_view extension) {
  static const struct {
    std::string_view ext, type;
  } types[] = {
      {"7z", "application/x-7z-compressed"},
      {"bmp", "image/bmp"},
      {"csv", "text/csv"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"gif", "image/gif"},
      {"gz", "application/gzip"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"json", "application/json"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"svg", "image/svg+xml"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"txt", "text/plain"},
      {"wav", "audio/wav"},
      {"webp", "image/webp"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"xml", "application/xml"},
      {"zip", "application/zip"},
  };
  for (const auto& t : types)
    if (extension == t.ext) return t.type;
  return {};
}

bool usable_media_type(std::string_view type) {
  const std::size_t slash = type.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view top = type.substr(0, slash);
  // A second slash falls into the subtype, where token refuses it. Parameters are refused too, as
  // ";" is no token character: "text/plain; charset=utf-8" does not pass.
  return token(top) && token(type.substr(slash + 1)) && !lower_equal(top, "multipart") &&
         !lower_equal(top, "message");
}

std::string media_type_for(std::string_view file_name) {
  const std::string ext = file_extension(file_name);
  if (ext.empty()) return "application/octet-stream";
  std::string type = platform::media_type(ext);
  // An empty answer has no slash and fails here as well, so it needs no test of its own.
  if (usable_media_type(type)) return type;
  type = std::string(builtin_media_type(ext));
  return type.empty() ? "application/octet-stream" : type;
}

}  // namespace mail
