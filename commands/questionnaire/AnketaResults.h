#pragma once

#include <QString>
#include <exception>
#include <string>
#include <vector>

#include "commands/questionnaire/AnketaStats.h"
#include "commands/CommandContext.h"
#include "core/Continuation.h"

// A questionnaire run as data, for programs to read: every question with what the program
// answered, and the result table's counts. Texts are Windows-1251.

// One question that was asked and answered.
struct TAnketaAnswer {
  std::string Group;  // the name of the group it counted in
  std::string Question;
  std::string Expected;         // the answer line: the text the question should become
  TContinuationResult Program;  // what the program answered
  bool Right = false;           // the program's text equals Expected
};

// What a run gave: the questions answered in order and, once the run got to its result table,
// the groups and whether the table ends with a total row.
struct TAnketaResults {
  std::vector<TAnketaAnswer> Answers;
  bool TableWritten = false;
  std::vector<TStatItem> Groups;  // the groups with a row in the table, in its order
  TStatItem Total;                // "<Итого, по анкете>" over them
  bool TotalRow = false;          // whether the table shows the total
  // The error that ended the run early, after its message box; none when the run went to its end
  // or was broken off.
  std::exception_ptr Failure;
};

// The results as `anketa --json` prints them, one JSON object a line, in UTF-8: a
// {"kind": "question", "group", "question", "expected", "answer", "right", "stop", "steps"} per
// question, then, when the table was written, a {"kind": "group", "group", "asked", "right",
// "percent"} per row of the table and a {"kind": "total", ...} of the same members (written also
// when the table shows no total row); "percent" is null when nothing was asked.
std::vector<std::string> AnketaJsonLines(const TAnketaResults& results);
// Its parts, for a run printed as it goes: a question's line, and the lines of the table (none
// when it was not written).
std::string AnketaAnswerJson(const TAnketaAnswer& answer);
std::vector<std::string> AnketaTableJsonLines(const TAnketaResults& results);

// The same as one table of comma-separated values in UTF-8, a header row first, which a
// spreadsheet and pandas.read_csv read as it is; the column kind tells the rows apart. Columns:
// kind, number (of the question in the run, from 1), group, question, expected, answer, asked,
// right, percent (of the questions the row counts: a question counts itself, asked 1, right 1 or
// 0), stop, appended (the symbols appended), step, code, symbol, weight. A "question" row is
// followed by a "step" row for each symbol its answer appended (its number, group and question,
// the step from 1, the symbol's code, the symbol and its weight), and the table's "group" and
// "total" rows come last. Fields a row has not are empty.
std::vector<std::string> AnketaCsvRows(const TAnketaResults& results);
// Its parts, for a run printed as it goes: the header, the rows of the question numbered Number
// (its own and its steps'), and the rows of the table (none when it was not written).
std::string AnketaCsvHeader();
std::vector<std::string> AnketaAnswerCsvRows(const TAnketaAnswer& answer, size_t number);
std::vector<std::string> AnketaTableCsvRows(const TAnketaResults& results);

// Asks for a file (the questionnaire's name with the extension csv at first) and writes the
// results into it as AnketaCsvRows, each row ended by CR LF; the file is replaced only once it is
// whole. A failure is shown in a message box and logged. Closes with a footer.
void SaveAnketaResultsCommand(TCommandContext& context, const TAnketaResults& results);
