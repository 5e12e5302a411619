#pragma once

#include <optional>
#include <string_view>

// The order in which a forecast's activity spreading adds up the shares of activity that reach a
// phrase pair. Both spread the same pairs in the same waves; they differ only in how the sums of
// positive shares are rounded.
enum class TSummation {
  // Every share is added to its pair by itself, in the order the waves define: the program's
  // stated order, the same bits on every machine and thread count. The default.
  Exact,
  // Within a wave, the shares that reach the pairs of one letter pair's links are first summed per
  // pair, and each pair gets one addition per letter pair, in the letter pairs' order: the same
  // bits on every thread count too, differing from the exact order in the last bits only, and far
  // sooner from about two hundred phrases with rules on.
  Grouped,
};

// The order's name as options and files give it: "exact" or "grouped".
constexpr const char* SummationName(TSummation summation) {
  return summation == TSummation::Grouped ? "grouped" : "exact";
}

// The order that Name names; none for any other text.
constexpr std::optional<TSummation> SummationNamed(std::string_view name) {
  for (const TSummation summation : {TSummation::Exact, TSummation::Grouped})
    if (name == SummationName(summation)) return summation;
  return std::nullopt;
}
