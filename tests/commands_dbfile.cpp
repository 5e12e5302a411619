/*
 * Checks saving the database to a text file and loading it back: the exact bytes, the phrases and
 * grades read, the log, the progress calls and the state left after a cancel, a break or an error.
 * Each test works in its own temporary directory and drives the commands through a recording host,
 * which supplies the dialog answers and collects what the commands show. Save goes through the
 * save dialog, while Load names the file on the host and skips the dialog. Breaks are raised from
 * the progress callback, so the positions at which the progress moves decide where a run can be
 * stopped. In the expected progress calls, 'S' carries the total, 'M' a position, and 'H' closes
 * the sequence.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/CommandContext.h"
#include "commands/LogCommands.h"
#include "commands/dbfile/DbFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RecordingHost.h"
#include "text/Cp1251Literal.h"
#include "text/TextLines.h"

namespace {

using namespace std::string_literals;
using TProgress = TRecordingHost::TProgressCall;
using TPhrases = std::vector<std::pair<std::string, int32_t>>;  // text without start symbol, grade

// Every written file starts with these lines. The leading ";" makes them comments for the loader,
// which logs them and adds no phrase; the empty line after them is skipped.
const std::string kHeader = "; Saved from /opt/sentoria/sentoria\r\n; 22.12.2026 10:00:00\r\n\r\n";

// The context is constructed from the host and therefore has to follow it. The directory and
// whatever a test leaves in it are removed with the fixture.
struct DbFileTest : testing::Test {
  QTemporaryDir dir;
  TRecordingHost host;
  TCommandContext context{host};

  QString PathOf(const QString& name) const { return dir.filePath(name); }
  // Gives the path in UTF-8, to compare with LinesUtf8. It matches the log only while Windows-1251
  // has all the path's characters; others are logged as "?".
  std::string LogPath(const QString& path) const { return path.toStdString(); }

  // The file is opened without text mode, so line ends and control bytes reach the disk exactly as
  // given. The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns
  // a value. The file is closed on return, so a command can read it at once.
  QString WriteFile(const QString& name, const std::string& bytes) const {
    const QString path = PathOf(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }

  static std::string ReadFile(const QString& path) { return ReadWholeFile(path); }

  void Add(const std::vector<std::pair<std::string, int32_t>>& phrases) {
    for (const auto& [text, grade] : phrases) context.Task().AddClause(text, grade, false);
  }

  TPhrases Phrases() const {
    TPhrases phrases;
    for (int32_t i = 0; i < context.Task().ClauseCount(); ++i) {
      const TClause& clause = *context.Task().GetClause(i);
      // A stored text begins with the start symbol, which is cut off here. An empty phrase is
      // stored as that symbol alone, so substr(1) is valid for it and gives "".
      phrases.emplace_back(clause.Text().substr(1), clause.Grade());
    }
    return phrases;
  }

  // The answer has to be queued before the command runs, because the command takes its path from
  // the dialog.
  void Save(const QString& path) {
    host.DialogAnswers.push_back(path);
    SaveCommand(context);
  }

  // Sets the file directly, so no dialog is recorded; SelectAndLoadCommand is the way that asks.
  void Load(const QString& path, TLoadOptions options) {
    host.DataBaseFile = path;
    LoadCommand(context, options);
  }
};

TEST_F(DbFileTest, SavingAnEmptyDatabaseWritesTheHeaderOnly) {
  host.DataBaseFile = "/previous/base.txt";
  const QString path = PathOf("empty.txt");
  Save(path);
  EXPECT_EQ(ReadFile(path), kHeader);
  ASSERT_EQ(host.SaveDialogs.size(), 1u);
  // The dialog starts from the file used before; the chosen path replaces it on the host
  // afterwards.
  EXPECT_EQ(host.SaveDialogs[0].FileName, "/previous/base.txt");
  EXPECT_EQ(host.SaveDialogs[0].Filter, "Text files|*.txt");
  EXPECT_EQ(host.SaveDialogs[0].DefaultExtension, "txt");
  EXPECT_EQ(host.DataBaseFile, path);
  EXPECT_EQ(host.LinesUtf8(),
            (std::vector<std::string>{"БД сохраняется: " + LogPath(path), FooterUtf8()}));
  EXPECT_EQ(host.Progress, (std::vector<TProgress>{{'S', 0}, {'H', 0}}));
  EXPECT_TRUE(host.Messages.empty());
}

TEST_F(DbFileTest, SavingWritesOneLinePerPhraseWithItsGradeMarkAndNoStartSymbol) {
  Add({{"abc", 1},
       {"x y", 0},
       {"q", -1},
       {"", 1},
       {"a\x01"
        "b",
        0},
       {Cp1251("мир"), 0}});
  const QString path = PathOf("base.txt");
  Save(path);
  // Grade 1 is written as "+", -1 as "-" and 0 without a mark, so the empty phrase graded 1
  // becomes a lone "+". The start symbol inside "a\x01b" is dropped, which leaves "ab".
  EXPECT_EQ(ReadFile(path), kHeader + "abc+\r\nx y\r\nq-\r\n+\r\nab\r\n" + Cp1251("мир") + "\r\n");
  EXPECT_TRUE(host.DBInfo.empty());  // the save does not refresh the statistics
  EXPECT_EQ(context.Task().ClauseCount(), 6);
}

TEST_F(DbFileTest, SavingReplacesAnExistingFile) {
  // The old text is longer than the new one, so any tail of it left in the file would show in the
  // comparison.
  const QString path = WriteFile("base.txt", "old content that is longer than the new file\r\n");
  Add({{"n", 0}});
  Save(path);
  EXPECT_EQ(ReadFile(path), kHeader + "n\r\n");
}

TEST_F(DbFileTest, SavingMovesTheProgressEveryFiftyPhrases) {
  for (int i = 0; i < 101; ++i) context.Task().AddClause("a", 0, false);
  Save(PathOf("base.txt"));
  // The position is the number of the phrase, counted from 1, and it moves on the first of every
  // fifty: 1, 51, 101.
  EXPECT_EQ(host.Progress,
            (std::vector<TProgress>{{'S', 101}, {'M', 1}, {'M', 51}, {'M', 101}, {'H', 0}}));
}

TEST_F(DbFileTest, LoadingTrimsSkipsLogsCommentsAndCutsGradeMarks) {
  const std::string content =
      "; comment one\r\n"
      "\r\n"
      "   abc +  \r\n"  // trimmed first, so the blank before the mark stays in the phrase
      "+\n"             // a lone "+": the empty phrase graded +1
      "x y\r"           // a lone CR ends a line too
      "\t;second comment\r\n"
      "q-\n"
      "last\0ignored\r\nnever seen\r\n"s;  // a NUL byte ends the text
  const QString path = WriteFile("rules.txt", content);
  Add({{"old", 1}});
  host.Phrase = "typed by the user";
  Load(path, {.Append = false, .Echo = true});

  EXPECT_EQ(Phrases(), (TPhrases{{"abc ", 1}, {"", 1}, {"x y", 0}, {"q", -1}, {"last", 0}}));
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{
                                  "БД очищена",
                                  FooterUtf8(),
                                  "Загружается файл: " + LogPath(path),
                                  "Файл " + LogPath(path) +
                                      ": байт NUL в строке 8 кончает текст; не прочитано байт "
                                      "после него: 21",
                                  " comment one",
                                  "abc     (Оценка: +1)",
                                  "    (Оценка: +1)",
                                  "x y",
                                  "second comment",
                                  "q    (Оценка: -1)",
                                  "last",
                                  "Загружено фраз: 5",
                                  FooterUtf8(),
                              }));
  // Eight lines; the phrase lines 3, 4, 5, 7 and 8 are all among the last 49.
  EXPECT_EQ(host.Progress,
            (std::vector<TProgress>{
                {'S', 8}, {'M', 3}, {'M', 4}, {'M', 5}, {'M', 7}, {'M', 8}, {'H', 0}}));
  // One step for each of the five progress moves, so events are handled at the same pace as the
  // display.
  EXPECT_EQ(host.PendingEventSteps, 5);
  EXPECT_EQ(host.Phrase, "typed by the user");
  // The text counts 12 symbols of phrases (4 + 0 + 3 + 1 + 4) plus a start symbol for each of the
  // five, which makes 17. The alphabet has the start symbol, the blank and nine letters: a, b, c,
  // x, y, q, l, s, t.
  EXPECT_EQ(FromCp1251(host.DBInfo).toStdString(),
            "\r\n    Символов в алфавите: 11"
            "\r\n      Символов в тексте: 17"
            "\r\n          Фраз в тексте: 5");
}

// The window reads Windows-1251 alone: a file written in UTF-8 is read as it is, byte for byte,
// and the log says it looks like UTF-8; the console and the module, which load the text they read
// themselves, tell it on their own channels.
TEST_F(DbFileTest, AFileThatLooksLikeUtf8IsReadAsItIsAndToldInTheLog) {
  const QString path = WriteFile("utf8.txt", "кот+\r\nab\r\n");
  Load(path, {.Append = false, .Echo = false});
  EXPECT_EQ(Phrases(), (TPhrases{{"кот", 1}, {"ab", 0}})) << "the UTF-8 bytes as they are";
  const std::vector<std::string> lines = host.LinesUtf8();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "Загружается файл: " + LogPath(path));
  EXPECT_EQ(lines[3], "Файл " + LogPath(path) +
                          ": текст похож на UTF-8, а читается как Windows-1251; файл в UTF-8 "
                          "читают sentoria-cli --encoding utf-8 и модуль Python "
                          "(encoding=\"utf-8\")");
  host.Lines.clear();
  // The same bytes handed over as text bring no encoding line: that hint belongs to the command
  // that reads the file itself.
  LoadDataBaseText(context, path, ReadFile(path), {.Append = false, .Echo = false});
  for (const std::string& line : host.LinesUtf8())
    EXPECT_EQ(line.find("UTF-8"), std::string::npos) << line;
}

TEST_F(DbFileTest, ASavedDatabaseLoadsBackIntoTheSamePhrases) {
  const TPhrases phrases = {{"abc", 1}, {"hello world", 0}, {"x", -1}, {"", 1}, {Cp1251("да"), 0}};
  Add(phrases);
  const QString path = PathOf("base.txt");
  Save(path);
  host.Lines.clear();
  // With Echo off the phrases are not logged, but the comments still are, so the two header lines
  // appear below without their ";".
  Load(path, {.Append = false, .Echo = false});
  EXPECT_EQ(Phrases(), phrases);
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{
                                  "БД очищена",
                                  FooterUtf8(),
                                  "Загружается файл: " + LogPath(path),
                                  " Saved from /opt/sentoria/sentoria",
                                  " 22.12.2026 10:00:00",
                                  "Загружено фраз: 5",
                                  FooterUtf8(),
                              }));
}

TEST_F(DbFileTest, WhatTheFileFormatCannotKeep) {
  Add({{"  pad  ", 1},  // blanks at the ends of the line go, the ones before the mark stay
       {"  pad  ", 0},  // ... and without a mark both ends are trimmed
       {"\tt\x05", 0},  // control characters at the ends go too
       {"a\x01"
        "b",
        1},         // a start symbol inside the phrase is not written
       {"ab+", 0},  // a last "+" of a fact reads back as a grade
       {"ab-", 0},
       {";x", 1},  // a phrase beginning with ";" reads back as a comment
       {"", 0}});  // the empty fact is an empty line, which is skipped
  const QString path = PathOf("base.txt");
  Save(path);
  host.Lines.clear();
  Load(path, {.Append = false, .Echo = false});
  // Six of the eight phrases come back. ";x" graded 1 was written as ";x+" and is now a comment,
  // and the empty fact left an empty line. The facts "ab+" and "ab-" return as "ab" graded 1 and
  // -1, so "ab" with 1 appears twice.
  EXPECT_EQ(Phrases(),
            (TPhrases{{"pad  ", 1}, {"pad", 0}, {"t", 0}, {"ab", 1}, {"ab", 1}, {"ab", -1}}));
  const std::vector<std::string> lines = host.LinesUtf8();
  // Two lines for the clearing, one for the file, two header comments, the lost phrase, the count
  // and the footer: the lost phrase is therefore at index 5.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[5], "x+");
  EXPECT_EQ(lines[6], "Загружено фраз: 6");
}

TEST_F(DbFileTest, AppendingKeepsTheDatabaseAndAddsDuplicates) {
  const QString path = WriteFile("base.txt", "ab+\r\ncd\r\n");
  Load(path, {.Append = true, .Echo = false});
  Load(path, {.Append = true, .Echo = false});
  // Equal phrases are not merged: a second load of the same file stores its phrases again. Neither
  // load logs a clearing, since both append.
  EXPECT_EQ(Phrases(), (TPhrases{{"ab", 1}, {"cd", 0}, {"ab", 1}, {"cd", 0}}));
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{
                                  "Загружается файл: " + LogPath(path),
                                  "Загружено фраз: 2",
                                  FooterUtf8(),
                                  "Загружается файл: " + LogPath(path),
                                  "Загружено фраз: 2",
                                  FooterUtf8(),
                              }));
}

TEST_F(DbFileTest, AnEmptyFileLoadsNoPhraseAndEmptiesTheDatabase) {
  Add({{"old", 1}});
  const QString path = WriteFile("empty.txt", "");
  // A file without phrases is still a successful load, so with Append off the old phrase is gone.
  Load(path, {.Append = false, .Echo = true});
  EXPECT_TRUE(Phrases().empty());
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{"БД очищена", FooterUtf8(),
                                                        "Загружается файл: " + LogPath(path),
                                                        "Загружено фраз: 0", FooterUtf8()}));
  EXPECT_EQ(host.Progress, (std::vector<TProgress>{{'S', 0}, {'H', 0}}));
}

TEST_F(DbFileTest, LoadingMovesTheProgressEveryFiftyLinesAndOnEachOfTheLast49) {
  // 121 lines: line 21 (100 left) is a comment and line 71 (50 left) is empty, so neither moves
  // the progress; every phrase line from 72 on does.
  std::string content;
  for (int line = 1; line <= 121; ++line)
    content += (line == 21 ? ";c" : line == 71 ? "" : "a") + std::string("\r\n");
  Load(WriteFile("base.txt", content), {.Append = true, .Echo = false});
  std::vector<TProgress> expected = {{'S', 121}};
  for (int line = 72; line <= 121; ++line) expected.push_back({'M', line});
  expected.push_back({'H', 0});
  EXPECT_EQ(host.Progress, expected);
  EXPECT_EQ(host.PendingEventSteps, 50);
}

// Only a save that writes its file leaves no unsaved phrases behind; the question before a database
// is thrown away then asks nothing.
TEST_F(DbFileTest, OnlyAWrittenSaveCountsAsSaved) {
  Add({{"ab", 1}});
  // With 61 phrases the save gets past its second progress move, at 51, where the break case stops
  // it.
  for (int i = 0; i < 60; ++i) context.Task().AddClause("a", 0, false);
  ASSERT_TRUE(context.HasUnsavedPhrases());
  const struct {
    const char* Why;
    std::optional<QString> Answer;
    bool BreakOff;
    bool Written;
  } cases[] = {
      {"a cancelled dialog", std::nullopt, false, false},
      {"a file that cannot be created", PathOf("missing/base.txt"), false, false},
      {"a break", PathOf("broken.txt"), true, false},
      {"a written file", PathOf("base.txt"), false, true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Why);
    // A request raised in one case must not carry over into the next.
    context.BreakRequest().Clear();
    host.OnProgressMoved = [&](int32_t position) {
      if (testCase.BreakOff && position == 51) context.BreakRequest().Raise();
    };
    // The queue is replaced, not extended, so each case has exactly one answer; nullopt stands for
    // a cancelled dialog.
    host.DialogAnswers = {testCase.Answer};
    EXPECT_EQ(SaveCommand(context), testCase.Written);
    // The written case has to stay last: it clears the unsaved state that the cases before it
    // check to be still set.
    EXPECT_EQ(context.HasUnsavedPhrases(), !testCase.Written);
  }
  host.Questions.clear();
  EXPECT_TRUE(MayDiscardDataBase(context));
  EXPECT_TRUE(host.Questions.empty());
  context.Task().AddClause("b", 0, false);
  EXPECT_TRUE(context.HasUnsavedPhrases());
}

TEST_F(DbFileTest, ABreakKeepsThePhrasesLoadedSoFarAndEndsTheLoadAsUsual) {
  // 120 phrase lines; the progress moves at line 20 (100 left), 70 (50 left) and from 71 on.
  std::string content;
  for (int line = 1; line <= 120; ++line) content += "p" + std::to_string(line) + "\r\n";
  host.OnProgressMoved = [&](int32_t line) {
    if (line == 70) context.BreakRequest().Raise();
  };
  host.Phrase = "typed";
  Load(WriteFile("base.txt", content), {.Append = true, .Echo = false});
  ASSERT_EQ(context.Task().ClauseCount(), 70);
  EXPECT_EQ(context.Task().GetClause(69)->Text(), "\x01p70");
  const std::vector<std::string> log = host.LinesUtf8();
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"Загрузка прервана", "Загружено фраз: 70", FooterUtf8()}));
  // No move follows 70, although each line from 71 on would have made one, so the loop ends right
  // at the break.
  EXPECT_EQ(host.Progress, (std::vector<TProgress>{{'S', 120}, {'M', 20}, {'M', 70}, {'H', 0}}));
  EXPECT_EQ(host.Phrase, "typed");
  EXPECT_EQ(host.DBInfo, DBInfoText(context.Task()));
}

TEST_F(DbFileTest, ABreakDuringASaveLeavesTheOldFileWhole) {
  const std::string oldContent = kHeader + "old+\r\n";
  const QString path = WriteFile("base.txt", oldContent);
  for (int i = 0; i < 120; ++i) context.Task().AddClause("a", 0, false);
  host.OnProgressMoved = [&](int32_t position) {
    if (position == 51) context.BreakRequest().Raise();
  };
  Save(path);
  EXPECT_EQ(ReadFile(path), oldContent);
  // Hidden files are listed too, so that a partly written temporary file left beside the old one
  // would be found.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"base.txt"});
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{"БД сохраняется: " + LogPath(path),
                                                        "Сохранение прервано", FooterUtf8()}));
  EXPECT_EQ(host.Progress, (std::vector<TProgress>{{'S', 120}, {'M', 1}, {'M', 51}, {'H', 0}}));
  EXPECT_TRUE(host.Messages.empty());
}

TEST_F(DbFileTest, ALoadEndedByAnErrorClosesTheProgressAndRestoresThePhraseField) {
  // The second phrase would need far more memory than the database may use.
  const QString path =
      WriteFile("huge.txt", "ab\r\n" + std::string(1000000, 'a') + "\r\nnever\r\n");
  host.Phrase = "typed";
  // The error passes through to the caller. The phrase added before it stays, as a load is not
  // undone.
  EXPECT_THROW(Load(path, {.Append = true, .Echo = true}), TMemoryBudgetError);
  EXPECT_EQ(Phrases(), (TPhrases{{"ab", 0}}));
  // There is no move to 2, because the progress moves only after the phrase of the line has been
  // stored.
  EXPECT_EQ(host.Progress, (std::vector<TProgress>{{'S', 3}, {'M', 1}, {'H', 0}}));
  // The wait form has to be closed while the exception unwinds, or it would stay counted as open
  // after the failed load.
  EXPECT_EQ(context.WaitFormDepth(), 0);
  EXPECT_EQ(host.Phrase, "typed");
}

TEST_F(DbFileTest, SelectingAFileShowsTheOpenDialogAndLoadsTheChoice) {
  // The name mixes Cyrillic letters, which Windows-1251 has, with one character it lacks. Only
  // that one turns into "?" in the log; the path kept on the host and used to open the file is
  // unchanged.
  const QString path = WriteFile(QString::fromUtf8("база_\u4E2D.txt"), "ab+\r\n");
  host.DataBaseFile = "/previous/base.txt";
  host.DialogAnswers.push_back(path);
  SelectAndLoadCommand(context, {.Append = true, .Echo = false});
  ASSERT_EQ(host.OpenDialogs.size(), 1u);
  EXPECT_EQ(host.OpenDialogs[0].FileName, "/previous/base.txt");
  EXPECT_EQ(host.OpenDialogs[0].Filter, "Text files|*.txt");
  EXPECT_EQ(host.OpenDialogs[0].DefaultExtension, "txt");
  EXPECT_EQ(host.DataBaseFile, path);
  EXPECT_EQ(Phrases(), (TPhrases{{"ab", 1}}));
  // A character that Windows-1251 lacks shows as "?" in the log.
  EXPECT_EQ(host.LinesUtf8().front(),
            "Загружается файл: " + dir.path().toStdString() + "/база_?.txt");
}

TEST_F(DbFileTest, CancelledDialogsDoNothing) {
  Add({{"ab", 1}});
  host.DataBaseFile = "/previous/base.txt";
  // No answer is queued, so both dialogs end as cancelled. Append is off here, and the phrase
  // still survives: the database is cleared only after a file has been chosen.
  SelectAndLoadCommand(context, {.Append = false, .Echo = true});
  SaveCommand(context);
  EXPECT_EQ(host.OpenDialogs.size(), 1u);
  EXPECT_EQ(host.SaveDialogs.size(), 1u);
  EXPECT_EQ(host.DataBaseFile, "/previous/base.txt");
  EXPECT_EQ(Phrases(), (TPhrases{{"ab", 1}}));
  EXPECT_TRUE(host.Lines.empty());
  EXPECT_TRUE(host.Progress.empty());
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(DbFileTest, AFileThatCannotBeReadLeavesTheDatabaseAsItWas) {
  const QString regularFile = WriteFile("plain.txt", "x\r\n");
  // Three ways to fail: a file that does not exist, a path that goes through a regular file as if
  // it were a folder, and a directory in place of a file.
  const QString paths[] = {PathOf("missing.txt"), regularFile + "/inside.txt", dir.path()};
  Add({{"ab", 1}, {"cd", 0}});
  host.Phrase = "typed";
  for (const QString& path : paths) {
    host.DataBaseFile = path;
    // The file is read before the database is cleared and before anything is logged, so even a
    // load that replaces the phrases leaves them alone when the reading fails.
    EXPECT_THROW(LoadCommand(context, {.Append = false, .Echo = true}), TFileError)
        << path.toStdString();
    EXPECT_EQ(Phrases(), (TPhrases{{"ab", 1}, {"cd", 0}})) << path.toStdString();
    EXPECT_EQ(host.DataBaseFile, path);
  }
  EXPECT_TRUE(host.Lines.empty());
  EXPECT_TRUE(host.Progress.empty());
  EXPECT_EQ(host.Phrase, "typed");
}

TEST_F(DbFileTest, AFailedSaveIsReportedAndLeavesEverythingAsItWas) {
  const std::string plainContent = "keep me\r\n";
  const QString regularFile = WriteFile("plain.txt", plainContent);
  const QString paths[] = {PathOf("no such folder/base.txt"), regularFile + "/base.txt"};
  Add({{"ab", 1}});
  for (const QString& path : paths) {
    // The host keeps recording across both paths, so the records are emptied to let the checks see
    // one save at a time.
    host.Lines.clear();
    host.Messages.clear();
    host.Progress.clear();
    Save(path);
    ASSERT_EQ(host.Messages.size(), 1u) << path.toStdString();
    const QString description = host.Messages.front();
    EXPECT_FALSE(description.isEmpty());
    EXPECT_EQ(host.LinesUtf8(),
              (std::vector<std::string>{"БД сохраняется: " + LogPath(path),
                                        "Ошибка: " + description.toStdString(), FooterUtf8()}));
    // The progress is opened and closed without a move: the save fails before the first phrase is
    // written.
    EXPECT_EQ(host.Progress, (std::vector<TProgress>{{'S', 1}, {'H', 0}}));
    // The chosen path stays on the host even though nothing was written to it.
    EXPECT_EQ(host.DataBaseFile, path);
    EXPECT_FALSE(QFile::exists(path));
  }
  EXPECT_EQ(ReadFile(regularFile), plainContent);
  EXPECT_EQ(Phrases(), (TPhrases{{"ab", 1}}));
}

TEST_F(DbFileTest, AWriteThatFailsHalfwayLeavesTheExistingFileByteForByte) {
  const std::string oldContent = kHeader + "old phrase+\r\n";
  const QString path = WriteFile("base.txt", oldContent);
  for (int i = 0; i < 20; ++i) context.Task().AddClause("a longer phrase for the file", 1, false);
  {
    // The new text takes 682 bytes, 62 of header and 20 lines of 31, so a limit of 200 stops it
    // partway. The inner block ends the limit's lifetime right after the save, before the files
    // are checked.
    const TFileSizeLimit limit(200);
    Save(path);
  }
  ASSERT_EQ(host.Messages.size(), 1u);
  EXPECT_EQ(host.LinesUtf8()[1], "Ошибка: " + host.Messages.front().toStdString());
  EXPECT_EQ(host.Progress.back(), (TProgress{'H', 0}));
  EXPECT_EQ(host.LinesUtf8().back(), FooterUtf8());
  // The existing file is compared whole, since a failed write must neither shorten it nor mix new
  // lines into it.
  EXPECT_EQ(ReadFile(path), oldContent);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"base.txt"});
}

}  // namespace
