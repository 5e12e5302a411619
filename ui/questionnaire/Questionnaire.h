#pragma once

#include <QString>

#include "CommandContext.h"

// Questionnaire runs: control keys, phrase lines and question/answer pairs, with a result table
// per group of questions.

// Asks for a questionnaire file (starting from the questionnaire file field) and runs it.
void DoAnketaActionCommand(TCommandContext& context);
// Runs the questionnaire file at Path (also the console tool's entry).
void RunAnketa(TCommandContext& context, const QString& path);
// Prints the description of the questionnaire file format, and a footer.
void ShowAnketaInfoCommand(TCommandContext& context);
