#pragma once

// What a TForecastReuse keeps between forecasts (TForecastReuse::TState): the latest spreadings
// of each rule and what the look ahead found. For the forecast's spreading phase
// (ForecastSpreading.cpp), which takes and keeps spreadings, its sums of kept activities
// (Forecast.cpp) and the look ahead (ForecastReuse.cpp).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/spread/ActivitySpreading.h"

// Whether two starts of a rule have the same links with the question, share for share: only then
// does a rule spread as it did.
inline bool SameLinks(const std::vector<spread_wave::TLink>& a,
                      const std::vector<spread_wave::TLink>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.LetterPair == y.LetterPair && x.Share == y.Share;
  });
}

// The spreadings a reuse keeps of one rule, the latest ones: of the last rule, with the
// activities of the pairs it reached, a few; of the others, whose phrase activities are all they
// keep, enough that an evaluation's continuation finds those of its phrase's first prefix again.
constexpr size_t kSpreadsKeptOfTheLastRule = 8;
constexpr size_t kSpreadsKeptPerRule = 32;

struct TForecastReuse::TState {
  const TTask* Task = nullptr;
  uint64_t Generation = 0;
  TSummation Summation = TSummation::Exact;  // the order the rules kept were spread in
  // A spreading of a rule: its links with the question, the phrase activities it gave and, for
  // the last rule, the activities of the pairs it reached.
  struct TSpread {
    std::vector<spread_wave::TLink> Links;
    std::vector<double> ClauseActivity;
    std::vector<TSpreadResult::TPairActivity> Pairs;
  };
  std::unordered_map<int32_t, std::vector<TSpread>> Rules;  // by phrase index, the latest last
  // Looking ahead: the starts of the rules that the texts asked next need spread, and those
  // texts, for the coming forecast to spread beside its own rules; and the texts whose rules were
  // all kept so, which need no look ahead.
  std::vector<TRuleStart> Ahead;
  std::vector<std::string> AheadTexts;
  std::vector<std::string> Foreseen;

  // Drops what was kept unless it was kept for Task at Generation, in the order Summation.
  void Follow(const TTask& task, uint64_t generation, TSummation summation) {
    if (Task == &task && Generation == generation && Summation == summation) return;
    *this = {};
    Task = &task;
    Generation = generation;
    Summation = summation;
  }
  const TSpread* Find(const TRuleStart& start) const {
    const auto found = Rules.find(start.Rule);
    if (found == Rules.end()) return nullptr;
    for (auto spread = found->second.rbegin(); spread != found->second.rend(); ++spread)
      if (SameLinks(spread->Links, start.Links)) return &*spread;
    return nullptr;
  }
  const TSpread* Latest(int32_t rule) const {
    const auto found = Rules.find(rule);
    return found == Rules.end() ? nullptr : &found->second.back();
  }
  void Keep(int32_t rule, TSpread spread) {
    std::vector<TSpread>& spreads = Rules[rule];
    if (spreads.size() == (spread.Pairs.empty() ? kSpreadsKeptPerRule : kSpreadsKeptOfTheLastRule))
      spreads.erase(spreads.begin());
    spreads.push_back(std::move(spread));
  }
};
