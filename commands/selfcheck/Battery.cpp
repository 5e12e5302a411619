/*
 * Runs a catalogue of small learning checks and collects a text report. Each entry is dispatched
 * by its type: a single check runs directly, a series is first expanded into checks, and a blank
 * entry becomes an empty line. A check starts from a fresh database, adds its training phrases,
 * forecasts the question and has the ranked symbols judged. The report and the error count live in
 * one run object, so an interrupted run can still hand over the lines finished so far.
 */
#include "commands/selfcheck/Battery.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "commands/selfcheck/Judge.h"
#include "text/Cp1251Literal.h"

namespace {

// _Exit runs no destructors or exit handlers and need not flush streams, so the C streams are
// flushed explicitly first. Being noreturn, it lets TrainingGrade end without a return value.
[[noreturn]] void HaltOnBadTrainingString(THost& host) {
  host.ShowError(QString::fromUtf8(
      "Последним символом обучающей строки должно быть 0 или 1 (main_f, CheckCase)"));
  std::fflush(nullptr);
  std::_Exit(1);
}

// The grade that a training string's last character gives its phrase.
int32_t TrainingGrade(THost& host, const std::string& training) {
  if (!training.empty() && training.back() == '1') return 1;
  if (!training.empty() && training.back() == '0') return 0;
  HaltOnBadTrainingString(host);
}

// One run of the battery: the report so far and the number of failed checks.
class TBatteryRun {
 public:
  TBatteryRun(TCommandContext& context, const TForecastOptions& options)
      : FContext(context), FOptions(options) {}

  void Run(const TCatalogueEntry& entry);
  // The report, with its total line unless the run was interrupted; the run is finished then.
  TBatteryReport TakeReport(bool interrupted);

 private:
  // Trains a fresh database, forecasts and judges; a pass moves the progress position.
  bool CheckCase(const TCheckCase& check);
  // Checks and adds the report line.
  void RunCase(const TCheckCase& check);

  TCommandContext& FContext;
  const TForecastOptions FOptions;
  std::vector<std::string> FReport;
  int32_t FErrorCount = 0;
};

void TBatteryRun::Run(const TCatalogueEntry& entry) {
  std::visit(
      [this](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, TCheckCase>) {
          RunCase(item);
        } else if constexpr (std::is_same_v<T, TSeries>) {
          for (const TCheckCase& check : SeriesChecks(item)) RunCase(check);
        } else {
          FReport.emplace_back();
        }
      },
      entry);
}

// Moves the report out, so it can be called only once, as the last step of a run.
TBatteryReport TBatteryRun::TakeReport(bool interrupted) {
  if (!interrupted) FReport.push_back(Cp1251("Итого, ошибок: ") + std::to_string(FErrorCount));
  return {std::move(FReport), interrupted};
}

bool TBatteryRun::CheckCase(const TCheckCase& check) {
  // The break is tested before the database is replaced. The task reference is taken after the
  // reset, since the reset puts a new task in the slot.
  FContext.CheckBreak();
  FContext.ResetTask();
  TTask& task = FContext.Task();
  for (const std::string& training : check.Training) {
    const int32_t grade = TrainingGrade(FContext.Host(), training);
    // The last character is only the grade and is cut off: "abcdef1" adds the phrase "abcdef" with
    // grade 1.
    task.AddClause(training.substr(0, training.size() - 1), grade, false);
  }
  const std::unique_ptr<TExpectation> forecast = task.CalcExpectations(check.Question, FOptions);
  forecast->SortByWeight();
  std::vector<TRankedSymbol> ranked;
  ranked.reserve(static_cast<size_t>(forecast->ItemCount()));
  for (int32_t i = 0; i < forecast->ItemCount(); ++i) {
    const TExpectationItem* item = forecast->GetItem(i);
    ranked.push_back({item->FLetter->Code(), item->FWeight});
  }
  const bool passed = ForecastPasses(ranked, check.Accepted);
  // RunCase adds this check's line only after the return, so the size still counts the earlier
  // lines, blank ones included: the very first check sets 0.
  if (passed) FContext.SetWaitProgress(static_cast<int32_t>(FReport.size()));
  return passed;
}

void TBatteryRun::RunCase(const TCheckCase& check) {
  // An interruption thrown in here skips both the count and the line, so a broken-off check leaves
  // no trace in the report.
  const bool passed = CheckCase(check);
  if (!passed) ++FErrorCount;
  FReport.push_back(check.Label + kResultSeparator + (passed ? PassedWord() : FailedWord()));
}

}  // namespace

const std::string& PassedWord() {
  static const std::string word = "OK";
  return word;
}

const std::string& FailedWord() {
  static const std::string word = Cp1251("!!ОШИБКА!!");
  return word;
}

// Title "1:1.", training "sabat1" and "scbct1", prefix "sX" and answer "bXt" give three checks.
// The first is labelled "1:1. sabat+ scbct+ sX|b"; the questions are "sX", "sXb" and "sXbX",
// accepting "b", "X" and "t". An empty answer gives no checks.
std::vector<TCheckCase> SeriesChecks(const TSeries& series) {
  std::string labelStart = series.Title;
  if (!labelStart.ends_with('.')) labelStart += '.';
  for (const std::string& training : series.Training) {
    labelStart += ' ';
    // The test for an empty string keeps size() - 1 from wrapping around to a huge count.
    labelStart.append(training, 0, training.empty() ? 0 : training.size() - 1);
    if (training.ends_with('1')) labelStart += '+';
  }
  std::vector<TCheckCase> checks;
  for (size_t k = 0; k < series.Answer.size(); ++k) {
    // Built from the expected answer, not from earlier forecasts, so one failed check does not
    // spoil the questions after it.
    const std::string question = series.Prefix + series.Answer.substr(0, k);
    const std::string accepted(1, series.Answer[k]);
    checks.push_back(
        {labelStart + " " + question + "|" + accepted, series.Training, question, accepted});
  }
  return checks;
}

TBatteryReport RunBattery(TCommandContext& context, const std::vector<TCatalogueEntry>& catalogue,
                          const TForecastOptions& options) {
  TBatteryRun run(context, options);
  try {
    for (const TCatalogueEntry& entry : catalogue) run.Run(entry);
  } catch (const TInterrupted&) {
    // Only the break request is turned into a partial report; other exceptions pass to the caller.
    return run.TakeReport(true);
  }
  return run.TakeReport(false);
}
