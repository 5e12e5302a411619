/*
 * Measures how well the program's own model and the chosen baselines forecast the test phrases
 * after each training size of a learning curve, and estimates beforehand how long that takes. Both
 * entry points check the settings first, turn phrase lengths into a plan of positions and
 * continuations, and take the slice of it that belongs to one shard. For each step the baselines
 * learn the phrases added since the last step and a database holds the same training; TSetRun then
 * works through one test set at a time and appends to that set's entry. A break travels as
 * TInterrupted: the measuring catches it and returns what it has, while the estimate lets it go on
 * to the caller.
 */
#include "commands/evaluation/Evaluation.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <stdexcept>

#include "commands/PhraseCommands.h"
#include "commands/evaluation/Baselines.h"
#include "commands/evaluation/EvaluationClock.h"
#include "commands/evaluation/EvaluationOutput.h"
#include "core/Continuation.h"
#include "text/Encoding.h"
#include "util/SystemMemory.h"

namespace {

// The program's model goes by this name and stands first wherever models are listed; the baselines
// follow in the order of the settings.
const char* const kProgramModel = "sentoria";

// Without a thread number in the settings, the count of usable processors stands in; the
// database's memory budget is worked out from the same number.
unsigned WorkersOf(const TEvaluationSettings& settings) {
  return settings.Forecast.Threads.value_or(UsableCpuCount());
}

// Evaluations without a break request have a null Break, and then nothing is thrown.
void ThrowIfBroken(const TEvaluationHooks& hooks) {
  if (hooks.Break && hooks.Break->IsRaised()) throw TInterrupted();
}

// Copies the weights out of the sorted expectation, so the result outlives it. Reuse carries work
// from one forecast to the next, so a run should pass the same object each time.
std::vector<TScoredSymbol> SortedForecast(TTask& task, const std::string& prefix,
                                          const TForecastOptions& options, TForecastReuse& reuse) {
  const std::unique_ptr<TExpectation> expectation =
      task.CalcExpectations(prefix, options, {}, nullptr, &reuse);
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
  // Top can stand for the whole forecast here because CheckEvaluationSettings insists on a Top of
  // at least 1: a forecast with items leaves at least one in it.
  return {.Rank = detail.Rank.Rank, .Tied = detail.Rank.Tied > 1, .Empty = detail.Top.empty()};
}

// The forecast's first Top items.
std::vector<TScoredSymbol> Leading(const std::vector<TScoredSymbol>& forecast, int32_t top) {
  // The smaller of the two counts keeps the end iterator inside a forecast that has fewer than Top
  // items.
  return {forecast.begin(), forecast.begin() + std::min<ptrdiff_t>(top, std::ssize(forecast))};
}

// Appends a baseline's best symbol to Text until it has Length symbols or the forecast is empty.
std::string ContinuedByBaseline(const TBaseline& baseline, std::string text, size_t length) {
  // Length counts the whole text with its prefix. With a prefix of 3 symbols and a Length of 5, at
  // most two symbols are added, each forecast from the text including the one before. An untrained
  // baseline forecasts nothing, and the prefix comes back unchanged.
  while (text.size() < length) {
    const std::vector<TScoredSymbol> forecast = baseline.Forecast(text);
    if (forecast.empty()) break;
    text.push_back(forecast.front().Symbol);
  }
  return text;
}

// Compares place by place, without shifting: answer "abcx" against phrase "abde" from place 1
// agrees in "b" alone and gives 1. Places that a short answer does not reach count as not
// agreeing.
int64_t AgreeingSymbols(const std::string& answer, const std::string& phrase, size_t from) {
  int64_t agreeing = 0;
  for (size_t i = from; i < std::min(answer.size(), phrase.size()); ++i)
    if (answer[i] == phrase[i]) ++agreeing;
  return agreeing;
}

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

// An empty database on the settings' threads.
std::unique_ptr<TTask> NewDatabase(const TEvaluationSettings& settings,
                                   const TEvaluationHooks& hooks) {
  // The database gets the break request before any phrase is added, so that building it can be
  // interrupted too.
  auto task = std::make_unique<TTask>(TTask::DefaultMemoryBudget(WorkersOf(settings)));
  task->SetBreakRequest(hooks.Break);
  task->SetWorkerLimit(settings.Forecast.Threads);
  return task;
}

// The break is looked at before each phrase, so an interrupted build ends between two phrases, and
// the exception leaves the database to its owner.
void AddPhrases(TTask& task, std::span<const TGradedPhrase> phrases) {
  for (const TGradedPhrase& phrase : phrases) {
    task.ThrowIfInterrupted();
    task.AddClause(phrase.Text, phrase.Grade, false);
  }
}

// The phrases and models of an evaluation, made of its settings.
struct TEvaluationInputs {
  // Needs settings that have passed CheckEvaluationSettings: MakeBaseline gives null for an
  // unknown name, and the baselines are used later without a test for null. The test phrases lose
  // their grades here just as in EvaluationPlanOf, so the positions planned from the lengths fit
  // these texts.
  explicit TEvaluationInputs(const TEvaluationSettings& settings)
      : Training(TrainingPhrases(settings)) {
    for (const TTestSet& set : settings.TestSets) {
      std::vector<std::string>& texts = Tests.emplace_back();
      for (const std::string& typed : set.Phrases) texts.push_back(SplitGrade(typed).Text);
    }
    for (const std::string& name : settings.Baselines) Baselines.push_back(MakeBaseline(name));
  }

  // Trains the baselines on the training phrases up to Count.
  void TrainBaselines(size_t count) {
    // Training goes on from where the last call stopped. With sizes 100 and 300 the second call
    // teaches phrases 100 to 299 and no phrase is learned twice. Count may not exceed the number
    // of training phrases, and a smaller Count than before changes nothing, since a baseline
    // cannot unlearn.
    for (; Trained < count; ++Trained)
      for (const std::unique_ptr<TBaseline>& baseline : Baselines)
        baseline->Train(Training[Trained].Text);
  }

  std::vector<TGradedPhrase> Training;
  std::vector<std::vector<std::string>> Tests;  // the texts of each test set
  std::vector<std::unique_ptr<TBaseline>> Baselines;
  size_t Trained = 0;  // the phrases the baselines are trained on
};

// A step's measures on one test set: the work of Work on the step's database and the baselines
// trained with it. Measured tells of every position (0) and continuation (its symbols) measured.
class TSetRun {
 public:
  // Apart from the work list and the callback, the arguments are kept as references, so the
  // settings, hooks, database, texts, baselines and measures must outlive the run. The pieces that
  // the work list points to must as well.
  TSetRun(const TEvaluationSettings& settings, const TEvaluationHooks& hooks, TTask& task,
          const std::vector<std::string>& test, std::vector<const TPhraseWork*> work,
          const std::vector<std::unique_ptr<TBaseline>>& baselines, TStepMeasures& measures,
          std::function<void(int64_t continued)> measured)
      : FSettings(settings),
        FHooks(hooks),
        FTask(task),
        FTest(test),
        FWork(std::move(work)),
        FBaselines(baselines),
        FMeasures(measures),
        FMeasured(std::move(measured)) {
    // A database kept from another evaluation (TStepDatabases) runs as this one says.
    FTask.SetBreakRequest(hooks.Break);
    FTask.SetWorkerLimit(settings.Forecast.Threads);
  }

  // Before each forecast the reuse is told which prefixes come next, so the order of the loops
  // here and the order in PrefixesAfter must stay the same.
  void MeasurePositions() {
    for (size_t measured = 0; measured < FWork.size(); ++measured) {
      const TPhraseWork& work = *FWork[measured];
      const std::string& text = FTest[static_cast<size_t>(work.Phrase)];
      for (size_t at = 0; at < work.Positions.size(); ++at) {
        FReuse.SetNextTexts(PrefixesAfter(measured, at));
        MeasurePosition(work.Phrase, text, static_cast<size_t>(work.Positions[at]));
      }
    }
  }

  // A continuation starts where the phrase's last ContinuedSymbols symbols begin: a text of 12
  // symbols with 5 to continue is cut at 7.
  void MeasureContinuations() {
    for (const TPhraseWork* work : FWork)
      if (work->Continuation) {
        const std::string& text = FTest[static_cast<size_t>(work->Phrase)];
        MeasureContinuation(work->Phrase, text,
                            text.size() - static_cast<size_t>(work->ContinuedSymbols));
      }
  }

 private:
  // The prefixes forecast after the At-th position of the Measured-th piece of work, as many as
  // a look ahead looks at: those of the piece's later positions, then those of the next piece's.
  std::vector<std::string> PrefixesAfter(size_t measured, size_t at) const {
    // For a piece with positions 2, 3 and 4, standing at the first, this gives the prefixes of 3
    // and 4 symbols and then those of the next piece from its first position on. No piece after
    // the next is looked at, so the list can be shorter than kMostTextsAhead, and it is empty at
    // the last position of the last piece.
    std::vector<std::string> prefixes;
    const auto add = [&](const TPhraseWork& work, size_t from) {
      const std::string& text = FTest[static_cast<size_t>(work.Phrase)];
      for (size_t i = from;
           i < work.Positions.size() && prefixes.size() < TForecastReuse::kMostTextsAhead; ++i)
        prefixes.push_back(text.substr(0, static_cast<size_t>(work.Positions[i])));
    };
    add(*FWork[measured], at + 1);
    if (measured + 1 < FWork.size()) add(*FWork[measured + 1], 0);
    return prefixes;
  }

  // Position is the index of the symbol to be guessed and also the length of the prefix, so it
  // must be less than the text's length. The entry is added after all models have forecast: a
  // break in the middle of a forecast leaves no half-filled position in the measures.
  void MeasurePosition(int64_t phrase, const std::string& text, size_t position) {
    ThrowIfBroken(FHooks);
    const std::string prefix = text.substr(0, position);
    const char truth = text[position];
    std::vector<TModelPositionDetail> details;
    const std::vector<TScoredSymbol> forecast =
        SortedForecast(FTask, prefix, FSettings.Forecast, FReuse);
    // The program's forecast can hold equal weights, so its rank takes ties into account; the
    // baselines break ties by symbol code themselves, and for them the place in the list is the
    // rank.
    details.push_back(
        {kProgramModel, RankSharingTies(forecast, truth), Leading(forecast, FSettings.Top)});
    for (const std::unique_ptr<TBaseline>& baseline : FBaselines) {
      const std::vector<TScoredSymbol> ranked = baseline->Forecast(prefix);
      details.push_back(
          {baseline->Name(), RankInOrder(ranked, truth), Leading(ranked, FSettings.Top)});
    }
    TMeasuredPosition& measured = FMeasures.Positions.emplace_back();
    measured.Phrase = phrase;
    measured.Position = static_cast<int64_t>(position);
    // The marks follow the order of TEvaluationMeasures::Models, the program first and then the
    // baselines, as they carry no model name of their own.
    for (const TModelPositionDetail& detail : details) measured.Models.push_back(MarkOf(detail));
    if (FHooks.Details)
      FHooks.Details(
          PositionDetailJson(FMeasures.Step, SetName(), phrase, text, position, details));
    // Told last, after the entry has been added, because the progress reads its number of done
    // positions from the size of the list.
    FMeasured(0);
  }

  void MeasureContinuation(int64_t phrase, const std::string& text, size_t point) {
    ThrowIfBroken(FHooks);
    const std::string prefix = text.substr(0, point);
    std::vector<TModelContinuationDetail> details;
    // The length is limited to what the phrase has left and both early stops are off, so that an
    // answer can equal the whole phrase, a full stop or a repeat inside it included.
    TContinuation continuation(FTask, prefix,
                               {.MaxLength = static_cast<int32_t>(text.size() - point),
                                .StopOnPoint = false,
                                .StopOnRepeat = false},
                               FSettings.Forecast, &FReuse);
    continuation.Run();
    details.push_back({kProgramModel, continuation.Text()});
    for (const std::unique_ptr<TBaseline>& baseline : FBaselines)
      details.push_back({baseline->Name(), ContinuedByBaseline(*baseline, prefix, text.size())});
    TMeasuredContinuation& measured = FMeasures.Continuations.emplace_back();
    measured.Phrase = phrase;
    measured.Symbols = static_cast<int64_t>(text.size() - point);
    for (TModelContinuationDetail& detail : details) {
      // Answers hold the prefix as well as what was added to it, so agreement is counted from
      // Point on; otherwise the given symbols would count as recalled.
      detail.Agreeing = AgreeingSymbols(detail.Answer, text, point);
      measured.Models.push_back({.Recalled = detail.Answer == text, .Agreeing = detail.Agreeing});
    }
    if (FHooks.Details)
      FHooks.Details(
          ContinuationDetailJson(FMeasures.Step, SetName(), phrase, text, point, details));
    FMeasured(measured.Symbols);
  }

  const std::string& SetName() const {
    // The entry's TestSet must be set before the run, since the details take the set's name from
    // it.
    return FSettings.TestSets[static_cast<size_t>(FMeasures.TestSet)].Name;
  }

  const TEvaluationSettings& FSettings;
  const TEvaluationHooks& FHooks;
  TTask& FTask;
  // The texts of one test set; a piece's Phrase is an index into them.
  const std::vector<std::string>& FTest;
  const std::vector<const TPhraseWork*> FWork;
  const std::vector<std::unique_ptr<TBaseline>>& FBaselines;
  TStepMeasures& FMeasures;
  const std::function<void(int64_t continued)> FMeasured;
  // Every forecast of the step on the set: what one spreads, the next ones take again.
  TForecastReuse FReuse;
};

// Shards are counted from 1: 1/1, 1/3 and 3/3 pass, 0/3 and 4/3 throw.
void CheckShard(const TShard& shard) {
  if (shard.Count < 1 || shard.Index < 1 || shard.Index > shard.Count)
    throw std::invalid_argument("a shard is the K-th of N with K from 1 to N, not " +
                                std::to_string(shard.Index) + "/" + std::to_string(shard.Count));
}

// Set names are Windows-1251 bytes, whereas the exception's text is put together in UTF-8.
std::string SetNameForMessage(const std::string& name) {
  return "'" + FromCp1251(name).toStdString() + "'";
}

}  // namespace

void CheckBaselineNames(const std::vector<std::string>& names) {
  std::vector<std::string> models;  // the names of the models, as their results name them
  for (const std::string& name : names) {
    const std::unique_ptr<TBaseline> baseline = MakeBaseline(name);
    if (!baseline)
      throw std::invalid_argument("unknown baseline '" + name +
                                  "': the baselines are frequent and ppm:ORDER, ORDER from 0 to " +
                                  std::to_string(TPpmBaseline::kMaxOrder));
    // Compares the names the baselines give themselves, not the names as typed: "ppm:3" and
    // "ppm:03" make the same model, and the second is refused with both spellings in the message.
    const auto before = std::find(models.begin(), models.end(), baseline->Name());
    if (before != models.end()) {
      // Each accepted name adds one model, so a place in Models is also the place of the typed
      // name in Names.
      const std::string& given = names[static_cast<size_t>(before - models.begin())];
      throw std::invalid_argument(
          "the baseline " + baseline->Name() + " is given twice" +
          (given == name ? std::string() : " (as " + given + " and " + name + ")"));
    }
    models.push_back(baseline->Name());
  }
}

void CheckEvaluationSettings(const TEvaluationSettings& settings) {
  if (settings.TestSets.empty()) throw std::invalid_argument("there is no set of test phrases");
  for (size_t s = 0; s < settings.TestSets.size(); ++s) {
    const TTestSet& set = settings.TestSets[s];
    if (set.Phrases.empty())
      throw std::invalid_argument(settings.TestSets.size() == 1
                                      ? std::string("the test file holds no phrase")
                                      : "the test set " + SetNameForMessage(set.Name) +
                                            " holds no phrase");
    // The details tell test sets apart by name, without an index, so two sets of one name could
    // not be separated afterwards.
    for (size_t before = 0; before < s; ++before)
      if (settings.TestSets[before].Name == set.Name)
        throw std::invalid_argument("the test set name " + SetNameForMessage(set.Name) +
                                    " is given twice");
  }
  if (settings.Top < 1) throw std::invalid_argument("top-K needs K of at least 1");
  if (!settings.Split.Half && settings.Split.Symbols < 0)
    throw std::invalid_argument("the split needs a number of symbols of at least 0");
  if (settings.Steps < 1) throw std::invalid_argument("the steps need a number of at least 1");
  if (settings.Steps > 1 && !settings.Sizes.empty())
    throw std::invalid_argument(
        "a learning curve is given by its steps or by its sizes, not by both");
  // With no more steps than phrases, the sizes from CurveSizes start at 1 or more and rise at each
  // step. A single step passes even without training phrases and then has the size 0.
  if (settings.Steps > 1 && static_cast<size_t>(settings.Steps) > settings.Training.size())
    throw std::invalid_argument("a learning curve of " + std::to_string(settings.Steps) +
                                " steps needs at least as many training phrases; there are " +
                                std::to_string(settings.Training.size()));
  for (size_t i = 0; i < settings.Sizes.size(); ++i) {
    const int64_t size = settings.Sizes[i];
    if (size < 1)
      throw std::invalid_argument("a learning curve's size is a number of at least 1 phrase, not " +
                                  std::to_string(size));
    // Sizes must rise strictly because the baselines and the estimate's database grow from step to
    // step and cannot shrink.
    if (i > 0 && size <= settings.Sizes[i - 1])
      throw std::invalid_argument("a learning curve's sizes rise: " + std::to_string(size) +
                                  " comes after " + std::to_string(settings.Sizes[i - 1]));
    if (static_cast<size_t>(size) > settings.Training.size())
      throw std::invalid_argument("a learning curve at " + std::to_string(size) +
                                  " training phrases needs as many; there are " +
                                  std::to_string(settings.Training.size()));
  }
  if (settings.Sample && *settings.Sample < 1)
    throw std::invalid_argument("a sample needs at least 1 position, not " +
                                std::to_string(*settings.Sample));
  if (settings.Seed > kMaxEvaluationSeed)
    throw std::invalid_argument("a seed is a whole number from 0 to " +
                                std::to_string(kMaxEvaluationSeed) + ", not " +
                                std::to_string(settings.Seed));
  CheckBaselineNames(settings.Baselines);
}

std::vector<TGradedPhrase> TrainingPhrases(const TEvaluationSettings& settings) {
  std::vector<TGradedPhrase> training;
  for (const std::string& typed : settings.Training) {
    TGradedPhrase& phrase = training.emplace_back(SplitGrade(typed));
    // The rules get the phrase's number counted from 1: the size is read after the phrase has been
    // added, so the first phrase has number 1.
    phrase.Grade = settings.Rules.GradeOf(phrase.Grade, static_cast<int64_t>(training.size()));
  }
  return training;
}

std::vector<int64_t> CurveSizes(const TEvaluationSettings& settings) {
  if (!settings.Sizes.empty()) return settings.Sizes;
  std::vector<int64_t> sizes;
  const auto training = static_cast<int64_t>(settings.Training.size());
  for (int32_t step = 1; step <= settings.Steps; ++step)
    sizes.push_back(training * step / settings.Steps);
  return sizes;
}

// The plan is made from the lengths in bytes without the grade marks, not from the texts. It
// depends on the settings alone, so shards with equal settings cut their slices from the same
// plan.
TEvaluationPlan EvaluationPlanOf(const TEvaluationSettings& settings) {
  TPlanSettings plan;
  plan.Sizes = CurveSizes(settings);
  for (const TTestSet& set : settings.TestSets) {
    TTestSetLengths& lengths = plan.TestSets.emplace_back();
    lengths.Name = set.Name;
    for (const std::string& typed : set.Phrases)
      lengths.Lengths.push_back(static_cast<int64_t>(SplitGrade(typed).Text.size()));
  }
  plan.Split = settings.Split;
  plan.Sample = settings.Sample;
  plan.Seed = settings.Seed;
  plan.Continuations = settings.Continuations;
  return PlanEvaluation(plan);
}

// Goes step by step and, within a step, set by set. An entry joins StepMeasures when its work
// begins, so during a break the last entry is the one being measured. Exceptions other than
// TInterrupted go on to the caller.
TEvaluationMeasures MeasureEvaluation(const TEvaluationSettings& settings, const TShard& shard,
                                      const TEvaluationHooks& hooks) {
  CheckEvaluationSettings(settings);
  CheckShard(shard);
  const TEvaluationPlan plan = EvaluationPlanOf(settings);
  const std::vector<std::vector<size_t>> sliced = SliceWork(plan, shard);
  TEvaluationInputs inputs(settings);
  const size_t sets = plan.TestSets.size();

  TEvaluationMeasures measures;
  measures.Steps = static_cast<int32_t>(plan.Sizes.size());
  measures.TestSets = plan.TestSets;
  measures.Sampled = plan.Sampled;
  measures.Split = settings.Split;
  measures.Top = settings.Top;
  measures.Models.push_back(kProgramModel);
  for (const std::unique_ptr<TBaseline>& baseline : inputs.Baselines)
    measures.Models.push_back(baseline->Name());
  TTimeLeft clock(PlanFigures(plan, shard));
  // Since when the last entry has been measured, when a break comes.
  TClock::time_point runningSince = TClock::now();
  try {
    for (size_t s = 0; s < plan.Sizes.size(); ++s) {
      const auto count = static_cast<size_t>(plan.Sizes[s]);
      // The step's work on each test set, and its entries: the first begun with the step, each
      // later one as its set begins.
      std::vector<std::vector<const TPhraseWork*>> work(sets);
      std::vector<TStepMeasures> entries(sets);
      for (size_t set = 0; set < sets; ++set) {
        entries[set].Step = static_cast<int32_t>(s + 1);
        entries[set].TestSet = static_cast<int32_t>(set);
        entries[set].TrainingPhrases = static_cast<int64_t>(count);
      }
      // Sorts the shard's pieces by test set and counts what is planned. The pointers go into the
      // plan's work list, which does not change until the function returns.
      for (const size_t piece : sliced[s]) {
        const TPhraseWork& phrase = plan.Work[piece];
        const auto set = static_cast<size_t>(phrase.TestSet);
        work[set].push_back(&phrase);
        entries[set].PlannedPositions += static_cast<int64_t>(phrase.Positions.size());
        if (phrase.Continuation) ++entries[set].PlannedContinuations;
      }
      // The first set's entry goes in before the building starts, so that a break while training
      // or building finds an entry to charge the time to.
      measures.StepMeasures.push_back(std::move(entries[0]));
      runningSince = TClock::now();
      inputs.TrainBaselines(count);
      std::unique_ptr<TTask> own;
      TTask* task = nullptr;
      if (!sliced[s].empty()) {
        const std::span<const TGradedPhrase> training = std::span(inputs.Training).first(count);
        const auto build = [&] {
          std::unique_ptr<TTask> built = NewDatabase(settings, hooks);
          AddPhrases(*built, training);
          return built;
        };
        // The database comes either from the caller's store, which builds it through the callback
        // when it needs to, or from Own, which keeps it until the step ends. Task stays null when
        // the shard has no work in the step; then each set's work is empty too, and no run is made
        // with it.
        task = hooks.StepDatabases ? &hooks.StepDatabases->For(training, build)
                                   : (own = build()).get();
      }
      // Covers the baselines' training as well as the database. Each set's entry of the step gets
      // the same figure, so adding it up over the sets would count one build several times.
      const double built = SecondsSince(runningSince);
      clock.Built(s, built);
      for (size_t set = 0; set < sets; ++set) {
        if (set > 0) measures.StepMeasures.push_back(std::move(entries[set]));
        // This reference lasts until the next set's entry is added; nothing may be appended to
        // StepMeasures while the run writes through it.
        TStepMeasures& entry = measures.StepMeasures.back();
        entry.Cost.BuildSeconds = built;
        runningSince = TClock::now();
        if (!work[set].empty()) {
          TClock::time_point last = runningSince;
          const auto measured = [&](int64_t continued) {
            const TClock::time_point now = TClock::now();
            clock.Measured(s, continued, std::chrono::duration<double>(now - last).count());
            last = now;
            if (!hooks.Progress) return;
            TEvaluationProgress progress;
            progress.Step = entry.Step;
            progress.Steps = measures.Steps;
            progress.TestSet = entry.TestSet;
            progress.TestSets = static_cast<int32_t>(sets);
            // Positions are measured before continuations, so the first continuation in the entry
            // marks the change. With 40 positions and 5 continuations, Done goes from 1 to 40 of
            // 40 and then from 1 to 5 of 5.
            progress.Continuations = !entry.Continuations.empty();
            progress.Done = static_cast<int64_t>(progress.Continuations ? entry.Continuations.size()
                                                                        : entry.Positions.size());
            progress.Total =
                progress.Continuations ? entry.PlannedContinuations : entry.PlannedPositions;
            progress.SecondsLeft = clock.SecondsLeft(s);
            hooks.Progress(progress);
          };
          TSetRun run(settings, hooks, *task, inputs.Tests[set], work[set], inputs.Baselines, entry,
                      measured);
          run.MeasurePositions();
          run.MeasureContinuations();
        }
        entry.Cost.Seconds = SecondsSince(runningSince);
        entry.Cost.PeakMemory = PeakResidentBytes().value_or(0);
        // Set before the hook is called, so that the caller sees the entry as complete. The hook
        // runs after each test set, not once a step, and gets all measures so far.
        entry.Complete = true;
        if (hooks.StepEnded) hooks.StepEnded(measures);
      }
      clock.Ended(s);
    }
  } catch (const TInterrupted&) {
    measures.Interrupted = true;
    // An entry already complete keeps its figures. An unfinished one gets the time since its
    // building or its set began and keeps the positions measured so far; its Complete stays unset,
    // and the hook is told of it once more.
    if (!measures.StepMeasures.empty() && !measures.StepMeasures.back().Complete) {
      TStepMeasures& broken = measures.StepMeasures.back();
      broken.Cost.Seconds = SecondsSince(runningSince);
      broken.Cost.PeakMemory = PeakResidentBytes().value_or(0);
    }
    if (hooks.StepEnded && !measures.StepMeasures.empty()) hooks.StepEnded(measures);
  }
  return measures;
}

// A broken measuring is scored as well, since MeasureEvaluation returns its partial measures
// instead of throwing.
TEvaluationReport Evaluate(const TEvaluationSettings& settings, const TEvaluationHooks& hooks) {
  return ScoreEvaluation(MeasureEvaluation(settings, {}, hooks));
}

namespace {

// Of Pieces (places in Plan.Work) those that Keep keeps, the one of the middle cost (of two, the
// dearer; of equal costs the earlier); none when it keeps none.
template <class TKeep>
const TPhraseWork* MiddleCost(const TEvaluationPlan& plan, const std::vector<size_t>& pieces,
                              TKeep keep) {
  // For costs 5, 1, 3 and 9 the sorted order is 1, 3, 5, 9 and place 4 / 2 = 2 gives the piece of
  // cost 5. The result points into the plan, which must outlive it.
  std::vector<const TPhraseWork*> kept;
  for (const size_t piece : pieces)
    if (keep(plan.Work[piece])) kept.push_back(&plan.Work[piece]);
  if (kept.empty()) return nullptr;
  std::stable_sort(kept.begin(), kept.end(), [](const TPhraseWork* a, const TPhraseWork* b) {
    return a->Cost() < b->Cost();
  });
  return kept[kept.size() / 2];
}

}  // namespace

// Trains on the real phrases but times a few forecasts a step, on pieces of middle cost. One
// database grows through all steps instead of being built anew for each, which is enough because
// each step needs the phrases of the step before and some more.
TEvaluationEstimate EstimateEvaluation(const TEvaluationSettings& settings, const TShard& shard,
                                       const TEvaluationHooks& hooks) {
  const TClock::time_point started = TClock::now();
  CheckEvaluationSettings(settings);
  CheckShard(shard);
  const TEvaluationPlan plan = EvaluationPlanOf(settings);
  const std::vector<std::vector<size_t>> sliced = SliceWork(plan, shard);
  TEvaluationInputs inputs(settings);
  TEvaluationEstimate estimate;
  estimate.Plan = PlanFigures(plan, shard);
  estimate.Threads = WorkersOf(settings);
  // The forecasts timed give no details and end no step; Timing tells their progress.
  TEvaluationHooks quiet;
  quiet.Break = hooks.Break;
  const std::unique_ptr<TTask> task = NewDatabase(settings, hooks);
  double built = 0.0;
  for (size_t s = 0; s < plan.Sizes.size(); ++s) {
    const auto count = static_cast<size_t>(plan.Sizes[s]);
    const TClock::time_point buildStart = TClock::now();
    // Must come before TrainBaselines, which raises Trained to Count: the other way round the span
    // would be empty and the database would stay without phrases.
    AddPhrases(*task, std::span(inputs.Training).subspan(inputs.Trained, count - inputs.Trained));
    inputs.TrainBaselines(count);
    built += SecondsSince(buildStart);
    // Skipped after the building, because later steps need these phrases in the database; the time
    // spent is already in Built.
    if (sliced[s].empty()) continue;
    TStepEstimate& step = estimate.Steps.emplace_back();
    step.Step = static_cast<int32_t>(s + 1);
    step.TrainingPhrases = static_cast<int64_t>(count);
    step.Positions = estimate.Plan.StepPositions[s];
    step.ContinuedSymbols = estimate.Plan.StepContinuedSymbols[s];
    // The sum of the build times so far stands for building this step's database from nothing, as
    // the measuring does when it has no store of databases.
    step.BuildSeconds = built;

    // The positions timed, and the continuation timed on its phrase cut short.
    TPhraseWork positions;
    if (const TPhraseWork* middle = MiddleCost(
            plan, sliced[s], [](const TPhraseWork& work) { return !work.Positions.empty(); })) {
      positions.TestSet = middle->TestSet;
      positions.Phrase = middle->Phrase;
      positions.Positions.assign(
          middle->Positions.begin(),
          middle->Positions.begin() +
              std::min<ptrdiff_t>(kEstimateForecasts, std::ssize(middle->Positions)));
    }
    TPhraseWork continuation;
    std::string shortened;
    if (const TPhraseWork* middle = MiddleCost(
            plan, sliced[s], [](const TPhraseWork& work) { return work.Continuation; })) {
      const std::string& text =
          inputs.Tests[static_cast<size_t>(middle->TestSet)][static_cast<size_t>(middle->Phrase)];
      const int64_t symbols = std::min<int64_t>(kEstimateForecasts, middle->ContinuedSymbols);
      // Keeps the real starting point and cuts the end. If kEstimateForecasts were 5, a text of 40
      // symbols with 20 to continue would become its first 25, and the run would again start at 25
      // - 5 = 20.
      shortened = text.substr(0, text.size() - static_cast<size_t>(middle->ContinuedSymbols) +
                                     static_cast<size_t>(symbols));
      continuation.TestSet = middle->TestSet;
      continuation.Continuation = true;
      continuation.ContinuedSymbols = symbols;
    }
    // A continuation counts as one piece of progress however many symbols it has, since the run
    // reports it once.
    const int64_t total = std::ssize(positions.Positions) + (continuation.Continuation ? 1 : 0);
    TEvaluationProgress progress;
    progress.Step = step.Step;
    progress.Steps = static_cast<int32_t>(plan.Sizes.size());
    progress.TestSets = static_cast<int32_t>(plan.TestSets.size());
    progress.Total = total;
    progress.Estimating = true;
    const auto timing = [&](int64_t continued) {
      ++progress.Done;
      progress.TestSet = continued == 0 ? positions.TestSet : continuation.TestSet;
      if (hooks.Progress) hooks.Progress(progress);
    };
    if (!positions.Positions.empty()) {
      TStepMeasures discarded;
      discarded.TestSet = positions.TestSet;
      TSetRun run(settings, quiet, *task, inputs.Tests[static_cast<size_t>(positions.TestSet)],
                  {&positions}, inputs.Baselines, discarded, timing);
      // The clock starts after the run is set up and covers the baselines' forecasts too.
      // Positions and continuation have a run each, so the second does not profit from forecasts
      // the first has kept.
      const TClock::time_point timeStart = TClock::now();
      run.MeasurePositions();
      step.TimedPositions = static_cast<int32_t>(positions.Positions.size());
      step.SecondsPerPosition = SecondsSince(timeStart) / step.TimedPositions;
    }
    if (continuation.Continuation) {
      TStepMeasures discarded;
      discarded.TestSet = continuation.TestSet;
      const std::vector<std::string> test = {shortened};
      TSetRun run(settings, quiet, *task, test, {&continuation}, inputs.Baselines, discarded,
                  timing);
      const TClock::time_point timeStart = TClock::now();
      run.MeasureContinuations();
      step.TimedSymbols = static_cast<int32_t>(continuation.ContinuedSymbols);
      // Divided by symbols rather than by continuations, so that the figure can be applied to the
      // step's ContinuedSymbols.
      step.SecondsPerSymbol = SecondsSince(timeStart) / step.TimedSymbols;
    }
    estimate.Seconds += step.Seconds();
  }
  // The estimate's own cost from the checks on, with all the building; it is apart from Seconds,
  // which adds up the steps that have work.
  estimate.TookSeconds = SecondsSince(started);
  return estimate;
}
