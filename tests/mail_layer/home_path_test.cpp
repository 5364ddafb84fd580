// Paths with the home folder written short, as in the accounts file and the
// options: only a leading ~, $HOME or ${HOME} (and %USERPROFILE% and
// %APPDATA% where the platform has them) followed by a separator or the end.
#include <gtest/gtest.h>

#include <string>

#include "mail/core/platform.h"

namespace mail {
namespace {

TEST(HomePath, ExpandsOnlyTheLeadingHome) {
  const std::string home = platform::home_folder();
  ASSERT_FALSE(home.empty());
  const std::string sep(1, platform::path_separator());
  struct Case {
    std::string path, want;
  } cases[] = {
      {"~", home},
      {"~/Mail/work", home + "/Mail/work"},
      {"~" + sep + "pw", home + sep + "pw"},
      {"$HOME/.pw", home + "/.pw"},
      {"${HOME}/.pw", home + "/.pw"},
      {"$HOME", home},
      {"~alice/Mail", "~alice/Mail"},
      {"$HOMER/x", "$HOMER/x"},
      {"Mail/~", "Mail/~"},
      {"/etc/ssl/ca.pem", "/etc/ssl/ca.pem"},
      {"", ""},
      {"%NOSUCH%/x", "%NOSUCH%/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::expand_home(c.path), c.want) << c.path;
  for (const char* name : {"USERPROFILE", "APPDATA"}) {
    const std::string folder = platform::folder_variable(name);
    const std::string path = std::string("%") + name + "%" + sep + "x";
    EXPECT_EQ(platform::expand_home(path), folder.empty() ? path : folder + sep + "x") << path;
  }
}

}  // namespace
}  // namespace mail
