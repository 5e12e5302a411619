/*
 * Scans a forecast for one symbol and gives its place, either shared among equal weights or
 * strictly by order.
 */
#include "commands/evaluation/Ranking.h"

#include <algorithm>

TRank RankSharingTies(std::span<const TScoredSymbol> forecast, char symbol) {
  const auto found =
      std::find_if(forecast.begin(), forecast.end(),
                   [symbol](const TScoredSymbol& item) { return item.Symbol == symbol; });
  if (found == forecast.end()) return {};
  TRank rank{1, 0};
  // Weights 5, 3, 3, 1 give a symbol of weight 3 rank 2 and 2 tied.
  for (const TScoredSymbol& item : forecast) {
    if (item.Weight > found->Weight) ++rank.Rank;
    if (item.Weight == found->Weight) ++rank.Tied;
  }
  return rank;
}

TRank RankInOrder(std::span<const TScoredSymbol> forecast, char symbol) {
  for (size_t i = 0; i < forecast.size(); ++i)
    if (forecast[i].Symbol == symbol) return {static_cast<int32_t>(i + 1), 1};
  return {};
}
