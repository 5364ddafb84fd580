/*
 * Finds the known option that takes the fewest edits to reach from the typed one, by a table of
 * distances between their beginnings, and gives it up when even that is too far away.
 */
#include "option_suggestion.h"

#include <algorithm>

namespace cli {
namespace {

// Edits between a and b, a swap of neighbours counting as one.
std::size_t distance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // The last two letters are swapped: "--tsl" is one edit from "--tls", not two.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

}  // namespace

std::string nearest_option(const std::string& typed, const std::vector<std::string>& known) {
  // "--to=a@x" is "--to" with its value.
  const std::string name = typed.substr(0, typed.find('='));
  // The name was right and only the "=value" form was not, so no search is needed.
  if (name != typed && std::find(known.begin(), known.end(), name) != known.end()) return name;
  std::string best;
  std::size_t best_distance = 0;
  for (const std::string& k : known) {
    if (k.size() < 2 || k.back() == '.') continue;  // "-o...": a prefix, not a name
    const std::size_t d = distance(name, k);
    // Strictly less, so of two equally near options the first one asked about wins.
    if (best.empty() || d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  // Leading dashes do not count as letters: "--attch" has 5 and may be two edits off, "--tsl" has
  // 3 and may be one. A name of dashes alone has 0.
  const std::size_t letters =
      name.size() - std::min<std::size_t>(name.find_first_not_of('-'), name.size());
  const std::size_t allowed = letters <= 4 ? 1 : 2;
  return !best.empty() && best_distance <= allowed ? best : std::string();
}

}  // namespace cli
