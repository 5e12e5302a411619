#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/CommandContext.h"
#include "commands/questionnaire/AnketaResults.h"

// Questionnaire runs: control keys, phrase lines and question/answer pairs, with a result table
// per group of questions.

// Asks for a questionnaire file (starting from the questionnaire file field), puts the chosen path
// into that field and runs it, giving its results; a cancelled dialog does nothing and gives none.
std::optional<TAnketaResults> DoAnketaActionCommand(TCommandContext& context);
// Runs the questionnaire file at Path, up to a NUL byte, which ends its text (the log names its
// line and the bytes left unread). An error from reading the file on stops the run and is
// shown in a message box; the break request stops it with "Анкетирование прервано" and the result
// table of the questions answered; so does an answer of Отмена to the question whether to save
// unsaved phrases before ";$CLEAR" (or a save that fails then). Either way the run closes its
// progress window, writes a footer and refreshes the statistics panel. What it did to the database
// stays. Gives the questions answered and, when the run got to its result table, the table's rows
// (TableWritten).
TAnketaResults RunAnketa(TCommandContext& context, const QString& path);
// Told of each question as it is answered, before the next one is asked.
using TAnketaAnswered = std::function<void(const TAnketaAnswer& answer)>;

// How a run answers its questions beyond the host's answer parameters, and who is told of them.
struct TAnketaOptions {
  // Each question continued by as many symbols as its answer is longer, whatever the maximum
  // length (--max-length answer); a question whose answer is not longer gets none appended, and
  // is itself the program's answer (stopped at the length).
  bool MaxLengthOfAnswer = false;
  // Told of each answer as it comes, so that the console prints it at once; none: nobody.
  TAnketaAnswered Answered;
  // The content is the file's bytes read as Windows-1251: the log says so when they look like
  // UTF-8 (Utf8LookLogLine), as the window's run does.
  bool WarnOfUtf8 = false;
};

// As RunAnketa, on Content already read from the file at Path (which only names it in the log),
// under Options: the console tool's entry, which reads every input before it runs anything.
TAnketaResults RunAnketaText(TCommandContext& context, const QString& path,
                             std::string_view content, const TAnketaOptions& options = {});
// Prints the description of the questionnaire file format, and a footer.
void ShowAnketaInfoCommand(TCommandContext& context);

// The verdict that follows a question in the log: " - правильно" when Right, else
// " - ошибка! Должно быть " and Expected in double quotes.
std::string VerdictText(bool right, const std::string& expected);

// A question and its answer, as a questionnaire pairs them.
struct TQuestionPair {
  std::string Question;
  std::string Answer;
  size_t AnswerLine = 0;  // the line of the answer, from 1
};

// The question/answer pairs of a file that holds nothing else: every line trimmed, empty lines and
// comments skipped, the other lines paired in order. Throws std::invalid_argument naming the line
// of a control key (";$") or of a last question without its answer.
std::vector<TQuestionPair> QuestionPairsOf(std::string_view content);
