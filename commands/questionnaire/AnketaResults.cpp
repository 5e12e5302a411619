#include "commands/questionnaire/AnketaResults.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "text/Cp1251Literal.h"
#include "text/CsvText.h"
#include "text/Encoding.h"
#include "commands/results/ForecastJson.h"
#include "text/JsonText.h"
#include "text/SafeFile.h"

namespace {

std::string Utf8(const std::string& cp1251) {
  return FromCp1251(cp1251).toStdString();
}

std::string JsonPercent(const TStatItem& group) {
  return group.AskedCount == 0 ? "null" : JsonNumber(PercentRight(group));
}

std::string GroupJson(const char* kind, const TStatItem& group) {
  return TJsonObject()
      .Add("kind", std::string("\"") + kind + "\"")
      .Add("group", JsonString(group.Name))
      .Add("asked", std::to_string(group.AskedCount))
      .Add("right", std::to_string(group.RightCount))
      .Add("percent", JsonPercent(group))
      .Text();
}

std::string AnswerJson(const TAnketaAnswer& answer) {
  return TJsonObject()
      .Add("kind", "\"question\"")
      .Add("group", JsonString(answer.Group))
      .Add("question", JsonString(answer.Question))
      .Add("expected", JsonString(answer.Expected))
      .Add("answer", JsonString(answer.Program.Text))
      .Add("right", JsonBool(answer.Right))
      .Add("stop", std::string("\"") + StopName(answer.Program.Stop) + "\"")
      .Add("steps", StepsJson(answer.Program.Steps))
      .Text();
}

// The CSV fields that every row has, before the weights: kind, group, question, expected,
// answer, asked, right, percent, stop, appended.
std::vector<std::string> CsvFields(const TAnketaAnswer& answer) {
  return {"question",
          Utf8(answer.Group),
          Utf8(answer.Question),
          Utf8(answer.Expected),
          Utf8(answer.Program.Text),
          "1",
          answer.Right ? "1" : "0",
          answer.Right ? "100" : "0",
          StopName(answer.Program.Stop),
          std::to_string(answer.Program.Steps.size())};
}

std::vector<std::string> CsvFields(const char* kind, const TStatItem& group) {
  return {kind,
          Utf8(group.Name),
          "",
          "",
          "",
          std::to_string(group.AskedCount),
          std::to_string(group.RightCount),
          group.AskedCount == 0 ? "" : JsonNumber(PercentRight(group)),
          "",
          ""};
}

// Fields followed by the weights of Steps, then empty fields up to Columns weights.
std::string CsvWithWeights(std::vector<std::string> fields,
                           const std::vector<TContinuationStep>& steps, size_t columns) {
  for (const TContinuationStep& step : steps) fields.push_back(JsonNumber(step.Weight));
  fields.resize(fields.size() + columns - steps.size());
  return CsvRow(fields);
}

// Adds the rows of Results to Lines: Answer for each question, then Group for each row of the
// table and the total.
template <class TAnswerRow, class TGroupRow>
void AddRows(const TAnketaResults& results, std::vector<std::string>& lines, TAnswerRow answerRow,
             TGroupRow groupRow) {
  for (const TAnketaAnswer& answer : results.Answers) lines.push_back(answerRow(answer));
  if (!results.TableWritten) return;
  for (const TStatItem& group : results.Groups) lines.push_back(groupRow("group", group));
  lines.push_back(groupRow("total", results.Total));
}

}  // namespace

std::vector<std::string> AnketaJsonLines(const TAnketaResults& results) {
  std::vector<std::string> lines;
  AddRows(results, lines, AnswerJson, GroupJson);
  return lines;
}

std::vector<std::string> AnketaCsvRows(const TAnketaResults& results) {
  size_t columns = 0;
  for (const TAnketaAnswer& answer : results.Answers)
    columns = std::max(columns, answer.Program.Steps.size());
  std::vector<std::string> header = {"kind",  "group", "question", "expected", "answer",
                                     "asked", "right", "percent",  "stop",     "appended"};
  for (size_t i = 1; i <= columns; ++i) header.push_back("weight_" + std::to_string(i));
  std::vector<std::string> rows = {CsvRow(header)};
  AddRows(
      results, rows,
      [columns](const TAnketaAnswer& answer) {
        return CsvWithWeights(CsvFields(answer), answer.Program.Steps, columns);
      },
      [columns](const char* kind, const TStatItem& group) {
        return CsvWithWeights(CsvFields(kind, group), {}, columns);
      });
  return rows;
}

void SaveAnketaResultsCommand(TCommandContext& context, const TAnketaResults& results) {
  THost& host = context.Host();
  const QFileInfo anketa(host.AnketaFileName());
  const QString initialName =
      anketa.fileName().isEmpty()
          ? QString()
          : anketa.dir().filePath(anketa.completeBaseName() + QStringLiteral(".csv"));
  const std::optional<QString> path = host.ChooseFileToSave(
      {initialName, QString::fromUtf8("Файлы CSV|*.csv|Все файлы|*.*"), QStringLiteral("csv")});
  if (!path) return;
  context.Log(Cp1251("Результаты анкетирования сохраняются: ") + ToCp1251Lossy(*path));
  TSafeFile file(*path);
  bool written = file.Open();
  for (const std::string& row : AnketaCsvRows(results))
    written = written && file.Write(row + "\r\n");
  if (!written || !file.Commit()) {
    const QString failure = file.ErrorString();
    host.ShowMessage(failure);
    context.Log(Cp1251("Ошибка: ") + ToCp1251Lossy(failure));
  }
  context.EndOperation();
}
