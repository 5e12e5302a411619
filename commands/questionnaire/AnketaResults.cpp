/*
 * Turns the results of a questionnaire run into JSON lines and CSV rows, and saves the CSV to a
 * file that the user picks. The functions for a whole run are put together from those for one
 * answer and for the table, so a run printed piece by piece gives the same rows. AddTableRows
 * walks the table for both formats, with the function that makes a row passed in. CSV fields are
 * converted to UTF-8 here, while JsonString is handed the Windows-1251 text as it stands.
 */
#include "commands/questionnaire/AnketaResults.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "commands/results/ForecastJson.h"
#include "text/Cp1251Literal.h"
#include "text/CsvText.h"
#include "text/Encoding.h"
#include "text/JsonText.h"
#include "text/SafeFile.h"

namespace {

std::string Utf8(const std::string& cp1251) {
  return FromCp1251(cp1251).toStdString();
}

// The test for nothing asked comes first because PercentRight divides by AskedCount.
std::string JsonPercent(const TStatItem& group) {
  return group.AskedCount == 0 ? "null" : JsonNumber(PercentRight(group));
}

// Kind is put between quotes without escaping, so it must be a plain word such as "group" or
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

// The CSV's columns; a row leaves the fields it has not empty.
const std::vector<std::string> kCsvColumns = {"kind",     "number", "group", "question", "expected",
                                              "answer",   "asked",  "right", "percent",  "stop",
                                              "appended", "step",   "code",  "symbol",   "weight"};

// The 15 fields stand in the order of kCsvColumns, and a column added there needs a field in each
// of the three row makers. A question counts itself, so its percentage is 100 or 0.
std::string QuestionCsvRow(const TAnketaAnswer& answer, size_t number) {
  return CsvRow({"question", std::to_string(number), Utf8(answer.Group), Utf8(answer.Question),
                 Utf8(answer.Expected), Utf8(answer.Program.Text), "1", answer.Right ? "1" : "0",
                 answer.Right ? "100" : "0", StopName(answer.Program.Stop),
                 std::to_string(answer.Program.Steps.size()), "", "", "", ""});
}

// Step counts from 1 and must not exceed the number of steps, since it is used less one as the
// index. The symbol's code goes through unsigned char to stay within 0 to 255: the byte 0xC0 gives
// 192, where a signed char would give -64.
std::string StepCsvRow(const TAnketaAnswer& answer, size_t number, size_t step) {
  const TContinuationStep& appended = answer.Program.Steps[step - 1];
  return CsvRow({"step", std::to_string(number), Utf8(answer.Group), Utf8(answer.Question), "", "",
                 "", "", "", "", "", std::to_string(step),
                 std::to_string(static_cast<unsigned char>(appended.Symbol)),
                 Utf8(std::string(1, appended.Symbol)), JsonNumber(appended.Weight)});
}

// The number stays empty because the row belongs to no single question, and so does the percentage
// when nothing was asked, where the JSON has null.
std::string GroupCsvRow(const char* kind, const TStatItem& group) {
  return CsvRow({kind, "", Utf8(group.Name), "", "", "", std::to_string(group.AskedCount),
                 std::to_string(group.RightCount),
                 group.AskedCount == 0 ? "" : JsonNumber(PercentRight(group)), "", "", "", "", "",
                 ""});
}

// Adds the rows of Results' table to Lines, as Group makes them: one for each group of the table,
// then the total; none when the table was not written.
template <class TGroupRow>
void AddTableRows(const TAnketaResults& results, std::vector<std::string>& lines,
                  TGroupRow groupRow) {
  if (!results.TableWritten) return;
  for (const TStatItem& group : results.Groups) lines.push_back(groupRow("group", group));
  lines.push_back(groupRow("total", results.Total));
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
  std::vector<std::string> lines;
  AddTableRows(results, lines, GroupJson);
  return lines;
}

std::vector<std::string> AnketaJsonLines(const TAnketaResults& results) {
  std::vector<std::string> lines;
  for (const TAnketaAnswer& answer : results.Answers) lines.push_back(AnketaAnswerJson(answer));
  AddTableRows(results, lines, GroupJson);
  return lines;
}

std::string AnketaCsvHeader() {
  return CsvRow(kCsvColumns);
}

// The question's own row comes first, then its steps in order; an answer that appended nothing
// gives one row.
std::vector<std::string> AnketaAnswerCsvRows(const TAnketaAnswer& answer, size_t number) {
  std::vector<std::string> rows = {QuestionCsvRow(answer, number)};
  for (size_t step = 1; step <= answer.Program.Steps.size(); ++step)
    rows.push_back(StepCsvRow(answer, number, step));
  return rows;
}

std::vector<std::string> AnketaTableCsvRows(const TAnketaResults& results) {
  std::vector<std::string> rows;
  AddTableRows(results, rows, GroupCsvRow);
  return rows;
}

std::vector<std::string> AnketaCsvRows(const TAnketaResults& results) {
  std::vector<std::string> rows = {AnketaCsvHeader()};
  // Questions are numbered from 1, so the answer at index 0 gets number 1 in its own row and in
  // the rows of its steps.
  for (size_t i = 0; i < results.Answers.size(); ++i)
    for (std::string& row : AnketaAnswerCsvRows(results.Answers[i], i + 1))
      rows.push_back(std::move(row));
  for (std::string& row : AnketaTableCsvRows(results)) rows.push_back(std::move(row));
  return rows;
}

void SaveAnketaResultsCommand(TCommandContext& context, const TAnketaResults& results) {
  THost& host = context.Host();
  const QFileInfo anketa(host.AnketaFileName());
  // The last extension is replaced and the folder kept, so a.b.anc is offered as a.b.csv beside
  // it; without a questionnaire's name the suggestion is empty.
  const QString initialName =
      anketa.fileName().isEmpty()
          ? QString()
          : anketa.dir().filePath(anketa.completeBaseName() + QStringLiteral(".csv"));
  const std::optional<QString> path = host.ChooseFileToSave(
      {initialName, QString::fromUtf8("Файлы CSV|*.csv|Все файлы|*.*"), QStringLiteral("csv")});
  // Cancelling the dialog ends the command before anything is logged, so no footer is due.
  if (!path) return;
  context.Log(Cp1251("Результаты анкетирования сохраняются: ") + ToCp1251Lossy(*path));
  TSafeFile file(*path);
  // The flag carries the first failure through the loop: after it no further row is written and
  // Commit is not called, so an incomplete table never takes the place of an existing file.
  bool written = file.Open();
  for (const std::string& row : AnketaCsvRows(results))
    written = written && file.Write(row + "\r\n");
  if (!written || !file.Commit()) ReportFailedWrite(context, file.ErrorString());
  context.EndOperation();
}
