/*
 * Measures how well the program and some baselines foretell test phrases after training on growing
 * parts of a training set. Evaluate checks the settings, splits off the grades, plans the counts
 * and runs the steps one after another. Each step trains a new database, brings the shared
 * baselines up to the same phrases, then forecasts symbol by symbol and finally continues each
 * phrase from its split point. Results gather in the step's score, where the program is model 0
 * and the baselines follow in the order of the settings. A raised break request ends the run by an
 * exception, and the report keeps what was counted until then.
 */
#include "Evaluation.h"

#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>

#include "Baselines.h"
#include "Continuation.h"
#include "EvaluationOutput.h"
#include "PhraseCommands.h"

namespace {

const char* const kProgramModel = "sentoria";

// A thread number of 0 or less means one worker for each usable CPU.
unsigned WorkersOf(const TEvaluationSettings& settings) {
  return settings.Threads > 0 ? settings.Threads : UsableCpuCount();
}

// Called before each position and continuation; the same break request is given to the task, so
// that its own work can stop too.
void ThrowIfBroken(const TEvaluationHooks& hooks) {
  if (hooks.Break && hooks.Break->IsRaised()) throw TInterrupted();
}

// Copies codes and weights out of the expectation, which is freed on return. The order after
// SortByWeight is the one that ranks and the leading items are taken from.
std::vector<TScoredSymbol> SortedForecast(TTask& task, const std::string& prefix,
                                          TForecastReuse& reuse) {
  const std::unique_ptr<TExpectation> expectation =
      task.CalcExpectations(prefix, {}, nullptr, &reuse);
  expectation->SortByWeight();
  std::vector<TScoredSymbol> forecast;
  for (int32_t i = 0; i < expectation->ItemCount(); ++i) {
    const TExpectationItem& item = *expectation->GetItem(i);
    forecast.push_back({item.FLetter->Code(), item.FWeight});
  }
  return forecast;
}

// Counts a position for a model; its Top is empty exactly when its forecast is.
void CountPosition(TModelScore& score, const TModelPositionDetail& detail, int32_t top) {
  if (detail.Top.empty()) ++score.Empty;
  const TRank& rank = detail.Rank;
  // Rank 0 is a miss: the position still counts in the total but adds nothing to the hits or the
  // reciprocal ranks. Otherwise rank 4 with a top of 3 adds 0.25 to ReciprocalRanks and nothing to
  // TopK.
  if (rank.Rank == 0) return;
  if (rank.Rank == 1) ++score.Top1;
  if (rank.Rank <= top) ++score.TopK;
  score.ReciprocalRanks += 1.0 / rank.Rank;
  if (rank.Tied > 1) ++score.Tied;
}

// The forecast's first Top items.
std::vector<TScoredSymbol> Leading(const std::vector<TScoredSymbol>& forecast, int32_t top) {
  // A forecast shorter than top is taken whole, since the end of the range must not pass its end.
  return {forecast.begin(), forecast.begin() + std::min<ptrdiff_t>(top, std::ssize(forecast))};
}

// Appends a baseline's best symbol to Text until it has Length symbols or the forecast is empty.
std::string ContinuedByBaseline(const TBaseline& baseline, std::string text, size_t length) {
  // Each symbol appended becomes part of the context for the next forecast, so an early wrong
  // symbol can change all that follow.
  while (text.size() < length) {
    const std::vector<TScoredSymbol> forecast = baseline.Forecast(text);
    if (forecast.empty()) break;
    text.push_back(forecast.front().Symbol);
  }
  return text;
}

// Compares place by place without realigning: "abcd" against "abxd" from 2 gives 1. Places that
// only one of the texts has do not agree.
int64_t AgreeingSymbols(const std::string& answer, const std::string& phrase, size_t from) {
  int64_t agreeing = 0;
  for (size_t i = from; i < std::min(answer.size(), phrase.size()); ++i)
    if (answer[i] == phrase[i]) ++agreeing;
  return agreeing;
}

// One step of the evaluation: the database of its training phrases and the baselines trained on
// them, measured on the test phrases.
class TStepRun {
 public:
  // Keeps references to all its arguments, so they must outlive the run. The task starts empty,
  // with its memory budget and worker limit taken from the same worker count.
  TStepRun(const TEvaluationSettings& settings, const TEvaluationHooks& hooks,
           const std::vector<std::string>& test,
           const std::vector<std::unique_ptr<TBaseline>>& baselines, TStepScore& score)
      : FSettings(settings),
        FHooks(hooks),
        FTest(test),
        FBaselines(baselines),
        FScore(score),
        FTask(TTask::DefaultMemoryBudget(WorkersOf(settings))) {
    FTask.SetBreakRequest(hooks.Break);
    FTask.SetWorkerLimit(WorkersOf(settings));
    FTask.SetForecastOptions(settings.Forecast);
  }

  // The database learns the text with its grade, whereas the baselines, trained in Evaluate, get
  // the text alone.
  void Train(std::span<const TGradedPhrase> phrases) {
    for (const TGradedPhrase& phrase : phrases) {
      FTask.ThrowIfInterrupted();
      FTask.AddClause(phrase.Text, phrase.Grade, false);
    }
  }

  void MeasurePositions() {
    for (size_t phrase = 0; phrase < FTest.size(); ++phrase) {
      const std::string& text = FTest[phrase];
      // A phrase of 6 symbols split in half is measured at positions 3, 4 and 5, each with the
      // true symbols before it as prefix. A split point at the phrase's end gives no position,
      // which agrees with the planned count.
      for (size_t position = FSettings.Split.PointIn(text.size()); position < text.size();
           ++position) {
        // Set before the forecast, so that the work for this prefix can take the coming ones into
        // account.
        FReuse.SetNextTexts(PrefixesAfter(phrase, position));
        MeasurePosition(phrase, text, position);
      }
    }
  }

  void MeasureContinuations() {
    for (size_t phrase = 0; phrase < FTest.size(); ++phrase) {
      const std::string& text = FTest[phrase];
      const size_t point = FSettings.Split.PointIn(text.size());
      if (point < text.size()) MeasureContinuation(phrase, text, point);
    }
  }

 private:
  // The prefixes forecast after the one of Phrase before Position, as many as a look ahead looks
  // at: the longer ones of the phrase, then those of the next phrase.
  std::vector<std::string> PrefixesAfter(size_t phrase, size_t position) const {
    // For "abcd" at position 1 these are "ab" and "abc", then prefixes of the next phrase from its
    // split point. The list may be shorter than the limit near the end of the test, since only one
    // phrase ahead is looked at.
    std::vector<std::string> prefixes;
    const auto add = [&](const std::string& text, size_t from) {
      for (size_t at = from; at < text.size() && prefixes.size() < TForecastReuse::kMostTextsAhead;
           ++at)
        prefixes.push_back(text.substr(0, at));
    };
    add(FTest[phrase], position + 1);
    if (phrase + 1 < FTest.size())
      add(FTest[phrase + 1], FSettings.Split.PointIn(FTest[phrase + 1].size()));
    return prefixes;
  }

  void MeasurePosition(size_t phrase, const std::string& text, size_t position) {
    ThrowIfBroken(FHooks);
    const std::string prefix = text.substr(0, position);
    const char truth = text[position];
    std::vector<TModelPositionDetail> details;
    const std::vector<TScoredSymbol> forecast = SortedForecast(FTask, prefix, FReuse);
    // The program must come first and the baselines in their own order: the loop below pairs
    // details with FScore.Models by index, and Evaluate fills Models that way.
    details.push_back(
        {kProgramModel, RankSharingTies(forecast, truth), Leading(forecast, FSettings.Top)});
    for (const std::unique_ptr<TBaseline>& baseline : FBaselines) {
      const std::vector<TScoredSymbol> ranked = baseline->Forecast(prefix);
      details.push_back(
          {baseline->Name(), RankInOrder(ranked, truth), Leading(ranked, FSettings.Top)});
    }
    for (size_t model = 0; model < details.size(); ++model)
      CountPosition(FScore.Models[model], details[model], FSettings.Top);
    ++FScore.Positions;
    // The JSON is built only when someone takes it; all hooks are optional.
    if (FHooks.Details)
      FHooks.Details(
          PositionDetailJson(FScore.Step, static_cast<int64_t>(phrase), text, position, details));
    Report(FScore.Positions, FScore.PlannedPositions, false);
  }

  void MeasureContinuation(size_t phrase, const std::string& text, size_t point) {
    ThrowIfBroken(FHooks);
    const std::string prefix = text.substr(0, point);
    std::vector<TModelContinuationDetail> details;
    // The length limit is the number of symbols left in the phrase, and both early stops are off,
    // so that the answer can reach the phrase's full length, the same length the baselines are
    // given.
    TContinuation continuation(FTask, prefix,
                               {.MaxLength = static_cast<int32_t>(text.size() - point),
                                .StopOnPoint = false,
                                .StopOnRepeat = false},
                               &FReuse);
    continuation.Run();
    details.push_back({kProgramModel, continuation.Text()});
    for (const std::unique_ptr<TBaseline>& baseline : FBaselines)
      details.push_back({baseline->Name(), ContinuedByBaseline(*baseline, prefix, text.size())});
    for (size_t model = 0; model < details.size(); ++model) {
      TModelContinuationDetail& detail = details[model];
      // Counted from the split point on, because the prefix is given and would agree anyway.
      detail.Agreeing = AgreeingSymbols(detail.Answer, text, point);
      TModelScore& score = FScore.Models[model];
      score.AgreeingSymbols += detail.Agreeing;
      // Recalled needs the whole phrase back; a right but shorter answer counts only by its
      // agreeing symbols.
      if (detail.Answer == text) ++score.Recalled;
    }
    ++FScore.Continuations;
    FScore.ContinuedSymbols += static_cast<int64_t>(text.size() - point);
    if (FHooks.Details)
      FHooks.Details(
          ContinuationDetailJson(FScore.Step, static_cast<int64_t>(phrase), text, point, details));
    Report(FScore.Continuations, FScore.PlannedContinuations, true);
  }

  void Report(int64_t done, int64_t total, bool continuations) const {
    if (FHooks.Progress)
      FHooks.Progress({FScore.Step, FSettings.Steps, done, total, continuations});
  }

  const TEvaluationSettings& FSettings;
  const TEvaluationHooks& FHooks;
  const std::vector<std::string>& FTest;
  const std::vector<std::unique_ptr<TBaseline>>& FBaselines;
  TStepScore& FScore;
  TTask FTask;
  // Every forecast of the step: what one spreads, the next ones take again.
  TForecastReuse FReuse;
};

}  // namespace

// The number of symbols given as prefix, from 0 to length. Half rounds down, so 7 symbols give 3;
// a fixed number larger than the phrase gives its length, which leaves nothing to measure.
size_t TSplit::PointIn(size_t length) const {
  if (Half) return length / 2;
  return std::min(length, static_cast<size_t>(std::max(Symbols, 0)));
}

void CheckBaselineNames(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    // The baseline made here is thrown away; making it is the test of the name. Evaluate relies on
    // this when it uses the result of MakeBaseline without a null check.
    if (!MakeBaseline(names[i]))
      throw std::invalid_argument("unknown baseline '" + names[i] +
                                  "': the baselines are frequent and ppm:ORDER, ORDER from 0 to " +
                                  std::to_string(TPpmBaseline::kMaxOrder));
    // Looks only among the names before this one, so the second mention of a name is the one that
    // throws.
    if (std::find(names.begin(), names.begin() + static_cast<ptrdiff_t>(i), names[i]) !=
        names.begin() + static_cast<ptrdiff_t>(i))
      throw std::invalid_argument("the baseline " + names[i] + " is given twice");
  }
}

void CheckEvaluationSettings(const TEvaluationSettings& settings) {
  if (settings.Test.empty()) throw std::invalid_argument("the test file holds no phrase");
  if (settings.Top < 1) throw std::invalid_argument("top-K needs K of at least 1");
  if (!settings.Split.Half && settings.Split.Symbols < 0)
    throw std::invalid_argument("the split needs a number of symbols of at least 0");
  if (settings.Steps < 1) throw std::invalid_argument("the steps need a number of at least 1");
  // With at least as many phrases as steps, each step trains on at least one phrase more than the
  // step before. A single step is exempt and may run with no training phrase at all.
  if (settings.Steps > 1 && static_cast<size_t>(settings.Steps) > settings.Training.size())
    throw std::invalid_argument("a learning curve of " + std::to_string(settings.Steps) +
                                " steps needs at least as many training phrases; there are " +
                                std::to_string(settings.Training.size()));
  CheckBaselineNames(settings.Baselines);
}

TEvaluationReport Evaluate(const TEvaluationSettings& settings, const TEvaluationHooks& hooks) {
  // Throws std::invalid_argument before any work is done; the code below relies on Steps being at
  // least 1 for its division.
  CheckEvaluationSettings(settings);
  std::vector<TGradedPhrase> training;
  for (const std::string& typed : settings.Training) training.push_back(SplitGrade(typed));
  std::vector<std::string> test;
  // A test phrase loses its trailing "+" or "-" as a training phrase does, so the grade sign is
  // not a symbol to foretell.
  for (const std::string& typed : settings.Test) test.push_back(SplitGrade(typed).Text);
  std::vector<std::unique_ptr<TBaseline>> baselines;
  for (const std::string& name : settings.Baselines) baselines.push_back(MakeBaseline(name));

  TEvaluationReport report;
  report.Steps = settings.Steps;
  report.TestPhrases = static_cast<int64_t>(test.size());
  report.Split = settings.Split;
  report.Top = settings.Top;
  // The plan is the same for each step, as the test phrases and the split do not change; it gives
  // the progress reports their totals.
  int64_t plannedPositions = 0;
  int64_t plannedContinuations = 0;
  for (const std::string& text : test) {
    const size_t point = settings.Split.PointIn(text.size());
    plannedPositions += static_cast<int64_t>(text.size() - point);
    if (point < text.size()) ++plannedContinuations;
  }
  // How many phrases the baselines have learnt so far, kept across the steps.
  size_t trained = 0;
  try {
    for (int32_t step = 1; step <= settings.Steps; ++step) {
      // Multiplying before dividing spreads the remainder: 10 phrases in 3 steps give 3, 6 and 10,
      // so the last step covers them all.
      const size_t count =
          training.size() * static_cast<size_t>(step) / static_cast<size_t>(settings.Steps);
      // This reference, which the step run also holds, is used only within the iteration, so a
      // later emplace_back may move the scores.
      TStepScore& score = report.StepScores.emplace_back();
      score.Step = step;
      score.TrainingPhrases = static_cast<int64_t>(count);
      score.PlannedPositions = plannedPositions;
      score.PlannedContinuations = plannedContinuations;
      score.Models.push_back({kProgramModel});
      for (const std::unique_ptr<TBaseline>& baseline : baselines)
        score.Models.push_back({baseline->Name()});
      TStepRun run(settings, hooks, test, baselines, score);
      // The task is new in each step and learns its phrases from the first one again, while the
      // baselines live on and below get only the phrases added since the last step.
      run.Train(std::span(training).first(count));
      for (; trained < count; ++trained)
        for (const std::unique_ptr<TBaseline>& baseline : baselines)
          baseline->Train(training[trained].Text);
      run.MeasurePositions();
      run.MeasureContinuations();
      // Reached only when both measurements ran to their end; an interrupted step skips it.
      score.Complete = true;
    }
  } catch (const TInterrupted&) {
    // The scores of finished steps and the partial counts of the current one stay in the report.
    // Other exceptions pass on to the caller.
    report.Interrupted = true;
  }
  return report;
}
