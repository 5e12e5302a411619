#pragma once

#include <span>
#include <string_view>

// A forecast symbol with its weight, as the judge of a check sees it.
struct TRankedSymbol {
  char Code;
  double Weight;
};

// Whether a forecast, sorted by weight with the largest first, passes a check that accepts the
// symbols in Accepted: it has an item, its top weight is not 0, and every item whose weight is
// exactly the top weight has an accepted symbol. Items of lower weight do not matter, so the
// order the sort gives to equal weights does not change the verdict.
bool ForecastPasses(std::span<const TRankedSymbol> sorted, std::string_view accepted);
