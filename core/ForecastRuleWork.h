#pragma once

// The evaluation of one rule on a worker's own state (TTask::TForecast::TRuleWork), for the
// forecast's evaluation (Forecast.cpp), which runs one on each worker, and ForecastRuleWork.cpp.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/ExplanationRecorder.h"
#include "core/Forecast.h"

// The evaluation of one rule at a time, with the working state of its own.
class TTask::TForecast::TRuleWork {
 public:
  explicit TRuleWork(TForecast& forecast);
  // The presence of the symbol of the rule's entry at Position: the largest presence value of its
  // occurrences up to the entry itself.
  double Presence(TClause& rule, const TLinkedLetters& linked, int32_t position);
  // The rule's expectation of every entry that it reaches (entry index, value), in entry order,
  // from the presence of its entries and the phrase activities its spreading left. With a
  // record, writes down how it came about.
  std::vector<std::pair<int32_t, double>> Evaluate(TClause& rule, const TLinkedLetters& linked,
                                                   const double* presence,
                                                   const std::vector<double>& clauseActivity,
                                                   TExplanationRecorder::TRuleRecord* record);

 private:
  // The activities of the rule's entries, from their presence.
  static std::unique_ptr<TRealArr> CalcActivities(int32_t entries, const double* presence);
  double CalcEntryPresence(TClause& rule, int32_t position);
  double CalcPresenceInQuestion(TEntry& occurrence, TClause& rule, int32_t position);
  double CalcPresenceInFacts(TEntry& occurrence, int32_t position);
  bool LinkedInQuestion(int32_t position, const TLetter* letter) const;
  // Note(target, amount, weight, throughFact) hears of every addition to the accumulators.
  template <class TNote>
  void SpreadEntryExpectation(TEntry& entry, int32_t position, double activity,
                              const std::vector<double>& clauseActivity, TNote note);

  TForecast& F;
  TTask& FTask;
  const TLinkedLetters* FLinkedLetters = nullptr;  // those of the rule at hand
  // Accumulators per entry, made by the first evaluation.
  std::vector<double> FSum;
  std::vector<double> FWeightSum;
};
