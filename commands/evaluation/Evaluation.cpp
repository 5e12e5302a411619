#include "commands/evaluation/Evaluation.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <span>
#include <stdexcept>

#include "commands/PhraseCommands.h"
#include "commands/evaluation/Baselines.h"
#include "commands/evaluation/EvaluationOutput.h"
#include "core/Continuation.h"

namespace {

const char* const kProgramModel = "sentoria";

unsigned WorkersOf(const TEvaluationSettings& settings) {
  return settings.Threads > 0 ? settings.Threads : UsableCpuCount();
}

void ThrowIfBroken(const TEvaluationHooks& hooks) {
  if (hooks.Break && hooks.Break->IsRaised()) throw TInterrupted();
}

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

// A model's mark at a position: Top, its forecast's first items, is empty exactly when the
// forecast is.
TPositionMark MarkOf(const TModelPositionDetail& detail) {
  return {.Rank = detail.Rank.Rank, .Tied = detail.Rank.Tied > 1, .Empty = detail.Top.empty()};
}

// The forecast's first Top items.
std::vector<TScoredSymbol> Leading(const std::vector<TScoredSymbol>& forecast, int32_t top) {
  return {forecast.begin(), forecast.begin() + std::min<ptrdiff_t>(top, std::ssize(forecast))};
}

// Appends a baseline's best symbol to Text until it has Length symbols or the forecast is empty.
std::string ContinuedByBaseline(const TBaseline& baseline, std::string text, size_t length) {
  while (text.size() < length) {
    const std::vector<TScoredSymbol> forecast = baseline.Forecast(text);
    if (forecast.empty()) break;
    text.push_back(forecast.front().Symbol);
  }
  return text;
}

int64_t AgreeingSymbols(const std::string& answer, const std::string& phrase, size_t from) {
  int64_t agreeing = 0;
  for (size_t i = from; i < std::min(answer.size(), phrase.size()); ++i)
    if (answer[i] == phrase[i]) ++agreeing;
  return agreeing;
}

// A database of Phrases, in order, built on the threads of Settings; a break ends it early.
std::unique_ptr<TTask> StepDatabase(std::span<const TGradedPhrase> phrases,
                                    const TEvaluationSettings& settings,
                                    const TEvaluationHooks& hooks) {
  auto task = std::make_unique<TTask>(TTask::DefaultMemoryBudget(WorkersOf(settings)));
  task->SetBreakRequest(hooks.Break);
  task->SetWorkerLimit(WorkersOf(settings));
  for (const TGradedPhrase& phrase : phrases) {
    task->ThrowIfInterrupted();
    task->AddClause(phrase.Text, phrase.Grade, false);
  }
  return task;
}

// One step of the evaluation: the database of its training phrases (Task) and the baselines
// trained on them, measured on the test phrases of Phrases (their places in Test).
class TStepRun {
 public:
  TStepRun(const TEvaluationSettings& settings, const TEvaluationHooks& hooks,
           const std::vector<std::string>& test, std::vector<size_t> phrases,
           const std::vector<std::unique_ptr<TBaseline>>& baselines, TStepMeasures& measures,
           TTask& task)
      : FSettings(settings),
        FHooks(hooks),
        FTest(test),
        FPhrases(std::move(phrases)),
        FBaselines(baselines),
        FMeasures(measures),
        FTask(task) {
    FTask.SetBreakRequest(hooks.Break);
    FTask.SetWorkerLimit(WorkersOf(settings));
    FTask.SetForecastOptions(settings.Forecast);
  }

  void MeasurePositions() {
    for (size_t measured = 0; measured < FPhrases.size(); ++measured) {
      const size_t phrase = FPhrases[measured];
      const std::string& text = FTest[phrase];
      for (size_t position = FSettings.Split.PointIn(text.size()); position < text.size();
           ++position) {
        FReuse.SetNextTexts(PrefixesAfter(measured, position));
        MeasurePosition(phrase, text, position);
      }
    }
  }

  void MeasureContinuations() {
    for (const size_t phrase : FPhrases) {
      const std::string& text = FTest[phrase];
      const size_t point = FSettings.Split.PointIn(text.size());
      if (point < text.size()) MeasureContinuation(phrase, text, point);
    }
  }

 private:
  // The prefixes forecast after the one before Position of the Measured-th phrase measured, as
  // many as a look ahead looks at: the longer ones of the phrase, then those of the next phrase.
  std::vector<std::string> PrefixesAfter(size_t measured, size_t position) const {
    std::vector<std::string> prefixes;
    const auto add = [&](const std::string& text, size_t from) {
      for (size_t at = from; at < text.size() && prefixes.size() < TForecastReuse::kMostTextsAhead;
           ++at)
        prefixes.push_back(text.substr(0, at));
    };
    add(FTest[FPhrases[measured]], position + 1);
    if (measured + 1 < FPhrases.size()) {
      const std::string& next = FTest[FPhrases[measured + 1]];
      add(next, FSettings.Split.PointIn(next.size()));
    }
    return prefixes;
  }

  void MeasurePosition(size_t phrase, const std::string& text, size_t position) {
    ThrowIfBroken(FHooks);
    const std::string prefix = text.substr(0, position);
    const char truth = text[position];
    std::vector<TModelPositionDetail> details;
    const std::vector<TScoredSymbol> forecast = SortedForecast(FTask, prefix, FReuse);
    details.push_back(
        {kProgramModel, RankSharingTies(forecast, truth), Leading(forecast, FSettings.Top)});
    for (const std::unique_ptr<TBaseline>& baseline : FBaselines) {
      const std::vector<TScoredSymbol> ranked = baseline->Forecast(prefix);
      details.push_back(
          {baseline->Name(), RankInOrder(ranked, truth), Leading(ranked, FSettings.Top)});
    }
    TMeasuredPosition& measured = FMeasures.Positions.emplace_back();
    measured.Phrase = static_cast<int64_t>(phrase);
    measured.Position = static_cast<int64_t>(position);
    for (const TModelPositionDetail& detail : details) measured.Models.push_back(MarkOf(detail));
    if (FHooks.Details)
      FHooks.Details(PositionDetailJson(FMeasures.Step, static_cast<int64_t>(phrase), text,
                                        position, details));
    Report(std::ssize(FMeasures.Positions), FMeasures.PlannedPositions, false);
  }

  void MeasureContinuation(size_t phrase, const std::string& text, size_t point) {
    ThrowIfBroken(FHooks);
    const std::string prefix = text.substr(0, point);
    std::vector<TModelContinuationDetail> details;
    TContinuation continuation(FTask, prefix,
                               {.MaxLength = static_cast<int32_t>(text.size() - point),
                                .StopOnPoint = false,
                                .StopOnRepeat = false},
                               &FReuse);
    continuation.Run();
    details.push_back({kProgramModel, continuation.Text()});
    for (const std::unique_ptr<TBaseline>& baseline : FBaselines)
      details.push_back({baseline->Name(), ContinuedByBaseline(*baseline, prefix, text.size())});
    TMeasuredContinuation& measured = FMeasures.Continuations.emplace_back();
    measured.Phrase = static_cast<int64_t>(phrase);
    measured.Symbols = static_cast<int64_t>(text.size() - point);
    for (TModelContinuationDetail& detail : details) {
      detail.Agreeing = AgreeingSymbols(detail.Answer, text, point);
      measured.Models.push_back({.Recalled = detail.Answer == text, .Agreeing = detail.Agreeing});
    }
    if (FHooks.Details)
      FHooks.Details(ContinuationDetailJson(FMeasures.Step, static_cast<int64_t>(phrase), text,
                                            point, details));
    Report(std::ssize(FMeasures.Continuations), FMeasures.PlannedContinuations, true);
  }

  void Report(int64_t done, int64_t total, bool continuations) const {
    if (FHooks.Progress)
      FHooks.Progress({FMeasures.Step, FSettings.Steps, done, total, continuations});
  }

  const TEvaluationSettings& FSettings;
  const TEvaluationHooks& FHooks;
  const std::vector<std::string>& FTest;
  const std::vector<size_t> FPhrases;
  const std::vector<std::unique_ptr<TBaseline>>& FBaselines;
  TStepMeasures& FMeasures;
  TTask& FTask;
  // Every forecast of the step: what one spreads, the next ones take again.
  TForecastReuse FReuse;
};

}  // namespace

void CheckBaselineNames(const std::vector<std::string>& names) {
  std::vector<std::string> models;  // the names of the models, as their results name them
  for (const std::string& name : names) {
    const std::unique_ptr<TBaseline> baseline = MakeBaseline(name);
    if (!baseline)
      throw std::invalid_argument("unknown baseline '" + name +
                                  "': the baselines are frequent and ppm:ORDER, ORDER from 0 to " +
                                  std::to_string(TPpmBaseline::kMaxOrder));
    const auto before = std::find(models.begin(), models.end(), baseline->Name());
    if (before != models.end()) {
      const std::string& given = names[static_cast<size_t>(before - models.begin())];
      throw std::invalid_argument(
          "the baseline " + baseline->Name() + " is given twice" +
          (given == name ? std::string() : " (as " + given + " and " + name + ")"));
    }
    models.push_back(baseline->Name());
  }
}

void CheckEvaluationSettings(const TEvaluationSettings& settings) {
  if (settings.Test.empty()) throw std::invalid_argument("the test file holds no phrase");
  if (settings.Top < 1) throw std::invalid_argument("top-K needs K of at least 1");
  if (!settings.Split.Half && settings.Split.Symbols < 0)
    throw std::invalid_argument("the split needs a number of symbols of at least 0");
  if (settings.Steps < 1) throw std::invalid_argument("the steps need a number of at least 1");
  if (settings.Steps > 1 && static_cast<size_t>(settings.Steps) > settings.Training.size())
    throw std::invalid_argument("a learning curve of " + std::to_string(settings.Steps) +
                                " steps needs at least as many training phrases; there are " +
                                std::to_string(settings.Training.size()));
  CheckBaselineNames(settings.Baselines);
}

std::vector<TGradedPhrase> TrainingPhrases(const TEvaluationSettings& settings) {
  std::vector<TGradedPhrase> training;
  for (const std::string& typed : settings.Training) {
    TGradedPhrase& phrase = training.emplace_back(SplitGrade(typed));
    phrase.Grade = settings.Rules.GradeOf(phrase.Grade, static_cast<int64_t>(training.size()));
  }
  return training;
}

int64_t TestPhraseCost(size_t length, const TSplit& split) {
  const size_t rest = length - split.PointIn(length);
  return 2 * static_cast<int64_t>(rest);
}

std::vector<std::vector<int32_t>> DealTestPhrases(const std::vector<int64_t>& costs, int32_t steps,
                                                  int32_t slices) {
  std::vector<size_t> costliestFirst(costs.size());
  std::iota(costliestFirst.begin(), costliestFirst.end(), size_t{0});
  std::stable_sort(costliestFirst.begin(), costliestFirst.end(),
                   [&](size_t a, size_t b) { return costs[a] > costs[b]; });
  // Only the first Items slices can get work (Items: the phrases with work, times the steps):
  // until all are dealt, one of those has none, which is the least, and of the least work the
  // first slice is taken.
  const auto items = static_cast<int64_t>(std::count_if(costs.begin(), costs.end(),
                                                        [](int64_t cost) { return cost > 0; })) *
                     steps;
  std::vector<int64_t> work(static_cast<size_t>(std::clamp<int64_t>(items, 1, slices)), 0);
  std::vector<std::vector<int32_t>> dealt;
  for (int32_t step = 0; step < steps; ++step) {
    std::vector<int32_t>& sliceOf = dealt.emplace_back(costs.size(), -1);
    for (const size_t phrase : costliestFirst) {
      if (costs[phrase] == 0) continue;
      const auto least = std::min_element(work.begin(), work.end());
      *least += costs[phrase];
      sliceOf[phrase] = static_cast<int32_t>(least - work.begin());
    }
  }
  return dealt;
}

TEvaluationMeasures MeasureEvaluation(const TEvaluationSettings& settings, const TShard& shard,
                                      const TEvaluationHooks& hooks) {
  CheckEvaluationSettings(settings);
  if (shard.Count < 1 || shard.Index < 1 || shard.Index > shard.Count)
    throw std::invalid_argument("a shard is the K-th of N with K from 1 to N, not " +
                                std::to_string(shard.Index) + "/" + std::to_string(shard.Count));
  const std::vector<TGradedPhrase> training = TrainingPhrases(settings);
  std::vector<std::string> test;
  for (const std::string& typed : settings.Test) test.push_back(SplitGrade(typed).Text);
  std::vector<std::unique_ptr<TBaseline>> baselines;
  for (const std::string& name : settings.Baselines) baselines.push_back(MakeBaseline(name));
  std::vector<int64_t> costs;
  for (const std::string& text : test) costs.push_back(TestPhraseCost(text.size(), settings.Split));
  const std::vector<std::vector<int32_t>> dealt =
      DealTestPhrases(costs, settings.Steps, shard.Count);

  TEvaluationMeasures measures;
  measures.Steps = settings.Steps;
  measures.TestPhrases = static_cast<int64_t>(test.size());
  measures.Split = settings.Split;
  measures.Top = settings.Top;
  measures.Models.push_back(kProgramModel);
  for (const std::unique_ptr<TBaseline>& baseline : baselines)
    measures.Models.push_back(baseline->Name());
  size_t trained = 0;
  try {
    for (int32_t step = 1; step <= settings.Steps; ++step) {
      const size_t count =
          training.size() * static_cast<size_t>(step) / static_cast<size_t>(settings.Steps);
      TStepMeasures& measured = measures.StepMeasures.emplace_back();
      measured.Step = step;
      measured.TrainingPhrases = static_cast<int64_t>(count);
      std::vector<size_t> phrases;
      for (size_t phrase = 0; phrase < test.size(); ++phrase) {
        if (dealt[static_cast<size_t>(step - 1)][phrase] != shard.Index - 1) continue;
        phrases.push_back(phrase);
        const size_t point = settings.Split.PointIn(test[phrase].size());
        measured.PlannedPositions += static_cast<int64_t>(test[phrase].size() - point);
        ++measured.PlannedContinuations;
      }
      for (; trained < count; ++trained)
        for (const std::unique_ptr<TBaseline>& baseline : baselines)
          baseline->Train(training[trained].Text);
      if (!phrases.empty()) {
        const std::span<const TGradedPhrase> stepTraining = std::span(training).first(count);
        const auto build = [&] { return StepDatabase(stepTraining, settings, hooks); };
        std::unique_ptr<TTask> own;
        TTask& task =
            hooks.StepDatabases ? hooks.StepDatabases->For(stepTraining, build) : *(own = build());
        TStepRun run(settings, hooks, test, std::move(phrases), baselines, measured, task);
        run.MeasurePositions();
        run.MeasureContinuations();
      }
      measured.Complete = true;
      if (hooks.StepEnded) hooks.StepEnded(measures);
    }
  } catch (const TInterrupted&) {
    measures.Interrupted = true;
    if (hooks.StepEnded && !measures.StepMeasures.empty()) hooks.StepEnded(measures);
  }
  return measures;
}

TEvaluationReport Evaluate(const TEvaluationSettings& settings, const TEvaluationHooks& hooks) {
  return ScoreEvaluation(MeasureEvaluation(settings, {}, hooks));
}
