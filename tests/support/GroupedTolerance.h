#pragma once

// How far a forecast summed in the grouped order may lie from the same forecast in the exact
// order: every weight within a relative kGroupedTolerance, and the sorted table, as the log shows
// it, the same, but where two weights lie within that tolerance of each other.

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/BrainCore_u.h"
#include "util/MyFunc.h"

constexpr double kGroupedTolerance = 1e-11;

inline bool WithinGroupedTolerance(double exact, double other) {
  return std::abs(other - exact) <= kGroupedTolerance * std::abs(exact);
}

// The weight of every symbol of a forecast.
inline std::map<char, double> WeightsOf(const TExpectation& expectation) {
  std::map<char, double> weights;
  for (int32_t i = 0; i < expectation.ItemCount(); ++i)
    weights[expectation.GetItem(i)->FLetter->Code()] = expectation.GetItem(i)->FWeight;
  return weights;
}

// The first symbol whose weight lies beyond the tolerance (a symbol missing from one forecast has
// the weight 0 there), or "".
inline std::string FirstWeightBeyondTolerance(const TExpectation& exact,
                                              const TExpectation& grouped) {
  std::map<char, double> exactWeights = WeightsOf(exact);
  std::map<char, double> groupedWeights = WeightsOf(grouped);
  for (const auto& [code, weight] : groupedWeights) exactWeights.try_emplace(code, 0.0);
  for (const auto& [code, weight] : exactWeights) {
    const double other = groupedWeights.count(code) ? groupedWeights[code] : 0.0;
    if (WithinGroupedTolerance(weight, other)) continue;
    std::ostringstream out;
    out.precision(17);
    out << "symbol " << static_cast<int>(static_cast<unsigned char>(code)) << ": exact " << weight
        << ", grouped " << other;
    return out.str();
  }
  return "";
}

// A row of a sorted forecast table: the symbol, its weight at the four decimals shown, and its
// "(MAX)".
struct TTableRow {
  char Code;
  std::string Weight;
  bool Max;
  bool operator==(const TTableRow&) const = default;
};

inline std::vector<TTableRow> TableOf(const TExpectation& sorted) {
  std::vector<TTableRow> rows;
  for (int32_t i = 0; i < sorted.ItemCount(); ++i) {
    const TExpectationItem& item = *sorted.GetItem(i);
    rows.push_back({item.FLetter->Code(), RealToStr(10, 4, item.FWeight),
                    item.FWeight == sorted.GetItem(0)->FWeight});
  }
  return rows;
}

// How the sorted tables of the two orders compare.
enum class TTableAgreement {
  Same,
  // They differ only where the exact order has weights within the tolerance of each other (in
  // the order of such symbols, and in the "(MAX)" of those within it of the largest weight).
  NearTiesOnly,
  Different,
};

inline TTableAgreement CompareTables(const TExpectation& exactSorted,
                                     const TExpectation& groupedSorted) {
  const std::vector<TTableRow> exact = TableOf(exactSorted);
  const std::vector<TTableRow> grouped = TableOf(groupedSorted);
  if (exact == grouped) return TTableAgreement::Same;
  if (exact.size() != grouped.size()) return TTableAgreement::Different;
  const std::map<char, double> weights = WeightsOf(exactSorted);
  const double largest = exactSorted.GetItem(0)->FWeight;
  for (size_t i = 0; i < exact.size(); ++i) {
    if (exact[i] == grouped[i]) continue;
    // Another symbol in this place, or another mark: the two must be near ties in the exact
    // order, and a mark that changes belongs to a weight near the largest.
    const auto found = weights.find(grouped[i].Code);
    if (found == weights.end() || exact[i].Weight != grouped[i].Weight)
      return TTableAgreement::Different;
    const double here = exactSorted.GetItem(static_cast<int32_t>(i))->FWeight;
    if (!WithinGroupedTolerance(here, found->second)) return TTableAgreement::Different;
    if (exact[i].Max != grouped[i].Max && !WithinGroupedTolerance(largest, here))
      return TTableAgreement::Different;
  }
  return TTableAgreement::NearTiesOnly;
}
