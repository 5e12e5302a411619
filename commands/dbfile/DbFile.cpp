#include "commands/dbfile/DbFile.h"

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/PhraseCommands.h"
#include "text/Cp1251Literal.h"
#include "text/Encoding.h"
#include "text/SafeFile.h"
#include "text/TextLines.h"

namespace {

// Both dialogs show text files; the save dialog takes the open dialog's filter.
THost::TFileDialog DataBaseFileDialog(const QString& fileName) {
  return {fileName, QStringLiteral("Text files|*.txt"), QStringLiteral("txt")};
}

// Puts the phrase field's text back when the load ends, also when an error ends it.
class TPhraseFieldKeeper {
 public:
  explicit TPhraseFieldKeeper(THost& host) : FHost(host), FText(host.PhraseText()) {}
  ~TPhraseFieldKeeper() { Restore(); }
  TPhraseFieldKeeper(const TPhraseFieldKeeper&) = delete;
  TPhraseFieldKeeper& operator=(const TPhraseFieldKeeper&) = delete;

  void Restore() {
    if (FRestored) return;
    FRestored = true;
    FHost.SetPhraseText(FText);
  }

 private:
  THost& FHost;
  std::string FText;
  bool FRestored = false;
};

// What a line of a database file holds, trimmed: nothing (empty), a comment (the text after its
// ";") or a phrase with its grade mark.
struct TDbLine {
  enum class TKind { Empty, Comment, Phrase } Kind;
  std::string Text;
};

TDbLine ReadDbLine(std::string_view rawLine) {
  std::string line = TrimControls(rawLine);
  if (line.empty()) return {TDbLine::TKind::Empty, {}};
  if (line.front() == ';') return {TDbLine::TKind::Comment, line.substr(1)};
  return {TDbLine::TKind::Phrase, std::move(line)};
}

int32_t CheckedLineCount(size_t count) {
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw std::overflow_error("The database file has more lines than the loader can count.");
  return static_cast<int32_t>(count);
}

// The progress moves, and the window processes its events, every 50 lines and at each of the
// last 49.
bool IsProgressPoint(int32_t linesLeft) {
  return linesLeft % 50 == 0 || linesLeft < 50;
}

// Writes the whole database file to Path; an existing file stays untouched when anything fails or
// the break request ends the writing (TInterrupted goes on to the caller). Returns the failure's
// description, or nothing on success.
std::optional<QString> WriteDataBaseFile(TCommandContext& context, const QString& path) {
  TSafeFile file(path);
  if (!file.Open()) return file.ErrorString();
  const auto writeLine = [&file](const std::string& line) { return file.Write(line + "\r\n"); };
  const THost& host = context.Host();
  if (!writeLine("; Saved from " + ToCp1251Lossy(host.ProgramFilePath())) ||
      !writeLine("; " + ToCp1251Lossy(host.LocalDateTimeText())) || !writeLine(""))
    return file.ErrorString();
  const TTask& task = context.Task();
  for (int32_t i = 0; i < task.ClauseCount(); ++i) {
    if (i % 50 == 0) context.SetWaitProgress(i + 1);
    context.CheckBreak();
    if (!writeLine(PhraseLineOf(*task.GetClause(i)))) return file.ErrorString();
  }
  if (!file.Commit()) return file.ErrorString();
  return std::nullopt;
}

}  // namespace

void SelectAndLoadCommand(TCommandContext& context, const TLoadOptions& options) {
  THost& host = context.Host();
  if (!options.Append && !MayDiscardDataBase(context)) return;
  const std::optional<QString> path =
      host.ChooseFileToOpen(DataBaseFileDialog(host.DataBaseFileName()));
  if (!path) return;
  host.SetDataBaseFileName(*path);
  LoadCommand(context, options);
}

void LoadCommand(TCommandContext& context, const TLoadOptions& options) {
  const QString path = context.Host().DataBaseFileName();
  const std::string content = ReadWholeFile(path);
  TLoadOptions read = options;
  read.WarnOfUtf8 = true;
  LoadDataBaseText(context, path, content, read);
}

void LoadDataBaseText(TCommandContext& context, const QString& path, std::string_view content,
                      const TLoadOptions& options) {
  THost& host = context.Host();
  TPhraseFieldKeeper phraseField(host);
  if (!options.Append) ClearTaskCommand(context);
  const bool hadUnsavedPhrases = context.HasUnsavedPhrases();
  context.Log(Cp1251("Загружается файл: ") + ToCp1251Lossy(path));
  for (const std::string& line : ReadingLogLines(path, content, options.WarnOfUtf8))
    context.Log(line);
  const std::vector<std::string> lines = SplitTextLines(content);
  const int32_t lineCount = CheckedLineCount(lines.size());
  TWaitFormScope progress(context, lineCount);
  int32_t lineNumber = 0;
  int32_t phraseCount = 0;
  try {
    for (const std::string& rawLine : lines) {
      // Every phrase is added whole: a break keeps the phrases loaded so far.
      context.CheckBreak();
      ++lineNumber;
      const TDbLine dbLine = ReadDbLine(rawLine);
      if (dbLine.Kind == TDbLine::TKind::Empty) continue;
      if (dbLine.Kind == TDbLine::TKind::Comment) {
        context.Log(dbLine.Text);
        continue;
      }
      const std::string& line = dbLine.Text;
      host.SetPhraseText(line);
      ++phraseCount;
      const TGradedPhrase added = AddPhrase(context, line, false);
      if (options.Echo) context.Log(WithGradeNote(added));
      if (IsProgressPoint(lineCount - lineNumber)) {
        context.SetWaitProgress(lineNumber);
        host.ProcessPendingEvents();
      }
    }
  } catch (const TInterrupted&) {
    context.Log(Cp1251("Загрузка прервана"));
  }
  // Every phrase loaded is in the file; a phrase typed before the load is still only here.
  if (!hadUnsavedPhrases) context.MarkDataBaseSaved();
  context.UpdateDBInfo();
  context.Log(Cp1251("Загружено фраз: ") + std::to_string(phraseCount));
  context.EndOperation();
  progress.Close();
  phraseField.Restore();
  context.UpdateDBInfo();
}

std::string PhraseLineOf(const TClause& clause) {
  std::string line;
  for (const char symbol : clause.Text())
    if (symbol != StartSymbol) line.push_back(symbol);
  if (clause.Grade() > 0) line.push_back('+');
  if (clause.Grade() < 0) line.push_back('-');
  return line;
}

std::vector<std::string> PhraseLinesOf(std::string_view content) {
  std::vector<std::string> phrases;
  for (const std::string& rawLine : SplitTextLines(content)) {
    TDbLine line = ReadDbLine(rawLine);
    if (line.Kind == TDbLine::TKind::Phrase) phrases.push_back(std::move(line.Text));
  }
  return phrases;
}

bool SaveCommand(TCommandContext& context) {
  THost& host = context.Host();
  const std::optional<QString> path =
      host.ChooseFileToSave(DataBaseFileDialog(host.DataBaseFileName()));
  if (!path) return false;
  host.SetDataBaseFileName(*path);
  bool written = false;
  {
    TWaitFormScope progress(context, context.Task().ClauseCount());
    context.Log(Cp1251("БД сохраняется: ") + ToCp1251Lossy(host.DataBaseFileName()));
    try {
      if (const std::optional<QString> failure = WriteDataBaseFile(context, *path)) {
        ReportFailedWrite(context, *failure);
      } else {
        written = true;
        context.MarkDataBaseSaved();
      }
    } catch (const TInterrupted&) {
      context.Log(Cp1251("Сохранение прервано"));
    }
  }
  context.EndOperation();
  return written;
}

bool MayDiscardDataBase(TCommandContext& context) {
  if (!context.HasUnsavedPhrases()) return true;
  switch (context.Host().Ask(QString::fromUtf8("Сохранить изменения БД?"), true)) {
    case THost::TAnswer::Yes:
      return SaveCommand(context);
    case THost::TAnswer::No:
      return true;
    case THost::TAnswer::Cancel:
      break;
  }
  return false;
}
