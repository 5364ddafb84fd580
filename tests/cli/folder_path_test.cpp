// Where each folder of several goes under the target: the Maildir++
// subfolder and the tree of --maildir-per-folder, hostile names among them.
#include "folder_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/core/platform.h"

namespace {

const std::string top = "box";

// "Work/Projects" written with the system's path separator under `top`.
std::string under(const std::vector<std::string>& levels) {
  std::string path = top;
  for (const std::string& l : levels) path += mail::platform::path_separator() + l;
  return path;
}

struct Case {
  std::string name;
  char delimiter;
  std::vector<std::string> levels;  // below the target; none for the target
};

const std::vector<Case> tree_cases = {
    {"Work", '/', {"Work"}},
    {"Work/Projects", '/', {"Work", "Projects"}},
    {"Work.Projects", '.', {"Work", "Projects"}},
    {"Work/Projects", 0, {"Work_Projects"}},
    {"INBOX", '/', {}},
    {"inbox", '.', {}},
    {"INBOX/Sub", '/', {"INBOX", "Sub"}},
    {"\xE5\x8F\x97\xE4\xBF\xA1\xE7\xAE\xB1/\xE4\xBB\x95\xE4\xBA\x8B",
     '/',
     {"\xE5\x8F\x97\xE4\xBF\xA1\xE7\xAE\xB1", "\xE4\xBB\x95\xE4\xBA\x8B"}},  // 受信箱/仕事
    // Nothing climbs out, nothing is absolute, no level is empty.
    {"..", '/', {"_"}},
    {".", '/', {"_"}},
    {"..", 0, {"_"}},
    {"../../etc", '/', {"_", "_", "etc"}},
    {"/etc/passwd", '/', {"_", "etc", "passwd"}},
    {"a//b", '/', {"a", "_", "b"}},
    {"Work/", '/', {"Work", "_"}},
    {"..\\..\\x", '/', {"_.._x"}},
    {"C:\\Windows", '/', {"C__Windows"}},
    {"..", '.', {"_", "_", "_"}},
    {".hidden", '/', {"hidden"}},
    {"trail. ", '/', {"trail"}},
    {std::string("a\0b", 3), '/', {"a_b"}},
    {"a\tb\x7F", '/', {"a_b_"}},
    // What Windows forbids, on every system.
    {"a<b>c:d\"e|f?g*h", '/', {"a_b_c_d_e_f_g_h"}},
    {"CON", '/', {"_CON"}},
    {"nul.txt", '/', {"_nul.txt"}},
    {"Work/COM1", '/', {"Work", "_COM1"}},
    {"lpt9", '/', {"_lpt9"}},
    {"COM10", '/', {"COM10"}},
    {"CONSOLE", '/', {"CONSOLE"}},
    // What a Maildir holds itself.
    {"new", '/', {"_new"}},
    {"Work/cur", '/', {"Work", "_cur"}},
    {"TMP", '/', {"_TMP"}},
    {"tegamix-uids", '/', {"_tegamix-uids"}},
    {"newer", '/', {"newer"}},
};

TEST(FolderTree, EachLevelIsASafeNameUnderTheTarget) {
  for (const Case& c : tree_cases)
    EXPECT_EQ(cli::folder_tree(top, c.name, c.delimiter), under(c.levels)) << c.name;
}

TEST(FolderTree, NoTargetNoPath) { EXPECT_EQ(cli::folder_tree("", "Work", '/'), ""); }

TEST(Subfolder, MaildirPlusPlusNames) {
  const struct {
    std::string name;
    char delimiter;
    std::string shown;  // the subfolder's name, "" for the target
  } cases[] = {
      {"Work", '/', ".Work"},
      {"Work/Projects", '/', ".Work.Projects"},
      {"Work.Projects", '.', ".Work.Projects"},
      {"a.b", '/', ".a_b"},
      {"INBOX", '.', ""},
      {"..", '/', ".__"},
      {"../etc", '/', ".__.etc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cli::subfolder(top, c.name, c.delimiter),
              c.shown.empty() ? top : top + mail::platform::path_separator() + c.shown)
        << c.name;
}

}  // namespace
