#pragma once

// The forecast's own class, for the forecast's files alone (Forecast.cpp, ForecastRuleWork.cpp,
// ForecastSpreading.cpp, ForecastReuse.cpp): TTask::TForecast, which works out the rules of one
// forecast whose question stands in the database; the order a forecast's spreading sums in; and
// from what size a forecast looks at the CPU load.

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/spread/ActivitySpreading.h"

class TExplanationRecorder;

// What one forecast works out once and every rule reads, from the question-symbol entry on. The
// rules' activity spreadings run first, side by side; then each rule is evaluated on working state
// of its own (TRuleWork), and their expectations are added up in the rules' order. The phrase
// activities and phrase-pair relations that the last rule leaves are written into the database,
// as evaluating the rules one after the other would leave them.
class TTask::TForecast {
 public:
  // The rules spread in the order Summation; with a recorder, the forecast writes down what an
  // explanation needs as it goes.
  TForecast(TTask& task, TClause& question, TEntry& questionEntry, TSummation summation,
            TExplanationRecorder* recorder);
  // Leaves, in the question-symbol entry's relation with each entry, the sum over all rules of
  // their expectations of that entry. Progress, when given, hears how far the rules are.
  void SumRuleExpectations(const TForecastProgress& progress, TForecastReuse* reuse);
  // For a look ahead (TForecastReuse): the start of every rule's spreading; and the sums as
  // SumRuleExpectations leaves them, but of the activities Kept has of each rule (those of its
  // Starts' links, else its latest, else none), spreading nothing and writing nothing back.
  std::vector<TRuleStart> Starts() const;
  void SumKept(const std::vector<TRuleStart>& starts, const TForecastReuse::TState& kept,
               const TForecastProgress& progress);

 private:
  class TRuleWork;
  class TProgressReport;
  // Per entry of a rule: the letters of the question entries it is linked to outside a primary
  // pair.
  using TLinkedLetters = std::vector<std::vector<const TLetter*>>;

  std::vector<TClause*> Rules() const;
  // The work of the rules' evaluation, in about the units of the spreading's: the relations and
  // partners that the presence of every rule entry reads, and the entries that each rule's
  // expectations go through.
  double EvaluationWork(const std::vector<TClause*>& rules) const;
  // The start of each rule's spreading: the links of its pair with the question.
  std::vector<TRuleStart> RuleStarts(const TSpreadGraph& graph,
                                     const std::vector<TClause*>& rules) const;
  // The phrase activities of every rule, spread anew or taken from Reuse, and the pair activities
  // of the last rule.
  struct TRuleActivities {
    std::vector<std::vector<double>> ClauseActivity;
    std::vector<TSpreadResult::TPairActivity> LastRulePairs;
  };
  // The sums of the rules' expectations, from their phrase activities, into the question-symbol
  // entry's relations.
  void SumOver(const std::vector<TClause*>& rules, const TRuleActivities& spread,
               TProgressReport& report);
  TRuleActivities SpreadRules(const std::vector<TClause*>& rules, TForecastReuse* reuse,
                              TProgressReport& report) const;
  // The threads for spreading Rules rules anew: the worker limit, or, when it is the default one
  // and the spreading takes a while, as many as the CPUs that other work leaves free.
  unsigned SpreadingWorkers(size_t rules) const;
  // The presence of every rule's entries, rule after rule, and each rule's expectations of the
  // entries it reaches, on the workers' working states.
  struct TRulesPresence {
    std::vector<double> Presence;     // of every rule entry, the rules' entries one after another
    std::vector<int32_t> FirstEntry;  // per rule, its first entry's place; one more at the end
  };
  TRulesPresence RulesPresence(const std::vector<TClause*>& rules,
                               const std::vector<TLinkedLetters>& linked,
                               std::vector<std::unique_ptr<TRuleWork>>& work,
                               TProgressReport& report) const;
  std::vector<std::vector<std::pair<int32_t, double>>> EvaluateRules(
      const std::vector<TClause*>& rules, const std::vector<TLinkedLetters>& linked,
      const TRulesPresence& presence, const TRuleActivities& spread,
      std::vector<std::unique_ptr<TRuleWork>>& work, TProgressReport& report) const;
  // Runs Body(index, worker) for Count indexes on the workers; meanwhile Report hears of
  // Done(indexes done).
  template <class Body, class Done>
  void RunOnWorkers(int32_t count, unsigned workers, TProgressReport& report, Body body,
                    Done done) const;
  void WriteBack(const TRuleActivities& activities) const;
  // Counts Bytes more of the explanation's records in the budget before they are made; throws
  // TMemoryBudgetError when they do not fit.
  void CountRecords(uint64_t bytes) const;
  TLinkedLetters LinkedLetters(const TClause& rule) const;

  TTask& FTask;
  TClause& FQuestion;
  TEntry& FQuestionEntry;
  const TSummation FSummation;
  const TLinkIndex& FLinks;
  TExplanationRecorder* FRecorder;
  // Per entry: some entry of the question phrase is its primary partner.
  std::vector<bool> FHasPrimaryInQuestion;
};

// The order the spreading of a forecast on StoredPhrases stored phrases sums in.
inline TSummation SummationFor(const TForecastOptions& asked, int32_t storedPhrases) {
  return asked.Summation == TSummation::Grouped && storedPhrases >= asked.GroupedFrom
             ? TSummation::Grouped
             : TSummation::Exact;
}

// A spreading is worth a look at the load from about this many rule-pairs of phrases on (about a
// second on 15 threads); the look takes at least kLoadLookTime from the forecast's start, since
// the system counts CPU times in ticks of 10 ms.
constexpr int64_t kRulePairsWorthALoadLook = 1 << 17;
constexpr int32_t kPhrasesWorthALoadLook = 128;
constexpr std::chrono::milliseconds kLoadLookTime{50};
