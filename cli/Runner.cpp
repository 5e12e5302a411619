#include "cli/Runner.h"

#include <algorithm>
#include <limits>

#include "commands/CommandContext.h"
#include "text/Cp1251Literal.h"
#include "commands/dbfile/DbFile.h"
#include "text/Encoding.h"
#include "commands/evaluation/EvaluationOutput.h"
#include "commands/evaluation/EvaluationShard.h"
#include "commands/results/ForecastJson.h"
#include "commands/Listings.h"
#include "commands/PhraseCommands.h"
#include "cli/ProgressLine.h"
#include "commands/questionnaire/Questionnaire.h"
#include "commands/selfcheck/SelfCheck.h"
#include "cli/SigintBreak.h"
#include "text/TextLines.h"
#include "util/Utf8.h"

namespace {

// The file's content in Windows-1251 (ReadInputFile), its failure an input error.
std::string ReadInput(const QString& path, TFileEncoding encoding, TReadOnceFiles& readOnce) {
  try {
    return ReadInputFile(path, encoding, &readOnce);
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
TEvaluationSettings EvaluationSettingsOf(const TCliRequest& request, const TPreparedInputs& inputs,
                                         const std::string& testContent) {
  TEvaluationSettings settings;
  settings.Test = PhraseLinesOf(testContent);
  settings.Split = request.Split;
  settings.Top = request.Top;
  settings.Steps = request.Steps;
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
TEvaluationMeasures MergedShards(const TCliRequest& request, TReadOnceFiles& readOnce) {
  std::vector<TShardText> shards;
  for (const QString& path : request.MergeFiles)
    shards.push_back({FileNameForMessage(path), ReadInput(path, TFileEncoding::Cp1251, readOnce)});
  try {
    return MergeShards(shards);
  } catch (const TShardError& error) {
    throw TInputError(error.what());
  }
}

std::unique_ptr<QFile> CreatedDetailsFile(const QString& path) {
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw TInputError("cannot write " + FileNameForMessage(path) + ": " +
                      file->errorString().toStdString());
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
  host.WriteOutputLine(ForecastJsonOf(context.Task(), question));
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
  host.WriteOutputLine(
      ContinuationJsonOf(context.Task(), question, host.AnswerParameters().Limits, expected));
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
    if (request.MaxLengthOfAnswer)
      asked.Limits.MaxLength = static_cast<int32_t>(std::min<size_t>(
          expected->size() - question.size(), std::numeric_limits<int32_t>::max()));
    host.SetAnswerParameters(asked);
    Continue(context, host, question, request.Output == TOutputForm::Json, expected);
  });
}

// The questionnaire run; with --json or --csv its results instead of the log.
bool Anketa(const TCliRequest& request, const TPreparedInputs& inputs, TCommandContext& context,
            TConsoleHost& host) {
  if (request.Output != TOutputForm::Log) host.SetLogPrinted(false);
  const TAnketaResults results = RunAnketaText(context, request.AnketaFile, inputs.Anketa,
                                               {.MaxLengthOfAnswer = request.MaxLengthOfAnswer});
  host.SetLogPrinted(true);
  if (request.Output == TOutputForm::Json)
    for (const std::string& line : AnketaJsonLines(results)) host.WriteOutputLine(line);
  if (request.Output == TOutputForm::Csv)
    for (const std::string& row : AnketaCsvRows(results)) host.WriteOutputLine(row);
  return results.TableWritten;
}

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

// The evaluation (of --shard's slice, else whole) with its progress on a terminal's standard
// error and its details in their file; prints the report in the form asked for, or the shard.
void Evaluation(const TCliRequest& request, TPreparedInputs& inputs, TCommandContext& context,
                TConsoleHost& host) {
  if (inputs.Merged) {
    PrintEvaluationReport(request, ScoreEvaluation(*inputs.Merged), context, host);
    return;
  }
  TEvaluationHooks hooks;
  hooks.Break = &context.BreakRequest();
  TEvaluationMeasures measures;
  {
    TProgressLine progress(stderr);
    hooks.Progress = [&progress](const TEvaluationProgress& step) { progress.Show(step); };
    if (QFile* details = inputs.Details.get())
      hooks.Details = [details](const std::string& line) {
        const QByteArray bytes = QByteArray::fromStdString(line + "\n");
        if (details->write(bytes) != bytes.size() || !details->flush())
          throw std::runtime_error("cannot write " + FileNameForMessage(details->fileName()) +
                                   ": " + details->errorString().toStdString());
      };
    // The evaluation's databases use the threads and forecast as the command's own.
    inputs.Evaluation->Threads = context.Task().WorkerLimit();
    inputs.Evaluation->Forecast = context.Task().ForecastOptions();
    measures = MeasureEvaluation(*inputs.Evaluation, request.Shard.value_or(TShard{}), hooks);
  }
  if (request.Shard)
    host.WriteOutputLine(ShardJson(*inputs.Evaluation, *request.Shard, measures));
  else
    PrintEvaluationReport(request, ScoreEvaluation(measures), context, host);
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
  TReadOnceFiles readOnce;
  for (const QString& path : request.DataBaseFiles)
    inputs.DataBases.push_back({path, ReadInput(path, request.Encoding, readOnce)});
  if (request.QuestionsFile) {
    const std::string content = ReadInput(*request.QuestionsFile, request.Encoding, readOnce);
    if (request.Pairs)
      ReadPairs(request, content, inputs);
    else
      inputs.Questions = SplitTextLines(content);
  }
  for (const std::string& text : request.Texts) inputs.Questions.push_back(QuestionOfText(text));
  if (request.Command == TCliCommand::Anketa)
    inputs.Anketa = ReadInput(request.AnketaFile, request.Encoding, readOnce);
  if (request.Command == TCliCommand::Evaluate && request.Merge) {
    inputs.Merged = MergedShards(request, readOnce);
  } else if (request.Command == TCliCommand::Evaluate) {
    inputs.Evaluation = EvaluationSettingsOf(
        request, inputs, ReadInput(request.TestFile, request.Encoding, readOnce));
    if (request.DetailsFile) inputs.Details = CreatedDetailsFile(*request.DetailsFile);
  }
  return inputs;
}

TRunOutcome RunRequest(const TCliRequest& request, TPreparedInputs& inputs,
                       std::optional<unsigned> threads, TConsoleHost& host) {
  host.SetAnswerParameters(
      {.IncludeInDataBase = false, .Limits = request.Limits, .Summation = request.Summation});
  TCommandContext context(host, threads);
  context.SetRulePattern(request.Rules);
  // The JSON lines and the evaluation forecast in it too, outside the commands.
  context.TakeAnswerSummation();
  // The request goes with the context: the host forgets it at the end.
  struct TBreakOnOutputFailure {
    TConsoleHost& Host;
    ~TBreakOnOutputFailure() { Host.BreakOnOutputFailure(nullptr); }
  } const breakOnOutputFailure{host};
  host.BreakOnOutputFailure(&context.BreakRequest());
  const TSigintBreak sigint(context.BreakRequest());
  bool completed = true;
  try {
    completed = RunCommand(request, inputs, context, host);
  } catch (const TInterrupted&) {
    // A JSON line is printed only for a question answered whole.
  }
  if (context.BreakRequest().IsRaised()) return TRunOutcome::Interrupted;
  return completed ? TRunOutcome::Done : TRunOutcome::Failed;
}
