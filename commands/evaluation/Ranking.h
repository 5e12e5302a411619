#pragma once

#include <cstdint>
#include <span>
#include <vector>

// A forecast as the evaluation scores it: symbols with weights, best first, and where the true
// next symbol stands among them.

struct TScoredSymbol {
  char Symbol;
  double Weight;
};

// Where a symbol stands in a forecast: its rank from 1, and how many symbols share that rank (the
// symbol included). A symbol that the forecast does not hold has rank 0 and shares it with none.
struct TRank {
  int32_t Rank = 0;
  int32_t Tied = 0;
  bool operator==(const TRank&) const = default;
};

// The rank of Symbol in Forecast, whose weights stand largest first: every symbol of equal weight
// shares the best rank of its group, one more than the number of symbols of greater weight. So
// the order of equal weights does not matter.
TRank RankSharingTies(std::span<const TScoredSymbol> forecast, char symbol);

// The rank of Symbol in Forecast, which is a strict order: its place from 1, shared with none.
TRank RankInOrder(std::span<const TScoredSymbol> forecast, char symbol);
