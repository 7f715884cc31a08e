#include "bench/BenchColumns.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace zol::bench {

std::vector<int> FitColumns(const std::vector<ColumnNeed>& needs, int available, int rest) {
  std::vector<int> widths(needs.size(), 0);
  const auto at = static_cast<std::size_t>(rest);
  for (std::size_t c = 0; c < needs.size(); ++c)
    if (needs[c].shown) widths[c] = needs[c].natural;
  const auto used = [&] { return std::accumulate(widths.begin(), widths.end(), 0); };

  // Too wide: the columns that may be cut give up width in their order, down to their least.
  std::vector<std::size_t> order;
  for (std::size_t c = 0; c < needs.size(); ++c)
    if (needs[c].shown && needs[c].least < needs[c].natural) order.push_back(c);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return needs[a].shrinkOrder < needs[b].shrinkOrder; });
  for (const std::size_t c : order) {
    const int over = used() - available;
    if (over <= 0) break;
    widths[c] -= std::min(over, widths[c] - needs[c].least);
  }
  // The rest column takes what is left over (the view scrolls where even the least do not fit).
  if (at < widths.size() && needs[at].shown) widths[at] += std::max(0, available - used());
  return widths;
}

} // namespace zol::bench
