// message_names.cpp -- the names a message makes for itself: its boundary and its
// Message-ID.
#include "mail/compose/message_names.h"

#include <chrono>
#include <cstdint>
#include <random>

#include "mail/core/platform.h"

namespace mail {

namespace {
std::string random_token() {
  static std::mt19937_64 rng(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(platform::process_id()) << 32));
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string t;
  for (int i = 0; i < 16; ++i) t += digits[rng() % 36];
  return t;
}
}  // namespace

std::string make_boundary() { return "=_tegamix_" + random_token(); }

std::string make_message_id(std::string_view from) {
  const std::size_t at = from.rfind('@');
  std::string domain =
      at == std::string_view::npos ? platform::host_name() : std::string(from.substr(at + 1));
  if (!domain.empty() && domain.back() == '>') domain.pop_back();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Appended piece by piece: a chain of "+" makes GCC 12 warn (-Wrestrict)
  // about a copy that cannot happen.
  std::string id = "<";
  id += std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  id += '.';
  id += std::to_string(platform::process_id());
  id += '.';
  id += random_token();
  id += '@';
  id += domain;
  id += '>';
  return id;
}

}  // namespace mail
