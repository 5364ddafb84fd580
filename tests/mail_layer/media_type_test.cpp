// The media type of an attachment from its file name: a mime.types table,
// our own table, and the types that may not head a base64 part.
#include <gtest/gtest.h>

#include <string>

#include "mail/compose/media_type.h"
#include "mail/core/platform.h"

namespace mail {
namespace {

// Turns attachment names into media types, step by step: the extension is cut from the name,
// looked up in tables, and the type found is checked before a base64 part may carry it. Unknown
// and unusable types both end as application/octet-stream. The lookups work on strings given here,
// except the last test, which asks the host system and skips itself when .txt is not known there.
TEST(MediaType, MimeTypesTable) {
  const std::string table =
      "# comment naming text/fake fake\n"
      "application/pdf\t\t\t\t\tpdf\n"
      "application/vnd.cups-pdf\n"
      "text/plain\t\t\t\t\ttxt text pot\r\n"
      "image/jpeg   jpeg jpg jpe # trailing comment gif\n"
      "\n"
      "application/x-first   dup\n"
      "application/x-second  dup\n";
  const struct {
    const char* ext;
    const char* type;
  } cases[] = {
      {"pdf", "application/pdf"},
      {"text", "text/plain"},
      {"pot", "text/plain"},
      {"jpg", "image/jpeg"},
      {"gif", ""},
      {"fake", ""},
      {"dup", "application/x-first"},
      {"cups-pdf", ""},
      {"", ""},
      {"PDF", "application/pdf"},
  };
  // "gif" and "fake" stand behind a # and must not be found, "dup" takes the first of its two
  // lines, and "cups-pdf" is part of a type that lists no extension. "pot" ends a CRLF line, so
  // the CR must not stick to it.
  for (const auto& c : cases) EXPECT_EQ(mime_types_lookup(table, c.ext), c.type) << c.ext;
}

TEST(MediaType, Extensions) {
  EXPECT_EQ(file_extension("Report.PDF"), "pdf");
  EXPECT_EQ(file_extension("archive.tar.gz"), "gz");
  EXPECT_EQ(file_extension("README"), "");
  EXPECT_EQ(file_extension("会議資料.xlsx"), "xlsx");
}

TEST(MediaType, UsableTypes) {
  const struct {
    const char* type;
    bool usable;
  } cases[] = {
      {"application/pdf", true},
      {"image/svg+xml", true},
      {"text/plain", true},
      {"message/rfc822", false},
      {"Multipart/Mixed", false},
      {"nonsense", false},
      {"text/plain; x=y", false},
      {"text/", false},
      {"/plain", false},
      {"text/pla\"in", false},
      {"", false},
  };
  // The whole string must be a bare type/subtype: a parameter, a quote or an empty half rules it
  // out, and Multipart is matched whatever its case.
  for (const auto& c : cases) EXPECT_EQ(usable_media_type(c.type), c.usable) << c.type;
}

TEST(MediaType, ForFileNames) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"見積書.pdf", "application/pdf"},
      {"PHOTO.JPG", "image/jpeg"},
      {"data.csv", "text/csv"},
      {"no-extension", "application/octet-stream"},
      {"unknown.zzqx", "application/octet-stream"},
      // A message or a multipart type may not be base64: sent as bytes.
      {"forwarded.eml", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type_for(c.name), c.type) << c.name;
}

TEST(MediaType, OwnTableCoversTheCommonTypes) {
  for (const char* ext : {"pdf", "png", "jpg", "txt", "zip", "docx", "xlsx", "csv"})
    EXPECT_TRUE(usable_media_type(builtin_media_type(ext))) << ext;
  EXPECT_EQ(builtin_media_type("zzqx"), "");
}

TEST(MediaType, SystemTableWhenPresent) {
  // Debian's media-types and Windows (Wine too) both know ".txt".
  const std::string type = platform::media_type("txt");
  if (type.empty()) GTEST_SKIP() << "the system's table of media types lacks .txt";
  EXPECT_EQ(type, "text/plain");
  EXPECT_EQ(platform::media_type("zzqx"), "");
  // A backslash in the extension must find nothing, though "txt" alone was found above.
  EXPECT_EQ(platform::media_type("..\\txt"), "");
}

}  // namespace
}  // namespace mail
