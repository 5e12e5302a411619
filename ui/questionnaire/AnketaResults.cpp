/*
 * Turns the results of a questionnaire run into JSON lines or CSV rows, and saves the CSV form to
 * a file the user chooses. Both formats take the same path: a function for one answer and a
 * function for one group are handed to shared templates, which fix the order as questions, groups,
 * total. The CSV texts are converted from Windows-1251 to UTF-8 on the way. Question and group
 * rows share one set of CSV columns, so the header and both row functions must change together.
 */
#include "AnketaResults.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "Cp1251Literal.h"
#include "CsvText.h"
#include "Encoding.h"
#include "ForecastJson.h"
#include "JsonText.h"
#include "SafeFile.h"

namespace {

std::string Utf8(const std::string& cp1251) {
  return FromCp1251(cp1251).toStdString();
}

// With nothing asked there is no percentage to compute; null keeps such a group apart from one
// with 0 percent right.
std::string JsonPercent(const TStatItem& group) {
  return group.AskedCount == 0 ? "null" : JsonNumber(PercentRight(group));
}

// The kind goes between quotes unescaped, so it must be a plain word; TableRows passes "group" or
// "total".
std::string GroupJson(const char* kind, const TStatItem& group) {
  return TJsonObject()
      .Add("kind", std::string("\"") + kind + "\"")
      .Add("group", JsonString(group.Name))
      .Add("asked", std::to_string(group.AskedCount))
      .Add("right", std::to_string(group.RightCount))
      .Add("percent", JsonPercent(group))
      .Text();
}

// Puts all weights into one CSV cell, separated by single spaces; no steps give an empty cell.
std::string StepWeights(const std::vector<TContinuationStep>& steps) {
  std::string weights;
  for (const TContinuationStep& step : steps) {
    if (!weights.empty()) weights += ' ';
    weights += JsonNumber(step.Weight);
  }
  return weights;
}

// Fills the ten columns of AnketaCsvHeader, leaving blank those that only a question has. The
// "right" column holds a count here, but 1 or 0 in a question's row.
std::string GroupCsv(const char* kind, const TStatItem& group) {
  return CsvRow({kind, Utf8(group.Name), "", "", "", std::to_string(group.RightCount), "", "",
                 std::to_string(group.AskedCount),
                 group.AskedCount == 0 ? "" : JsonNumber(PercentRight(group))});
}

// The rows of Results' table as GroupRow makes them: one for each group of the table, then the
// total; none when the table was not written.
template <class TGroupRow>
std::vector<std::string> TableRows(const TAnketaResults& results, TGroupRow groupRow) {
  std::vector<std::string> rows;
  if (!results.TableWritten) return rows;
  for (const TStatItem& group : results.Groups) rows.push_back(groupRow("group", group));
  // The total is taken from the results as it stands, not summed from the groups.
  rows.push_back(groupRow("total", results.Total));
  return rows;
}

// Each question as AnswerRow makes it, then the table's rows, after Lines.
template <class TAnswerRow>
std::vector<std::string> WithRows(std::vector<std::string> lines, const TAnketaResults& results,
                                  TAnswerRow answerRow, std::vector<std::string> tableRows) {
  // Lines may already hold a header, as for CSV; JSON starts from an empty list.
  for (const TAnketaAnswer& answer : results.Answers) lines.push_back(answerRow(answer));
  lines.insert(lines.end(), tableRows.begin(), tableRows.end());
  return lines;
}

}  // namespace

std::string AnketaAnswerJson(const TAnketaAnswer& answer) {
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

std::vector<std::string> AnketaTableJsonLines(const TAnketaResults& results) {
  return TableRows(results, GroupJson);
}

std::vector<std::string> AnketaJsonLines(const TAnketaResults& results) {
  return WithRows({}, results, AnketaAnswerJson, AnketaTableJsonLines(results));
}

// The order of these names is the order of the cells in AnketaAnswerCsv and GroupCsv.
std::string AnketaCsvHeader() {
  return CsvRow({"kind", "group", "question", "expected", "answer", "right", "stop", "steps",
                 "asked", "percent"});
}

// The last two cells, "asked" and "percent", are blank because they belong to groups.
std::string AnketaAnswerCsv(const TAnketaAnswer& answer) {
  return CsvRow({"question", Utf8(answer.Group), Utf8(answer.Question), Utf8(answer.Expected),
                 Utf8(answer.Program.Text), answer.Right ? "1" : "0", StopName(answer.Program.Stop),
                 StepWeights(answer.Program.Steps), "", ""});
}

std::vector<std::string> AnketaTableCsvRows(const TAnketaResults& results) {
  return TableRows(results, GroupCsv);
}

std::vector<std::string> AnketaCsvRows(const TAnketaResults& results) {
  return WithRows({AnketaCsvHeader()}, results, AnketaAnswerCsv, AnketaTableCsvRows(results));
}

void SaveAnketaResultsCommand(TCommandContext& context, const TAnketaResults& results) {
  THost& host = context.Host();
  const QFileInfo anketa(host.AnketaFileName());
  // Suggests the questionnaire's own folder and name: "tests/a.b.txt" gives "tests/a.b.csv", as
  // only the last suffix is replaced. With no questionnaire chosen the suggestion is empty.
  const QString initialName =
      anketa.fileName().isEmpty()
          ? QString()
          : anketa.dir().filePath(anketa.completeBaseName() + QStringLiteral(".csv"));
  const std::optional<QString> path = host.ChooseFileToSave(
      {initialName, QString::fromUtf8("Файлы CSV|*.csv|Все файлы|*.*"), QStringLiteral("csv")});
  // A cancelled dialog leaves no trace: nothing is logged and no operation is ended.
  if (!path) return;
  context.Log(Cp1251("Результаты анкетирования сохраняются: ") + ToCp1251Lossy(*path));
  TSafeFile file(*path);
  // Once opening or a write fails, the flag stays false and the short circuit skips all further
  // writes.
  bool written = file.Open();
  for (const std::string& row : AnketaCsvRows(results))
    written = written && file.Write(row + "\r\n");
  // Commit is reached only if every row was written. A failure is both shown and logged, and the
  // operation is still ended below.
  if (!written || !file.Commit()) {
    const QString failure = file.ErrorString();
    host.ShowMessage(failure);
    context.Log(Cp1251("Ошибка: ") + ToCp1251Lossy(failure));
  }
  context.EndOperation();
}
