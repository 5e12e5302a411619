// The forecast (TTask::CalcExpectations): which symbol comes next after a phrase. The phrase is
// stored as a question with a question symbol after it, every rule writes its expectation of
// every entry into the question symbol's relations, and the sums are collected per symbol.
//
// Here: the forecast's course (the look ahead, the question, the rules, the expectation, the
// explanation), and the steps of TForecast but its spreading: the rules, the work their
// evaluation is reckoned at, their evaluation on the workers (each entry's presence, then each
// rule's expectations) and its sum in the rules' order, and what the last rule's spreading
// writes back. The sums are the same bits on every number of workers, with or without a reuse.

#include "core/Forecast.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/ExplanationRecorder.h"
#include "core/ForecastProgressReport.h"
#include "core/ForecastQuestion.h"
#include "core/ForecastReuse.h"
#include "core/ForecastRuleWork.h"
#include "core/LinkIndex.h"
#include "util/MyFunc.h"
#include "util/ParallelFor.h"

TTask::TForecast::TForecast(TTask& task, TClause& question, TEntry& questionEntry,
                            TSummation summation, TExplanationRecorder* recorder)
    : FTask(task),
      FQuestion(question),
      FQuestionEntry(questionEntry),
      FSummation(summation),
      FLinks(*task.FLinks),
      FRecorder(recorder),
      FHasPrimaryInQuestion(static_cast<size_t>(task.EntryCount()), false) {
  // Every record with a question entry lies in the row of that entry or of a later one.
  const int32_t firstQuestionEntry = question.GetEntry(0)->TaskIndex();
  for (TEntry* entry : question.Entries()) {
    for (int32_t k = 0; k <= entry->TaskIndex(); ++k) {
      if (!entry->Relation(k).IsPrimary) continue;
      FHasPrimaryInQuestion[static_cast<size_t>(k)] = true;
      if (k >= firstQuestionEntry)
        FHasPrimaryInQuestion[static_cast<size_t>(entry->TaskIndex())] = true;
    }
  }
}

std::vector<TClause*> TTask::TForecast::Rules() const {
  std::vector<TClause*> rules;
  for (TClause* clause : *FTask.FClauses)
    if (clause->Grade() != 0) rules.push_back(clause);
  return rules;
}

double TTask::TForecast::EvaluationWork(const std::vector<TClause*>& rules) const {
  double work = 0.0;
  for (const TClause* rule : rules) {
    work += 3.0 * FTask.EntryCount();
    for (const TEntry* entry : rule->Entries()) {
      const TLetter& letter = *entry->Letter();
      for (int32_t o = 0; o <= entry->Index(letter); ++o) {
        const TEntry& occurrence = *letter.Entries()[o];
        if (occurrence.Clause() == rule)
          work += FQuestion.EntryCount();
        else if (occurrence.Clause()->Grade() == 0)
          work += static_cast<double>(
              FLinks.SecondaryPartners[static_cast<size_t>(occurrence.TaskIndex())].size());
      }
    }
  }
  return work;
}

void TTask::TForecast::SumRuleExpectations(const TForecastProgress& progress,
                                           TForecastReuse* reuse) {
  const std::vector<TClause*> rules = Rules();
  if (FRecorder) FRecorder->BeginRules(rules);
  if (rules.empty()) {
    for (int32_t k = 0; k < FTask.EntryCount(); ++k) FQuestionEntry.Relation(k).Weight = 0.0;
    return;
  }

  TProgressReport report(progress);
  if (report.Wanted()) report.SetEvaluationWork(EvaluationWork(rules));
  const TRuleActivities spread = SpreadRules(rules, reuse, report);
  SumOver(rules, spread, report);
  WriteBack(spread);
  report.Finished();
}

std::vector<TRuleStart> TTask::TForecast::Starts() const {
  return RuleStarts(FTask.SpreadGraph(), Rules());
}

void TTask::TForecast::SumKept(const std::vector<TRuleStart>& starts,
                               const TForecastReuse::TState& kept,
                               const TForecastProgress& progress) {
  TRuleActivities activities;
  for (const TRuleStart& start : starts) {
    const TForecastReuse::TState::TSpread* spread = kept.Find(start);
    if (!spread) spread = kept.Latest(start.Rule);
    activities.ClauseActivity.push_back(
        spread ? spread->ClauseActivity
               : std::vector<double>(static_cast<size_t>(FTask.ClauseCount()), 0.0));
  }
  TProgressReport report(progress);
  SumOver(Rules(), activities, report);
  report.Finished();
}

void TTask::TForecast::SumOver(const std::vector<TClause*>& rules, const TRuleActivities& spread,
                               TProgressReport& report) {
  // A rule's evaluation grows with the phrases before it; on a small database a thread's start
  // costs more than a rule.
  constexpr int32_t kPhrasesWorthAThread = 16;
  const unsigned workers =
      FTask.ClauseCount() < kPhrasesWorthAThread ? 1u : std::max(1u, FTask.FWorkerLimit);
  std::vector<std::unique_ptr<TRuleWork>> work;
  for (unsigned w = 0; w < workers; ++w) work.push_back(std::make_unique<TRuleWork>(*this));
  std::vector<TLinkedLetters> linked;
  for (TClause* rule : rules) linked.push_back(LinkedLetters(*rule));
  const TRulesPresence presence = RulesPresence(rules, linked, work, report);
  const auto expectations = EvaluateRules(rules, linked, presence, spread, work, report);

  // Each entry's sum over the rules in their order; a rule that does not reach an entry adds 0.
  std::vector<double> sums(static_cast<size_t>(FTask.EntryCount()), 0.0);
  for (const auto& rule : expectations)
    for (const auto& [entry, value] : rule) sums[static_cast<size_t>(entry)] += value;
  for (int32_t k = 0; k < FTask.EntryCount(); ++k)
    FQuestionEntry.Relation(k).Weight = sums[static_cast<size_t>(k)];
}

template <class Body, class Done>
void TTask::TForecast::RunOnWorkers(int32_t count, unsigned workers, TProgressReport& report,
                                    Body body, Done done) const {
  std::atomic<int32_t> finished{0};
  const auto counted = [&](int32_t index, unsigned worker) {
    body(index, worker);
    ++finished;
  };
  const unsigned useful = std::clamp<unsigned>(static_cast<unsigned>(count), 1, workers);
  if (report.Wanted()) {
    ParallelForWhileWaiting(
        count, useful, counted,
        [&] {
          done(finished.load());
          FTask.ThrowIfInterrupted();
        },
        ForecastProgressInterval);
  } else {
    ParallelFor(count, useful, counted);
  }
}

TTask::TForecast::TRulesPresence TTask::TForecast::RulesPresence(
    const std::vector<TClause*>& rules, const std::vector<TLinkedLetters>& linked,
    std::vector<std::unique_ptr<TRuleWork>>& work, TProgressReport& report) const {
  // Entry by entry on all the workers: the presence is most of an evaluation, and a later rule
  // has more of it. The later rules' entries are taken first, so that no long one is left for
  // the end.
  TRulesPresence result;
  result.FirstEntry.assign(rules.size() + 1, 0);
  for (size_t r = 0; r < rules.size(); ++r)
    result.FirstEntry[r + 1] = result.FirstEntry[r] + rules[r]->EntryCount();
  const int32_t entries = result.FirstEntry.back();
  const double units = static_cast<double>(entries) + static_cast<double>(rules.size());
  result.Presence.resize(static_cast<size_t>(entries));
  RunOnWorkers(
      entries, static_cast<unsigned>(work.size()), report,
      [&](int32_t taken, unsigned worker) {
        const int32_t at = entries - 1 - taken;
        const size_t r = static_cast<size_t>(
            std::upper_bound(result.FirstEntry.begin(), result.FirstEntry.end(), at) -
            result.FirstEntry.begin() - 1);
        result.Presence[static_cast<size_t>(at)] =
            work[worker]->Presence(*rules[r], linked[r], at - result.FirstEntry[r]);
      },
      [&](int32_t entriesDone) { report.Evaluating(entriesDone / units); });
  return result;
}

std::vector<std::vector<std::pair<int32_t, double>>> TTask::TForecast::EvaluateRules(
    const std::vector<TClause*>& rules, const std::vector<TLinkedLetters>& linked,
    const TRulesPresence& presence, const TRuleActivities& spread,
    std::vector<std::unique_ptr<TRuleWork>>& work, TProgressReport& report) const {
  const double entries = static_cast<double>(presence.Presence.size());
  const double units = entries + static_cast<double>(rules.size());
  std::vector<std::vector<std::pair<int32_t, double>>> expectations(rules.size());
  RunOnWorkers(
      static_cast<int32_t>(rules.size()), static_cast<unsigned>(work.size()), report,
      [&](int32_t r, unsigned worker) {
        const size_t rule = static_cast<size_t>(r);
        expectations[rule] = work[worker]->Evaluate(
            *rules[rule], linked[rule], presence.Presence.data() + presence.FirstEntry[rule],
            spread.ClauseActivity[rule], FRecorder ? &FRecorder->Rule(rule) : nullptr);
      },
      [&](int32_t rulesDone) { report.Evaluating((entries + rulesDone) / units); });
  return expectations;
}

void TTask::TForecast::CountRecords(uint64_t bytes) const {
  FTask.ThrowIfBeyondBudget(FRecorder->CountBytes(bytes));
}

// The phrase activities and the phrase-pair relations of the last rule's spreading.
void TTask::TForecast::WriteBack(const TRuleActivities& spread) const {
  const std::vector<double>& lastActivity = spread.ClauseActivity.back();
  for (const auto& [a, b] : FTask.FTouchedClausePairs)
    if (b < FTask.ClauseCount()) FTask.GetClause(a)->Relation(b) = TClauseRelation{};
  FTask.FTouchedClausePairs.clear();
  for (const TSpreadResult::TPairActivity& pair : spread.LastRulePairs) {
    FTask.GetClause(pair.First)->Relation(pair.Second) =
        TClauseRelation{pair.Activity, false, false};
    FTask.FTouchedClausePairs.emplace_back(pair.First, pair.Second);
  }
  for (TClause* clause : *FTask.FClauses)
    clause->FActivity = lastActivity[static_cast<size_t>(clause->Index())];
}

TTask::TForecast::TLinkedLetters TTask::TForecast::LinkedLetters(const TClause& rule) const {
  TLinkedLetters linked(static_cast<size_t>(rule.EntryCount()));
  for (int32_t position = 0; position < rule.EntryCount(); ++position) {
    const TEntry& entry = *rule.GetEntry(position);
    auto& letters = linked[static_cast<size_t>(position)];
    for (TEntry* questionEntry : FQuestion.Entries()) {
      const TEntryRelation& relation = entry.Relation(questionEntry->TaskIndex());
      if (relation.IsLinked && !relation.IsPrimary &&
          std::find(letters.begin(), letters.end(), questionEntry->Letter()) == letters.end())
        letters.push_back(questionEntry->Letter());
    }
  }
  return linked;
}

// ---------------------------------------------------------------------------------------------
// The driver

std::unique_ptr<TExpectation> TTask::CalcExpectations(const std::string& text,
                                                      const TForecastOptions& options,
                                                      const TForecastProgress& progress,
                                                      TExplanation* explanation,
                                                      TForecastReuse* reuse) {
  return RefusingMemoryAs(
      [&] { return CalcExpectationsOrFail(text, options, progress, explanation, reuse); });
}

std::unique_ptr<TExpectation> TTask::CalcExpectationsOrFail(const std::string& text,
                                                            const TForecastOptions& options,
                                                            const TForecastProgress& progress,
                                                            TExplanation* explanation,
                                                            TForecastReuse* reuse) {
  // The threads that the options allow hold for this forecast alone (the question's alignment
  // reads the worker limit too).
  struct TRestore {
    TTask& Task;
    const unsigned WorkerLimit;
    const bool WorkersFollowLoad;
    ~TRestore() {
      Task.FWorkerLimit = WorkerLimit;
      Task.FWorkersFollowLoad = WorkersFollowLoad;
    }
  } restore{*this, FWorkerLimit, FWorkersFollowLoad};
  // The order the rules spread in, by the stored phrases (before the question joins them).
  const TSummation summation = SummationFor(options, ClauseCount());
  if (options.Threads) {
    FWorkerLimit = std::clamp(*options.Threads, 1u, FWorkerLimit);
    FWorkersFollowLoad = false;
  }
  // The load is looked at from here on, while the question is aligned.
  FForecastBegan.reset();
  if (FWorkersFollowLoad && FWorkerLimit > 1 && ClauseCount() >= kPhrasesWorthALoadLook)
    FForecastBegan = ReadCpuTimes();
  if (reuse) Foresee(text, summation, *reuse, progress);
  const TQuestion question(*this, text, progress);
  std::optional<TExplanationRecorder> recorder;
  if (explanation) recorder.emplace();
  TForecast(*this, question.Phrase(), question.Entry(), summation, recorder ? &*recorder : nullptr)
      .SumRuleExpectations(progress, reuse);
  std::unique_ptr<TExpectation> expectation = question.Expectation();
  if (recorder) {
    // The records and the explanation made of them are there at once.
    ThrowIfBeyondBudget(recorder->Bytes() +
                        recorder->ExplanationBytes(*this, question.Phrase(), *expectation));
    *explanation =
        recorder->Explain(*this, question.Phrase(), question.Entry(), *expectation, text);
  }
  return expectation;
}
