#include "cli/Runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/OutputWatch.h"
#include "cli/ProgressLine.h"
#include "cli/SigintBreak.h"
#include "commands/CommandContext.h"
#include "commands/Listings.h"
#include "commands/PhraseCommands.h"
#include "commands/dbfile/DbFile.h"
#include "commands/evaluation/EvaluationOutput.h"
#include "commands/evaluation/EvaluationShard.h"
#include "commands/questionnaire/Questionnaire.h"
#include "commands/results/ForecastJson.h"
#include "commands/selfcheck/SelfCheck.h"
#include "text/Cp1251Literal.h"
#include "text/Encoding.h"
#include "text/TextLines.h"
#include "util/Utf8.h"

TOutputFile::~TOutputFile() {
  close(FDescriptor);
}

void TOutputFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(FDescriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot write " + FName + ": " + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

namespace {

// The file's content in Windows-1251 (ReadInputFile), its failure an input error; a NUL byte
// that ends its text is noted among the warnings, and so is a text read as Windows-1251 that
// looks like UTF-8 (but where Utf8 is expected: a shard's JSON).
std::string ReadInput(const QString& path, TFileEncoding encoding, TInputFiles& inputs,
                      std::vector<std::string>& warnings, bool utf8Expected = false) {
  try {
    std::string content = ReadInputFile(path, encoding, &inputs);
    for (std::string& note : ReadingNotes(
             path, content, encoding == TFileEncoding::Cp1251 && !utf8Expected, "--encoding utf-8"))
      warnings.push_back(std::move(note));
    return content;
  } catch (const TFileError& error) {
    throw TInputError(error.what());
  } catch (const TTextEncodingError& error) {
    throw TInputError(error.what());
  }
}

// The question/answer pairs of the --questions file of continue --pairs.
void ReadPairs(const TCliRequest& request, const std::string& content, TPreparedInputs& inputs) {
  try {
    for (TQuestionPair& pair : QuestionPairsOf(content)) {
      if (request.MaxLengthOfAnswer && pair.Answer.size() <= pair.Question.size())
        throw std::invalid_argument("line " + std::to_string(pair.AnswerLine) +
                                    ": the answer is not longer than its question, so "
                                    "--max-length answer leaves nothing to continue");
      inputs.Questions.push_back(std::move(pair.Question));
      inputs.Answers.push_back(std::move(pair.Answer));
    }
  } catch (const std::invalid_argument& error) {
    throw TInputError(FileNameForMessage(*request.QuestionsFile) + ": " + error.what());
  }
}

// The training and test phrases of evaluate with its options, checked.
TEvaluationSettings EvaluationSettingsOf(const TCliRequest& request, TPreparedInputs& inputs,
                                         TInputFiles& files) {
  TEvaluationSettings settings;
  for (const TCliRequest::TTestFile& test : request.TestFiles)
    settings.TestSets.push_back(
        {test.Name, PhraseLinesOf(ReadInput(test.Path, request.Encoding, files, inputs.Warnings))});
  settings.Split = request.Split;
  settings.Top = request.Top;
  settings.Steps = request.Steps.value_or(1);
  settings.Sizes = request.Sizes;
  settings.Sample = request.Sample;
  settings.Seed = request.Seed.value_or(0);
  settings.Continuations = request.Continuations;
  settings.Baselines = request.Baselines;
  settings.Rules = request.Rules;
  for (const TDataBaseFile& file : inputs.DataBases)
    for (std::string& phrase : PhraseLinesOf(file.Content))
      settings.Training.push_back(std::move(phrase));
  try {
    CheckEvaluationSettings(settings);
  } catch (const std::invalid_argument& error) {
    throw TInputError(error.what());
  }
  return settings;
}

// The measures of the whole evaluation that the --merge files are the shards of.
TEvaluationMeasures MergedShards(const TCliRequest& request, TInputFiles& files,
                                 std::vector<std::string>& warnings) {
  std::vector<TShardText> shards;
  for (const QString& path : request.MergeFiles)
    shards.push_back(
        {FileNameForMessage(path), ReadInput(path, TFileEncoding::Cp1251, files, warnings, true)});
  try {
    return MergeShards(shards);
  } catch (const TShardError& error) {
    throw TInputError(error.what());
  }
}

// The file at Path that the command writes, open for writing: created when it does not exist,
// and emptied only once it is known to be none of the inputs, which it would overwrite (the same
// file after links are followed, whatever its name), and no read-only file, which stays as it is
// whoever runs the program (as a save leaves it).
std::unique_ptr<TOutputFile> CreatedOutputFile(const QString& path, const TInputFiles& inputs) {
  const std::string name = FileNameForMessage(path);
  const auto refuse = [&](const std::string& why) {
    throw TInputError("cannot write " + name + ": " + why);
  };
  const std::string native = NativeFileName(path);
  struct stat existing {};
  if (stat(native.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      (existing.st_mode & S_IWUSR) == 0)
    refuse("it is read-only (its owner may not write it)");
  const int descriptor = open(native.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) refuse(std::strerror(errno));
  auto file = std::make_unique<TOutputFile>(descriptor, name);
  struct stat status {};
  if (fstat(descriptor, &status) != 0) refuse(std::strerror(errno));
  if (const std::optional<QString> input = inputs.InputAt(status)) {
    const std::string inputName =
        *input == kStandardInput ? "standard input" : "the input " + FileNameForMessage(*input);
    refuse("it is the same file as " + inputName + ", which writing would overwrite");
  }
  if (S_ISREG(status.st_mode) && ftruncate(descriptor, 0) != 0) refuse(std::strerror(errno));
  return file;
}

std::string QuestionOfText(const std::string& utf8Text) {
  const std::optional<std::string> bytes = ToCp1251(QString::fromUtf8(utf8Text));
  if (!bytes)
    throw TInputError("TEXT \"" + QuotedForMessage(utf8Text) +
                      "\" holds a character that Windows-1251 cannot hold");
  return *bytes;
}

// Adds the database files to the context's database the way the window's load with the append
// option and without echo does; none of their log lines is printed. A break ends the loading.
void LoadDataBases(TCommandContext& context, TConsoleHost& host,
                   const std::vector<TDataBaseFile>& files) {
  host.SetLogPrinted(false);
  for (const TDataBaseFile& file : files) {
    if (context.BreakRequest().IsRaised()) break;
    LoadDataBaseText(context, file.Path, file.Content, {.Append = true, .Echo = false});
  }
  host.SetLogPrinted(true);
}

void Forecast(TCommandContext& context, TConsoleHost& host, const std::string& question,
              bool json) {
  if (!json) {
    ShowForecast(context, question);
    return;
  }
  host.WriteOutputLine(ForecastJsonOf(context.Task(), question, context.ForecastOptions()));
}

// Runs Ask on every question in order, with its place among them, until the break request stops
// one or the output fails.
template <class Ask>
void AskEvery(TCommandContext& context, const TConsoleHost& host,
              const std::vector<std::string>& questions, Ask ask) {
  for (size_t i = 0; i < questions.size(); ++i) {
    if (context.BreakRequest().IsRaised() || host.OutputError()) return;
    ask(questions[i], i);
  }
}

// Continues Question; with Expected (a pair's answer), judges the continued text too.
void Continue(TCommandContext& context, TConsoleHost& host, const std::string& question, bool json,
              const std::optional<std::string>& expected) {
  if (!json) {
    std::string answer;
    ShowContinuation(context, question, answer);
    if (expected && !context.BreakRequest().IsRaised())
      context.Log(Cp1251("Ответ") + VerdictText(answer == *expected, *expected));
    return;
  }
  host.WriteOutputLine(ContinuationJsonOf(context.Task(), question, host.AnswerParameters().Limits,
                                          context.ForecastOptions(), expected));
}

// The continuations of continue: of the questions, or of the pairs' questions up to their
// answers' length with --max-length answer.
void ContinueEvery(const TCliRequest& request, const TPreparedInputs& inputs,
                   TCommandContext& context, TConsoleHost& host) {
  const TAnswerParameters parameters = host.AnswerParameters();
  AskEvery(context, host, inputs.Questions, [&](const std::string& question, size_t i) {
    std::optional<std::string> expected;
    if (request.Pairs) expected = inputs.Answers[i];
    TAnswerParameters asked = parameters;
    if (request.MaxLengthOfAnswer) asked.Limits.MaxLength = MaxLengthToAnswer(question, *expected);
    host.SetAnswerParameters(asked);
    Continue(context, host, question, request.Output == TOutputForm::Json, expected);
  });
}

// The questionnaire run; with --json or --csv its results instead of the log, printed as they
// come: each question's object or rows as it is answered, the table's at the end.
bool Anketa(const TCliRequest& request, const TPreparedInputs& inputs, TCommandContext& context,
            TConsoleHost& host) {
  TAnketaOptions options{.MaxLengthOfAnswer = request.MaxLengthOfAnswer};
  size_t answered = 0;
  if (request.Output == TOutputForm::Json)
    options.Answered = [&host](const TAnketaAnswer& answer) {
      host.WriteOutputLine(AnketaAnswerJson(answer));
    };
  if (request.Output == TOutputForm::Csv) {
    host.WriteOutputLine(AnketaCsvHeader());
    options.Answered = [&host, &answered](const TAnketaAnswer& answer) {
      for (const std::string& row : AnketaAnswerCsvRows(answer, ++answered))
        host.WriteOutputLine(row);
    };
  }
  if (request.Output != TOutputForm::Log) host.SetLogPrinted(false);
  const TAnketaResults results = RunAnketaText(context, request.AnketaFile, inputs.Anketa, options);
  host.SetLogPrinted(true);
  const std::vector<std::string> rest =
      request.Output == TOutputForm::Json  ? AnketaTableJsonLines(results)
      : request.Output == TOutputForm::Csv ? AnketaTableCsvRows(results)
                                           : std::vector<std::string>();
  for (const std::string& line : rest) host.WriteOutputLine(line);
  return results.TableWritten;
}

// The report's form that the request asks for, printed through the host: the table as log lines,
// the others as lines of output.
TEvaluationPrinter EvaluationPrinterOf(const TCliRequest& request, TCommandContext& context,
                                       TConsoleHost& host) {
  const auto logLine = [&context](const std::string& line) { context.Log(line); };
  const auto outputLine = [&host](const std::string& line) { host.WriteOutputLine(line); };
  switch (request.Output) {
    case TOutputForm::Json:
      return {TEvaluationPrinter::TForm::Json, outputLine};
    case TOutputForm::Csv:
      return {TEvaluationPrinter::TForm::Csv, outputLine};
    case TOutputForm::Log:
      break;
  }
  return {TEvaluationPrinter::TForm::Table, logLine};
}

// Prints Report whole, in the form that the request asks for.
void PrintEvaluationReport(const TCliRequest& request, const TEvaluationReport& report,
                           TCommandContext& context, TConsoleHost& host) {
  switch (request.Output) {
    case TOutputForm::Log:
      for (const std::string& line : EvaluationTableLines(report)) context.Log(line);
      break;
    case TOutputForm::Json:
      for (const std::string& line : EvaluationJsonLines(report)) host.WriteOutputLine(line);
      break;
    case TOutputForm::Csv:
      for (const std::string& row : EvaluationCsvRows(report)) host.WriteOutputLine(row);
      break;
  }
}

// The names of the evaluation's test sets in UTF-8.
std::vector<std::string> TestSetNames(const TEvaluationSettings& settings) {
  std::vector<std::string> names;
  for (const TTestSet& set : settings.TestSets) names.push_back(FromCp1251(set.Name).toStdString());
  return names;
}

// evaluate --estimate: the plan and the estimate of --shard's slice (else the whole), with the
// forecasts it times as progress on a terminal's standard error.
void PrintEstimate(const TCliRequest& request, const TEvaluationSettings& settings,
                   TCommandContext& context, TConsoleHost& host) {
  TEvaluationHooks hooks;
  hooks.Break = &context.BreakRequest();
  TEvaluationEstimate estimate;
  {
    TProgressLine progress(stderr, TestSetNames(settings));
    hooks.Progress = [&progress](const TEvaluationProgress& step) { progress.Show(step); };
    estimate = EstimateEvaluation(settings, request.Shard.value_or(TShard{}), hooks);
  }
  if (request.Output == TOutputForm::Json)
    host.WriteOutputLine(EvaluationEstimateJson(estimate));
  else
    for (const std::string& line : EvaluationEstimateLines(estimate)) host.WriteOutputLine(line);
}

// The evaluation (of --shard's slice, else whole) with its plan and progress on a terminal's
// standard error and its details in their file; prints the report in the form asked for, each
// step's part on a test set as it ends, or the shard at its end; a merge's report at once.
void Evaluation(const TCliRequest& request, TPreparedInputs& inputs, TCommandContext& context,
                TConsoleHost& host) {
  if (inputs.Merged) {
    PrintEvaluationReport(request, ScoreEvaluation(*inputs.Merged), context, host);
    return;
  }
  // The evaluation's databases take the threads the command was given (none: the default count,
  // which leaves CPUs to other work as a forecast's does), and forecast as the command's own.
  inputs.Evaluation->Forecast = context.ForecastOptions();
  if (request.Estimate) {
    PrintEstimate(request, *inputs.Evaluation, context, host);
    return;
  }
  const TShard shard = request.Shard.value_or(TShard{});
  TEvaluationPrinter printer = EvaluationPrinterOf(request, context, host);
  TEvaluationHooks hooks;
  hooks.Break = &context.BreakRequest();
  TEvaluationMeasures measures;
  {
    TProgressLine progress(stderr, TestSetNames(*inputs.Evaluation));
    if (progress.OnTerminal())
      for (const std::string& line :
           EvaluationPlanLines(PlanFigures(EvaluationPlanOf(*inputs.Evaluation), shard)))
        progress.Say("evaluate: " + line);
    hooks.Progress = [&progress](const TEvaluationProgress& step) { progress.Show(step); };
    // A shard is one object for its merge, printed at its end.
    if (!request.Shard)
      hooks.StepEnded = [&](const TEvaluationMeasures& soFar) {
        progress.Clear();
        printer.StepEnded(ScoreEvaluation(soFar));
        host.Finish();  // the table's last line too, which the log holds back
      };
    if (TOutputFile* details = inputs.Details.get())
      hooks.Details = [details](const std::string& line) { details->Write(line + "\n"); };
    measures = MeasureEvaluation(*inputs.Evaluation, shard, hooks);
  }
  if (request.Shard)
    host.WriteOutputLine(ShardJson(*inputs.Evaluation, *request.Shard, measures));
  else
    printer.Ended(ScoreEvaluation(measures));
}

// False when the command ended early on an error that it reported itself.
bool RunCommand(const TCliRequest& request, TPreparedInputs& inputs, TCommandContext& context,
                TConsoleHost& host) {
  switch (request.Command) {
    case TCliCommand::SelfCheck:
      SelfCheckCommand(context, request.Summary ? TReportForm::Summary : TReportForm::Detailed);
      break;
    case TCliCommand::Forecast:
      LoadDataBases(context, host, inputs.DataBases);
      AskEvery(context, host, inputs.Questions, [&](const std::string& question, size_t) {
        Forecast(context, host, question, request.Output == TOutputForm::Json);
      });
      break;
    case TCliCommand::Explain:
      LoadDataBases(context, host, inputs.DataBases);
      // The console shows an explanation as its JSON line, and that line alone.
      host.SetLogPrinted(false);
      AskEvery(context, host, inputs.Questions, [&](const std::string& question, size_t) {
        ExplainForecastCommand(context, question);
      });
      host.SetLogPrinted(true);
      break;
    case TCliCommand::Continue:
      LoadDataBases(context, host, inputs.DataBases);
      ContinueEvery(request, inputs, context, host);
      break;
    case TCliCommand::Anketa:
      LoadDataBases(context, host, inputs.DataBases);
      if (context.BreakRequest().IsRaised()) break;
      return Anketa(request, inputs, context, host);
    case TCliCommand::Evaluate:
      Evaluation(request, inputs, context, host);
      break;
    case TCliCommand::Help:
      break;
  }
  return true;
}

}  // namespace

TPreparedInputs PrepareInputs(const TCliRequest& request) {
  TPreparedInputs inputs;
  TInputFiles files;
  for (const QString& path : request.DataBaseFiles)
    inputs.DataBases.push_back({path, ReadInput(path, request.Encoding, files, inputs.Warnings)});
  if (request.QuestionsFile) {
    const std::string content =
        ReadInput(*request.QuestionsFile, request.Encoding, files, inputs.Warnings);
    if (request.Pairs)
      ReadPairs(request, content, inputs);
    else
      inputs.Questions = SplitTextLines(content);
  }
  for (const std::string& text : request.Texts) inputs.Questions.push_back(QuestionOfText(text));
  if (request.Command == TCliCommand::Anketa)
    inputs.Anketa = ReadInput(request.AnketaFile, request.Encoding, files, inputs.Warnings);
  if (request.Command == TCliCommand::Evaluate && request.Merge) {
    inputs.Merged = MergedShards(request, files, inputs.Warnings);
  } else if (request.Command == TCliCommand::Evaluate) {
    inputs.Evaluation = EvaluationSettingsOf(request, inputs, files);
    if (request.DetailsFile) inputs.Details = CreatedOutputFile(*request.DetailsFile, files);
  }
  return inputs;
}

TRunOutcome RunRequest(const TCliRequest& request, TPreparedInputs& inputs,
                       std::optional<unsigned> threads, TConsoleHost& host) {
  host.SetAnswerParameters(
      {.IncludeInDataBase = false, .Limits = request.Limits, .Summation = request.Summation});
  TCommandContext context(host, threads);
  context.SetRulePattern(request.Rules);
  // The request goes with the context: the host forgets it at the end.
  struct TBreakRequestOfHost {
    TConsoleHost& Host;
    ~TBreakRequestOfHost() { Host.SetBreakRequest(nullptr); }
  } const breakRequestOfHost{host};
  host.SetBreakRequest(&context.BreakRequest());
  const TSigintBreak sigint(context.BreakRequest());
  // A reader that leaves breaks the command off at once, not only at its next printed line.
  const TOutputWatch outputWatch(host.OutputDescriptor(),
                                 [&host](int error) { host.NoteOutputFailed(error); });
  bool completed = true;
  try {
    completed = RunCommand(request, inputs, context, host);
  } catch (const TInterrupted&) {
    // A JSON line is printed only for a question answered whole.
  }
  if (context.BreakRequest().IsRaised()) return TRunOutcome::Interrupted;
  return completed ? TRunOutcome::Done : TRunOutcome::Failed;
}
