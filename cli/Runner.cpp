#include "Runner.h"

#include "CommandContext.h"
#include "DbFile.h"
#include "Encoding.h"
#include "ForecastJson.h"
#include "Listings.h"
#include "PhraseCommands.h"
#include "Questionnaire.h"
#include "SelfCheck.h"
#include "SigintBreak.h"
#include "TextLines.h"
#include "Utf8.h"

namespace {

std::string ReadInputFile(const QString& path) {
  try {
    return path == kStandardInput ? ReadStandardInput() : ReadWholeFile(path);
  } catch (const TFileError& error) {
    throw TInputError("cannot read " + QuotedForMessage(NativeFileName(path)) + ": " +
                      error.what());
  }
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
  const std::unique_ptr<TExpectation> expectation = context.Task().CalcExpectations(question);
  expectation->SortByWeight();
  host.WriteOutputLine(ForecastJsonLine(question, *expectation));
}

void Continue(TCommandContext& context, TConsoleHost& host, const std::string& question,
              bool json) {
  if (!json) {
    std::string answer;
    ShowContinuation(context, question, answer);
    return;
  }
  TContinuation continuation(context.Task(), question, host.AnswerParameters().Limits);
  continuation.Run();
  host.WriteOutputLine(ContinuationJsonLine(question, continuation));
}

// Runs Ask on every question in order, until the break request stops one or the output fails.
template <class Ask>
void AskEvery(TCommandContext& context, const TConsoleHost& host,
              const std::vector<std::string>& questions, Ask ask) {
  for (const std::string& question : questions) {
    if (context.BreakRequest().IsRaised() || host.OutputError()) return;
    ask(question);
  }
}

// False when the command ended early on an error that it reported itself.
bool RunCommand(const TCliRequest& request, const TPreparedInputs& inputs, TCommandContext& context,
                TConsoleHost& host) {
  switch (request.Command) {
    case TCliCommand::SelfCheck:
      SelfCheckCommand(context, request.Summary ? TReportForm::Summary : TReportForm::Detailed);
      break;
    case TCliCommand::Forecast:
      LoadDataBases(context, host, inputs.DataBases);
      AskEvery(context, host, inputs.Questions, [&](const std::string& question) {
        Forecast(context, host, question, request.Json);
      });
      break;
    case TCliCommand::Explain:
      LoadDataBases(context, host, inputs.DataBases);
      // The console shows an explanation as its JSON line, and that line alone.
      host.SetLogPrinted(false);
      AskEvery(context, host, inputs.Questions,
               [&](const std::string& question) { ExplainForecastCommand(context, question); });
      host.SetLogPrinted(true);
      break;
    case TCliCommand::Continue:
      LoadDataBases(context, host, inputs.DataBases);
      AskEvery(context, host, inputs.Questions, [&](const std::string& question) {
        Continue(context, host, question, request.Json);
      });
      break;
    case TCliCommand::Anketa:
      LoadDataBases(context, host, inputs.DataBases);
      if (context.BreakRequest().IsRaised()) break;
      return RunAnketaText(context, request.AnketaFile, inputs.Anketa);
    case TCliCommand::Help:
      break;
  }
  return true;
}

}  // namespace

TPreparedInputs PrepareInputs(const TCliRequest& request) {
  TPreparedInputs inputs;
  for (const QString& path : request.DataBaseFiles)
    inputs.DataBases.push_back({path, ReadInputFile(path)});
  if (request.QuestionsFile)
    inputs.Questions = SplitTextLines(ReadInputFile(*request.QuestionsFile));
  for (const std::string& text : request.Texts) inputs.Questions.push_back(QuestionOfText(text));
  if (request.Command == TCliCommand::Anketa) inputs.Anketa = ReadInputFile(request.AnketaFile);
  return inputs;
}

TRunOutcome RunRequest(const TCliRequest& request, const TPreparedInputs& inputs,
                       TConsoleHost& host) {
  host.SetAnswerParameters({.IncludeInDataBase = false, .Limits = request.Limits});
  TCommandContext context(host);
  context.Task().SetForecastOptions({.Summation = request.Summation});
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
