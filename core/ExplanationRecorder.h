#pragma once

// What a forecast writes down, rule by rule, when it is asked for an explanation, and the
// explanation made of it at the end. Each rule's record is written only by the thread that
// evaluates that rule.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/Explanation.h"

class TExplanationRecorder {
 public:
  // One addition to the accumulators of entry Target, from the leading entry at position Leading
  // of the rule: Amount to its Sum and Weight to its WeightSum.
  struct TAddition {
    int32_t Target;
    int32_t Leading;
    double Amount;
    double Weight;
    bool ThroughFact;
  };
  struct TAccumulators {
    int32_t Entry;
    double Sum;
    double WeightSum;
  };
  struct TRuleRecord {
    // The rule's activity profile, as the explanation shows it.
    TExplanation::TRule Profile;
    std::vector<TAddition> Additions;    // in the order they were made
    std::vector<TAccumulators> Reached;  // every entry something was added to, ascending
    // The rule's expectation of every entry it reaches (entry, value), ascending.
    std::vector<std::pair<int32_t, double>> Values;
  };

  // Makes one record per rule of the forecast, in rule order, empty but for the rule's phrase.
  void BeginRules(const std::vector<TClause*>& rules);
  TRuleRecord& Rule(size_t index) { return FRecords[index]; }

  // Completes a rule's record after its evaluation from what the evaluation leaves: the
  // activities, the phrase activities it read, the accumulators and the expectation it gives.
  static void FinishRule(TRuleRecord& record, const TRealArr& activities,
                         const std::vector<double>& phraseActivity, const std::vector<double>& sum,
                         const std::vector<double>& weightSum,
                         const std::vector<std::pair<int32_t, double>>& values);

  // Adds Bytes to the bytes of the records counted so far (by the threads that record) and gives
  // the new total, so that what is to be recorded is counted in the budget before it is made.
  uint64_t CountBytes(uint64_t bytes) { return FBytes += bytes; }
  uint64_t Bytes() const { return FBytes; }
  // The most bytes that a rule's record takes besides its additions, on Task.
  static uint64_t RuleRecordBytes(const TClause& rule, const TTask& task);
  // The most bytes that Explain makes of the records for Expectation.
  uint64_t ExplanationBytes(const TTask& task, const TClause& question,
                            const TExpectation& expectation) const;

  // The explanation of Expectation, the forecast of Text whose question phrase and question-symbol
  // entry are still in Task.
  TExplanation Explain(const TTask& task, const TClause& question, const TEntry& questionEntry,
                       const TExpectation& expectation, const std::string& text) const;

 private:
  std::vector<TRuleRecord> FRecords;
  std::atomic<uint64_t> FBytes{0};
};
