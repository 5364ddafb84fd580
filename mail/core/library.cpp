#include "mail/core/library.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "exports/export_contracts.h"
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

thread_local Buffers buffers;

// The export on the text, with the capacity that holds its longest result.
std::string run(const tegamix::contracts::StringExport& e, std::string_view text) {
  char* in = buffers.input(text);
  char* out = buffers.output(e.capacity(text.size()));
  const char* result = e.call(in, out);
  return std::string(result, std::strlen(result));
}

}  // namespace

using tegamix::contracts::contract;

std::string jis2shift(std::string_view t) { return run(contract("jis2shift"), t); }
std::string shift2jis(std::string_view t) { return run(contract("shift2jis"), t); }
std::string shift2utf(std::string_view t) { return run(contract("shift2utf"), t); }
std::string utf2shift(std::string_view t, std::string* cleaned) {
  std::string r = run(contract("utf2shift"), t);
  if (cleaned) cleaned->assign(buffers.in.data());
  return r;
}
std::string bencode(std::string_view t) { return run(contract("bencode"), t); }
std::string bdecode(std::string_view t) { return run(contract("bdecode"), t); }
std::string qencode(std::string_view t) { return run(contract("qencode"), t); }
std::string qdecode(std::string_view t) { return run(contract("qdecode"), t); }
std::string subheader(std::string_view t) { return run(contract("subheader"), t); }
std::string subjisoneline(std::string_view t) { return run(contract("subjisoneline"), t); }
std::string subjisquoted(std::string_view t) { return run(contract("subjisquoted"), t); }
std::string subutfquoted(std::string_view t) { return run(contract("subutfquoted"), t); }
std::string subutfbase64(std::string_view t) { return run(contract("subutfbase64"), t); }
std::string subbase64(std::string_view t) { return run(contract("subbase64"), t); }
std::string subutf8bit(std::string_view t) { return run(contract("subutf8bit"), t); }

namespace {

// Row `I` of the table as a filter: the export on the whole text.
template <std::size_t I>
std::string filter_row(std::string_view t) {
  return run(tegamix::contracts::string_exports[I], t);
}

template <std::size_t... I>
constexpr std::array<Call, sizeof...(I)> filter_rows(std::index_sequence<I...>) {
  return {filter_row<I>...};
}

}  // namespace

Call by_name(std::string_view name) {
  // Every export of the table under its own name; a second name is not one.
  static constexpr auto calls =
      filter_rows(std::make_index_sequence<std::size(tegamix::contracts::string_exports)>());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const tegamix::contracts::StringExport& e = tegamix::contracts::string_exports[i];
    if (!e.same_as && name == e.name) return calls[i];
  }
  return nullptr;
}

}  // namespace mail::lib
