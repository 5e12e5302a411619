#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "commands/CommandContext.h"

// The phrase database text file: one phrase a line with its grade mark, comments after ";".

struct TLoadOptions {
  bool Append = false;  // AddTextCheckBox: keep the database and add to it
  bool Echo = true;     // SchowBDOnLoadCheckBox: log every loaded phrase
  // The content is the file's bytes read as Windows-1251: the log says so when they look like
  // UTF-8 (Utf8LookLogLine). The console and the module say it on their own channels.
  bool WarnOfUtf8 = false;
};

// Asks for a file (starting from the database file field) and loads it; a cancel does nothing.
// A load that does not append asks first whether to save unsaved phrases (MayDiscardDataBase).
void SelectAndLoadCommand(TCommandContext& context, const TLoadOptions& options);
// Loads the file named by the database file field. The file is read before the database is
// cleared, so a file that cannot be read leaves the database as it was; throws TFileError then.
void LoadCommand(TCommandContext& context, const TLoadOptions& options);
// Loads Content, the whole text already read from the file at Path (which only names it in the
// log): clears the database first unless appending, then adds every phrase line as if typed (up
// to a NUL byte, which ends the text, and which the log names with its line). The
// break request ends the load after a whole phrase with "Загрузка прервана", and the phrases
// loaded so far stay. A database without unsaved phrases before the load has none after it.
// The console tool reads all its files before it runs anything and enters here.
void LoadDataBaseText(TCommandContext& context, const QString& path, std::string_view content,
                      const TLoadOptions& options);
// The phrase lines of a database file's Content in order, trimmed and with their grade marks, as
// the load adds them: every line but the empty ones and the comments.
std::vector<std::string> PhraseLinesOf(std::string_view content);
// The phrase as the database file writes it, its line as typed: its symbols without any
// start-of-text symbol, then its grade as a trailing "+" or "-".
std::string PhraseLineOf(const TClause& clause);
// Asks for a file and writes the database to it; the file is replaced only when the whole new
// file has been written, so a break ("Сохранение прервано") leaves the old file whole. Whether the
// file was written: not after a cancelled dialog, a failure or a break.
bool SaveCommand(TCommandContext& context);
// Before a command throws the database away: when it holds unsaved phrases, asks "Сохранить
// изменения БД?" (Да, Нет, Отмена), and Да runs the save command. Whether the command may go on:
// nothing was unsaved, the answer was Нет, or Да and the save written.
bool MayDiscardDataBase(TCommandContext& context);
