#include "Runner.h"

#include "CommandContext.h"
#include "DbFile.h"
#include "Encoding.h"
#include "ForecastJson.h"
#include "Listings.h"
#include "Questionnaire.h"
#include "SelfCheck.h"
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
// option and without echo does; none of their log lines is printed.
void LoadDataBases(TCommandContext& context, TConsoleHost& host,
                   const std::vector<TDataBaseFile>& files) {
  host.SetLogPrinted(false);
  for (const TDataBaseFile& file : files)
    LoadDataBaseText(context, file.Path, file.Content, {.Append = true, .Echo = false});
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

bool RunRequest(const TCliRequest& request, const TPreparedInputs& inputs, TConsoleHost& host) {
  TCommandContext context(host);
  switch (request.Command) {
    case TCliCommand::SelfCheck:
      SelfCheckCommand(context, request.Summary ? TReportForm::Summary : TReportForm::Detailed);
      break;
    case TCliCommand::Forecast:
      LoadDataBases(context, host, inputs.DataBases);
      for (const std::string& question : inputs.Questions) {
        if (host.OutputError()) break;
        Forecast(context, host, question, request.Json);
      }
      break;
    case TCliCommand::Anketa:
      LoadDataBases(context, host, inputs.DataBases);
      return RunAnketaText(context, request.AnketaFile, inputs.Anketa);
    case TCliCommand::Help:
      break;
  }
  return true;
}
