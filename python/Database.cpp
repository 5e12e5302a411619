/*
 * Carries out the Python module's calls on one command context and hands the results back as text
 * lines or exceptions. Forecast, Continue, Explain and RunQuestionnaire first leave their limits
 * and summation order with the host, and only then run on the context. What the host gathers
 * (messages, an explanation) stays there until taken, so Save, Explain and RunQuestionnaire empty
 * it before they start. Evaluate and Estimate work from a copy of the phrases' lines as the
 * training set. Notes on input files pile up in FWarnings until TakeWarnings empties it.
 */
#include "python/Database.h"

#include <stdexcept>
#include <utility>

#include "commands/Listings.h"
#include "commands/PhraseCommands.h"
#include "commands/dbfile/DbFile.h"
#include "commands/evaluation/EvaluationOutput.h"
#include "commands/evaluation/EvaluationShard.h"
#include "commands/questionnaire/AnketaResults.h"
#include "commands/results/ForecastJson.h"

namespace {

// Has the context grade the phrases it adds by a pattern while it lives, as their lines say after.
class TRulePatternScope {
 public:
  TRulePatternScope(TCommandContext& context, const TRulePattern& pattern) : FContext(context) {
    FContext.SetRulePattern(pattern);
  }
  // Puts back the default pattern, not the one set before, also when an exception ends the scope.
  // Scopes therefore cannot be nested: the end of the inner one would drop the outer one's
  // pattern.
  ~TRulePatternScope() { FContext.SetRulePattern({}); }
  TRulePatternScope(const TRulePatternScope&) = delete;
  TRulePatternScope& operator=(const TRulePatternScope&) = delete;

 private:
  TCommandContext& FContext;
};

}  // namespace

// The members are built in the order the class declares them: the context takes the host, and the
// step databases get a quarter of the memory budget read from the context.
TModuleDatabase::TModuleDatabase(std::optional<unsigned> threads)
    : FContext(FHost, threads), FStepDatabases(FContext.Task().MemoryBudget() / 4) {
  FHost.SetBreakRequest(&FContext.BreakRequest());
}

void CheckPhraseLine(const std::string& phrase) {
  // The length 3 keeps the NUL in the set; built from the bare literal, the string would end
  // before it and a NUL in Phrase would go unseen.
  if (phrase.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    throw std::invalid_argument(
        "a phrase is one line of the database file: it cannot hold a line break or a NUL");
}

void TModuleDatabase::Add(const std::string& phrase) {
  CheckPhraseLine(phrase);
  AddPhrase(FContext, phrase, false);
}

std::vector<std::string> TModuleDatabase::TakeWarnings() {
  return std::exchange(FWarnings, {});
}

std::vector<std::string> ReadingNotes(const QString& path, std::string_view text,
                                      TFileEncoding encoding) {
  return ReadingNotes(path, text, encoding == TFileEncoding::Cp1251, "encoding='utf-8'");
}

void TModuleDatabase::NoteReading(const QString& path, std::string_view text,
                                  TFileEncoding encoding) {
  for (std::string& note : ReadingNotes(path, text, encoding)) FWarnings.push_back(std::move(note));
}

void TModuleDatabase::Load(const QString& path, bool append, TFileEncoding encoding,
                           const TRulePattern& rules) {
  const std::string content = ReadInputFile(path, encoding);
  NoteReading(path, content, encoding);
  // Set only once the file has been read, and held just for the loading, so that phrases added
  // later by Add are not graded by Rules.
  const TRulePatternScope graded(FContext, rules);
  LoadDataBaseText(FContext, path, content, {.Append = append, .Echo = false});
}

void TModuleDatabase::Save(const QString& path) {
  // Drops messages of earlier calls, so that one found after SaveCommand comes from this save and
  // means that it failed.
  FHost.TakeMessages();
  FHost.AnswerSaveDialog(path);
  SaveCommand(FContext);
  const std::vector<QString> messages = FHost.TakeMessages();
  if (!messages.empty()) throw TFileError(messages.front().toStdString());
}

void TModuleDatabase::Clear() {
  ClearTaskCommand(FContext);
}

std::vector<std::string> TModuleDatabase::Phrases() const {
  std::vector<std::string> phrases;
  const TTask& task = FContext.Task();
  for (int32_t i = 0; i < task.ClauseCount(); ++i)
    phrases.push_back(PhraseLineOf(*task.GetClause(i)));
  return phrases;
}

std::vector<TModuleDatabase::TLetterCount> TModuleDatabase::Alphabet() const {
  std::vector<TLetterCount> letters;
  const TTask& task = FContext.Task();
  for (int32_t i = 0; i < task.LetterCount(); ++i)
    letters.push_back({task.GetLetter(i)->Code(), task.GetLetter(i)->EntryCount()});
  return letters;
}

std::string TModuleDatabase::Forecast(const std::string& question, TSummation summation) {
  FHost.SetAnswerParameters({.Limits = {}, .Summation = summation});
  return ForecastJsonOf(FContext.Task(), question, FContext.ForecastOptions());
}

std::string TModuleDatabase::Continue(const std::string& question,
                                      const TContinuationLimits& limits, TSummation summation) {
  FHost.SetAnswerParameters({.Limits = limits, .Summation = summation});
  return ContinuationJsonOf(FContext.Task(), question, limits, FContext.ForecastOptions());
}

std::string TModuleDatabase::Explain(const std::string& question, TSummation summation) {
  FHost.SetAnswerParameters({.Limits = {}, .Summation = summation});
  // An explanation left by an earlier call must not pass for this one's; with none made, the
  // result is an empty string.
  FHost.TakeExplanationJson();
  ExplainForecastCommand(FContext, question);
  return FHost.TakeExplanationJson().value_or(std::string());
}

TModuleDatabase::TEvaluationLines TModuleDatabase::Evaluate(TEvaluationSettings settings,
                                                            bool details,
                                                            const std::optional<TShard>& shard) {
  // Replaces whatever training set and thread count the caller put into its settings, which are a
  // copy.
  settings.Training = Phrases();
  settings.Forecast.Threads = FContext.ForecastOptions().Threads;
  TEvaluationLines lines;
  TEvaluationHooks hooks;
  hooks.Break = &FContext.BreakRequest();
  hooks.StepDatabases = &FStepDatabases;
  // The hook writes into the local lines by reference, so it must not be called after this method
  // returns.
  if (details) hooks.Details = [&lines](const std::string& line) { lines.Details.push_back(line); };
  const TEvaluationMeasures measures = MeasureEvaluation(settings, shard.value_or(TShard{}), hooks);
  if (shard)
    lines.Shard = ShardJson(settings, *shard, measures);
  else
    lines.Steps = EvaluationJsonLines(ScoreEvaluation(measures));
  return lines;
}

std::string TModuleDatabase::Estimate(TEvaluationSettings settings,
                                      const std::optional<TShard>& shard) {
  settings.Training = Phrases();
  settings.Forecast.Threads = FContext.ForecastOptions().Threads;
  TEvaluationHooks hooks;
  hooks.Break = &FContext.BreakRequest();
  return EvaluationEstimateJson(EstimateEvaluation(settings, shard.value_or(TShard{}), hooks));
}

TModuleDatabase::TQuestionnaireLines TModuleDatabase::RunQuestionnaire(
    const QString& path, std::optional<std::string> content, TFileEncoding encoding,
    const TContinuationLimits& limits, TSummation summation, const TRulePattern& rules,
    const TAnketaOptions& options) {
  const std::string text =
      content ? InputFileText(path, std::move(*content), encoding) : ReadInputFile(path, encoding);
  NoteReading(path, text, encoding);
  FHost.SetAnswerParameters({.IncludeInDataBase = false, .Limits = limits, .Summation = summation});
  FHost.TakeMessages();
  const TRulePatternScope graded(FContext, rules);
  const TAnketaResults results = RunAnketaText(FContext, path, text, options);
  // The failure travels beside the lines instead of being thrown, so that what the run gave before
  // it is not lost.
  return {AnketaJsonLines(results), results.Failure};
}
