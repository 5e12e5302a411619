#pragma once

#include <string>

#include "CommandContext.h"

// The phrase commands of the action button.

// Cuts a trailing "+" or "-" off Text as its grade and adds the phrase to the database; with Echo,
// logs "Добавление фразы: ..." and closes with a footer.
void AddPhrase(TCommandContext& context, const std::string& text, bool echo);
// Replaces the database by an empty one, refreshes the statistics, logs "БД очищена" and a footer.
void ClearTaskCommand(TCommandContext& context);
// The continue-phrase operation, a placeholder in this version: shows the message box "Sentoria"
// and leaves Result as it is.
void ContinuePhrase(TCommandContext& context, const std::string& text, bool flag,
                    std::string& result);
