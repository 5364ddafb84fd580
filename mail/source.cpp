/*
 * Hands each message found in a Maildir, a single file or standard input to a callback, with a
 * label saying where it came from. Input is read whole into memory, and then either split as an
 * mbox or passed on as one message. The views handed out point into that local buffer, so a
 * callback must copy what it wants to keep.
 */
#include "mail/source.h"

#include <cstdio>

#include "mail/platform.h"

namespace mail {

void split_mbox(std::string_view text,
                const std::function<void(std::string_view, std::size_t)>& each) {
  std::size_t index = 0;
  std::size_t start = std::string_view::npos;  // of the current message's content
  std::size_t pos = 0;
  // Does nothing until a message has started, so the first "From " line neither ends a message nor
  // uses up a number.
  auto emit = [&](std::size_t end, bool before_from) {
    if (start == std::string_view::npos) return;
    std::string_view m = text.substr(start, end - start);
    // The blank line before the next "From " line is the separator.
    if (!before_from) {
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
    // For "From a\nHi\n\nFrom b\nYo\n" the second "From " line ends "Hi\n\n", handed on as "Hi\n"
    // with number 1; the end of the text then gives "Yo\n" as number 2.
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

bool for_each_message(const std::string& path,
                      const std::function<void(std::string_view, const std::string&)>& each,
                      std::string& error) {
  if (path != "-" && platform::is_directory(path)) {
    const char sep = platform::path_separator();
    bool any = false;
    for (const char* sub : {"cur", "new"}) {
      const std::string folder = path + sep + sub;
      if (!platform::is_directory(folder)) continue;
      any = true;
      for (const std::string& name : platform::list_files(folder)) {
        std::string bytes;
        const std::string file = folder + sep + name;
        if (!platform::read_file(file, bytes)) {
          error = "cannot read " + file;
          return false;
        }
        each(bytes, file);
      }
    }
    // One of the two folders is enough, and a Maildir without messages still succeeds.
    if (!any) error = path + " is a folder but no Maildir (no cur/ or new/)";
    return any;
  }
  std::string bytes;
  if (path == "-") {
    char chunk[1 << 16];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) bytes.append(chunk, got);
    if (std::ferror(stdin)) {
      error = "reading standard input failed";
      return false;
    }
  } else if (!platform::read_file(path, bytes)) {
    error = "cannot read " + path;
    return false;
  }
  const std::string label = path == "-" ? "standard input" : path;
  // The first five bytes decide: in a file that starts otherwise a later "From " line splits
  // nothing, and an empty file goes on as one empty message.
  if (std::string_view(bytes).starts_with("From ")) {
    split_mbox(bytes, [&](std::string_view m, std::size_t i) {
      each(m, label + " #" + std::to_string(i));
    });
  } else {
    each(bytes, label);
  }
  return true;
}

}  // namespace mail
