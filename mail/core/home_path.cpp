// home_path.cpp -- "~/Mail" and its kin written out, the same rule on every
// platform; the folders themselves come from the backend.
#include "mail/core/platform.h"

namespace mail::platform {
namespace {

bool separator_at(const std::string& path, std::size_t i) {
  return i == path.size() || path[i] == '/' || (path_separator() == '\\' && path[i] == '\\');
}

}  // namespace

std::string expand_home(const std::string& path) {
  std::size_t length = 0;
  std::string folder;
  if (!path.empty() && path[0] == '~' && separator_at(path, 1)) {
    length = 1;
    folder = home_folder();
  } else if (path.compare(0, 5, "$HOME") == 0 && separator_at(path, 5)) {
    length = 5;
    folder = home_folder();
  } else if (path.compare(0, 7, "${HOME}") == 0 && separator_at(path, 7)) {
    length = 7;
    folder = home_folder();
  } else if (path.size() > 2 && path[0] == '%') {
    const std::size_t end = path.find('%', 1);
    if (end != std::string::npos && separator_at(path, end + 1)) {
      folder = folder_variable(std::string_view(path).substr(1, end - 1));
      length = end + 1;
    }
  }
  if (folder.empty()) return path;
  return folder + path.substr(length);
}

}  // namespace mail::platform
