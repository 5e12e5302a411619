#pragma once

#include <QString>
#include <string_view>

#include "CommandContext.h"

// Questionnaire runs: control keys, phrase lines and question/answer pairs, with a result table
// per group of questions.

// Asks for a questionnaire file (starting from the questionnaire file field), puts the chosen path
// into that field and runs it; a cancelled dialog does nothing.
void DoAnketaActionCommand(TCommandContext& context);
// Runs the questionnaire file at Path. An error from reading the file on stops the run and is
// shown in a message box; the break request stops it with "Анкетирование прервано" and the result
// table of the questions answered; so does an answer of Отмена to the question whether to save
// unsaved phrases before ";$CLEAR" (or a save that fails then). Either way the run closes its
// progress window, writes a footer and refreshes the statistics panel. What it did to the database
// stays. Returns whether the run got to its result table.
bool RunAnketa(TCommandContext& context, const QString& path);
// As RunAnketa, on Content already read from the file at Path (which only names it in the log):
// the console tool's entry, which reads every input before it runs anything.
bool RunAnketaText(TCommandContext& context, const QString& path, std::string_view content);
// Prints the description of the questionnaire file format, and a footer.
void ShowAnketaInfoCommand(TCommandContext& context);
