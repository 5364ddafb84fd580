/*
 * Wraps the tegamix C functions, which work on NUL-terminated char buffers, as functions from
 * string_view to std::string. Each wrapper gives its function and an output capacity to run(),
 * which copies the text into a reused buffer, makes the call and copies the result out. by_name()
 * finds a wrapper by its name.
 */
#include "mail/library.h"

#include <cstring>
#include <vector>

#include "tegamix.h"

namespace mail::lib {
namespace {

// The input and output buffers, kept between calls so that large texts are
// not allocated afresh for every line.
struct Buffers {
  std::vector<char> in;
  std::vector<char> out;

  char* input(std::string_view text) {
    in.resize(text.size() + 1);
    std::memcpy(in.data(), text.data(), text.size());
    in[text.size()] = '\0';
    return in.data();
  }
  // A buffer whose capacity (its string length) is `capacity`.
  char* output(std::size_t capacity) {
    out.resize(capacity + 1);
    std::memset(out.data(), 'x', capacity);
    out[capacity] = '\0';
    return out.data();
  }
};

// One pair for each thread, so that calls in different threads do not meet. The next call in the
// same thread overwrites them, which is why run() returns a copy.
thread_local Buffers buffers;

template <typename F>
std::string run(F f, std::string_view text, std::size_t capacity) {
  char* in = buffers.input(text);
  char* out = buffers.output(capacity);
  // The result is taken from the pointer the function returns, not from `out`, and ends at the
  // first NUL.
  const char* result = f(in, out);
  return std::string(result, std::strlen(result));
}

}  // namespace

// Capacities: the longest result plus the function's margin (L <= cap,
// L + 1 <= cap, or the encoders' tests on the input length).
std::string jis2shift(std::string_view t) { return run(::jis2shift, t, t.size() + 1); }
std::string shift2jis(std::string_view t) { return run(::shift2jis, t, t.size() * 5 + 8); }
std::string shift2utf(std::string_view t) { return run(::shift2utf, t, t.size() * 3 + 2); }
std::string utf2shift(std::string_view t, std::string* cleaned) {
  std::string r = run(::utf2shift, t, t.size() + 2);
  // Takes what the input buffer holds after the call, up to its first NUL. This has to happen
  // before another call in this thread refills the buffer.
  if (cleaned) cleaned->assign(buffers.in.data());
  return r;
}
std::string bencode(std::string_view t) { return run(::bencode, t, t.size() * 2 + 8); }
std::string bdecode(std::string_view t) { return run(::bdecode, t, t.size() + 2); }
std::string qencode(std::string_view t) {
  // For 100 bytes: 300 at three characters each, 12 from 100 / 25 * 3, and 8 more, 320 in all.
  return run(::qencode, t, t.size() * 3 + t.size() / 25 * 3 + 8);
}
std::string qdecode(std::string_view t) { return run(::qdecode, t, t.size() + 2); }
std::string subheader(std::string_view t) { return run(::subheader, t, t.size() + 2); }
std::string subjisoneline(std::string_view t) { return run(::subjisoneline, t, t.size() + 2); }
std::string subjisquoted(std::string_view t) { return run(::subjisquoted, t, t.size() + 2); }
std::string subutfquoted(std::string_view t) { return run(::subutfquoted, t, t.size() + 2); }
std::string subutfbase64(std::string_view t) { return run(::subutfbase64, t, t.size() + 2); }
std::string subbase64(std::string_view t) { return run(::subbase64, t, t.size() + 2); }
std::string subutf8bit(std::string_view t) { return run(::subutf8bit, t, t.size() + 2); }

Call by_name(std::string_view name) {
  // Names must match exactly, case included; an unknown one gives nullptr. The default for
  // utf2shift's second parameter is not part of its type, so a lambda makes the one-argument call.
  static const struct {
    const char* name;
    Call call;
  } table[] = {
      {"shift2jis", shift2jis},
      {"jis2shift", jis2shift},
      {"shift2utf", shift2utf},
      {"utf2shift", [](std::string_view t) { return utf2shift(t); }},
      {"bencode", bencode},
      {"bdecode", bdecode},
      {"qencode", qencode},
      {"qdecode", qdecode},
      {"subheader", subheader},
      {"subjisoneline", subjisoneline},
      {"subjisquoted", subjisquoted},
      {"subutfquoted", subutfquoted},
      {"subutfbase64", subutfbase64},
      {"subbase64", subbase64},
      {"subutf8bit", subutf8bit},
  };
  for (const auto& row : table)
    if (name == row.name) return row.call;
  return nullptr;
}

}  // namespace mail::lib
