// The option a mistyped one meant: one edit away for short names, two for
// long ones, a swap of neighbours counting as one; nothing for a name that
// is no near miss.
#include "option_suggestion.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(OptionSuggestion, NamesTheNearMiss) {
  const std::vector<std::string> send = {"--smtp",    "--from", "--to",      "--cc",       "--bcc",
                                         "--attach",  "--body", "--subject", "--starttls", "--tls",
                                         "--timeout", "-t",     "--message", "-o..."};
  struct Case {
    const char* typed;
    const char* meant;
  } cases[] = {
      {"--attch", "--attach"},
      {"--atach", "--attach"},
      {"--attahc", "--attach"},
      {"--subjcet", "--subject"},
      {"--startls", "--starttls"},
      {"--form", "--from"},
      {"--too", "--to"},
      {"--to=a@example.jp", "--to"},
      {"--mesage", "--message"},
      {"--verbose", ""},
      {"--xyzzy", ""},
      {"--o", "--to"},
      {"--password-flie", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(nearest_option(c.typed, send), c.meant) << c.typed;
}

}  // namespace
}  // namespace cli
