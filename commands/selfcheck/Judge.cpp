/*
 * Scans all items and fails on the first one tied for the top weight whose symbol is not accepted.
 */
#include "commands/selfcheck/Judge.h"

bool ForecastPasses(std::span<const TRankedSymbol> sorted, std::string_view accepted) {
  if (sorted.empty() || sorted.front().Weight == 0.0) return false;
  const double top = sorted.front().Weight;
  for (const TRankedSymbol& item : sorted) {
    if (item.Weight != top) continue;
    if (accepted.find(item.Code) == std::string_view::npos) return false;
  }
  return true;
}
