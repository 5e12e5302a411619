#pragma once

#include <cstdint>
#include <string>

#include "CommandContext.h"

// The phrase commands of the action button.

// A typed phrase split into its text and grade: a last "+" gives +1 and a last "-" gives -1, and
// that one character is cut off; any other last character (or none) gives 0 and the whole text.
struct TGradedPhrase {
  std::string Text;
  int32_t Grade = 0;
};
TGradedPhrase SplitGrade(const std::string& typed);

// The phrase as the log shows it: its text followed, for a non-zero grade, by
// "    (Оценка: +1)" or "    (Оценка: -1)". Shared by the add command and the database loader.
std::string WithGradeNote(const TGradedPhrase& phrase);

// Cuts a trailing "+" or "-" off Text as its grade and adds the phrase to the database; with Echo,
// logs "Добавление фразы: ..." and closes with a footer.
void AddPhrase(TCommandContext& context, const std::string& text, bool echo);
// Replaces the database by an empty one, refreshes the statistics, logs "БД очищена" and a footer.
void ClearTaskCommand(TCommandContext& context);
// The continue-phrase operation, a placeholder in this version: shows the message box "Sentoria"
// and leaves Result as it is.
void ContinuePhrase(TCommandContext& context, const std::string& text, bool flag,
                    std::string& result);
