#include "mail/store/source.h"

#include <cstdio>

#include "mail/store/mapped_file.h"
#include "mail/core/platform.h"

namespace mail {

void split_mbox(std::string_view text,
                const std::function<void(std::string_view, std::size_t)>& each) {
  std::size_t index = 0;
  std::size_t start = std::string_view::npos;  // of the current message's content
  std::size_t pos = 0;
  auto emit = [&](std::size_t end, bool before_from) {
    if (start == std::string_view::npos) return;
    std::string_view m = text.substr(start, end - start);
    // The blank line before the next "From " line is the separator; the
    // last message of an mbox has one after it too, as mbox writers end
    // each message. A file of one message after a "From " line is kept as
    // it is.
    if (!before_from && index == 0) {
    } else if (m.ends_with("\r\n\r\n")) {
      m.remove_suffix(2);
    } else if (m.ends_with("\n\n")) {
      m.remove_suffix(1);
    }
    each(m, ++index);
  };
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    if (text.compare(pos, 5, "From ") == 0) {
      emit(pos, true);
      start = next;
    } else if (start == std::string_view::npos) {
      start = pos;  // text before any "From " line: a message all the same
    }
    pos = next;
  }
  emit(text.size(), false);
}

namespace {

using Bytes = std::function<void(std::string_view, const ReadProgress&)>;

// Calls `each` with the bytes of a file: mapped, its pages given back as the
// reader passes them, or read whole where it cannot be mapped (a pipe, a
// device).
bool with_file(const std::string& path, const Bytes& each) {
  platform::MappedFile map;
  if (map.open(path)) {
    const ReadProgress progress(
        [](void* file, const char* p) {
          static_cast<platform::MappedFile*>(file)->release_before(p);
        },
        &map);
    each(map.bytes(), progress);
    return true;
  }
  std::string bytes;
  if (!platform::read_file(path, bytes)) return false;
  each(bytes, ReadProgress());
  return true;
}

}  // namespace

bool for_each_message(
    const std::string& path,
    const std::function<void(std::string_view, const std::string&, const ReadProgress&)>& each,
    std::string& error) {
  if (path != "-" && platform::is_directory(path)) {
    const char sep = platform::path_separator();
    bool any = false;
    for (const char* sub : {"cur", "new"}) {
      const std::string folder = path + sep + sub;
      if (!platform::is_directory(folder)) continue;
      any = true;
      for (const std::string& name : platform::list_files(folder)) {
        const std::string file = folder + sep + name;
        if (!with_file(file, [&](std::string_view bytes, const ReadProgress& progress) {
              each(bytes, file, progress);
            })) {
          error = "cannot read " + file;
          return false;
        }
      }
    }
    if (!any) error = path + " is a folder but no Maildir (no cur/ or new/)";
    return any;
  }
  const std::string label = path == "-" ? "standard input" : path;
  auto messages = [&](std::string_view bytes, const ReadProgress& progress) {
    if (bytes.starts_with("From ")) {
      split_mbox(bytes, [&](std::string_view m, std::size_t i) {
        each(m, label + " #" + std::to_string(i), progress);
        progress.passed(m.data() + m.size());
      });
    } else {
      each(bytes, label, progress);
    }
  };
  if (path != "-") {
    if (!with_file(path, messages)) {
      error = "cannot read " + path;
      return false;
    }
    return true;
  }
  std::string bytes;
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) bytes.append(chunk, got);
  if (std::ferror(stdin)) {
    error = "reading standard input failed";
    return false;
  }
  messages(bytes, ReadProgress());
  return true;
}

}  // namespace mail
