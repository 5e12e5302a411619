#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/BrainCore_u.h"

// What later additions and forecasts read of a database: phrases with their grades, the
// alphabet, and every field of every relation record. The working fields of the activity
// spreading are left out; every spreading resets them before use.
struct TDatabaseState {
  using TRecord = std::tuple<double, double, bool, bool, bool, bool, bool>;
  std::vector<std::string> Texts;
  std::vector<int32_t> Grades;
  std::string Alphabet;
  std::vector<TRecord> Records;
  bool operator==(const TDatabaseState&) const = default;
};

inline TDatabaseState StateOf(const TTask& task) {
  TDatabaseState state;
  for (int32_t c = 0; c < task.ClauseCount(); ++c) {
    state.Texts.push_back(task.GetClause(c)->Text());
    state.Grades.push_back(task.GetClause(c)->Grade());
  }
  for (int32_t l = 0; l < task.LetterCount(); ++l)
    state.Alphabet.push_back(task.GetLetter(l)->Code());
  for (int32_t a = 0; a < task.EntryCount(); ++a)
    for (int32_t b = 0; b <= a; ++b) {
      const TEntryRelation& r = task.GetEntry(a)->Relation(b);
      state.Records.emplace_back(r.LetterPairWeight, r.Weight, r.IsPrimary, r.InPrimaryCross,
                                 r.IsLinked, r.IsTail, r.IsTopLetterPair);
    }
  return state;
}

// The forecast's items (symbol, weight) in the order the forecast gives them; sorted first when
// Sorted is set.
inline std::vector<std::pair<char, double>> ForecastItems(TTask& task, const std::string& text,
                                                          bool sorted = false,
                                                          const TForecastOptions& options = {}) {
  std::vector<std::pair<char, double>> items;
  const auto expectation = task.CalcExpectations(text, options);
  if (sorted) expectation->SortByWeight();
  for (int32_t i = 0; i < expectation->ItemCount(); ++i)
    items.emplace_back(expectation->GetItem(i)->FLetter->Code(), expectation->GetItem(i)->FWeight);
  return items;
}
