/*
 * Runs questionnaires from temporary files against a recording host and checks the log, the
 * progress calls, the dialogs, the phrase database and the returned results. Small helpers rebuild
 * the expected log lines in Windows-1251, so whole logs can be compared exactly. The context keeps
 * its database and the host its log from one run to the next within a test, so a test that runs
 * repeatedly resets what it compares. Further tests turn the results into JSON and CSV, and the
 * last ones call the pair reader, the table writer and the help text without a questionnaire file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "commands/CommandContext.h"
#include "commands/LogCommands.h"
#include "commands/questionnaire/AnketaResults.h"
#include "commands/questionnaire/AnketaStats.h"
#include "commands/questionnaire/Questionnaire.h"
#include "tests/support/RecordingHost.h"
#include "text/Cp1251Literal.h"
#include "text/TextLines.h"
#include "util/MyFunc.h"

namespace {

using TLines = std::vector<std::string>;
using TProgress = std::vector<TRecordingHost::TProgressCall>;

std::string Blanks(size_t count) {
  return std::string(count, ' ');
}

// Byte 0x97 is the em dash in Windows-1251. The trailing blank is part of the line and counts in
// the exact comparisons.
const std::string kFooter = std::string(67, '\x97') + " ";
const std::string kSeparator(74, '.');
// The widths match those of Row: 17 + 6 + 17 = 40 for the name, then three columns of 10 (1 + 7 +
// 2, 1 + 8 + 1, 4 + 1 + 5), with one blank between neighbours.
const std::string kHeading = Blanks(17) + Cp1251("Группа") + Blanks(17) + " " + Blanks(1) +
                             Cp1251("Ответов") + Blanks(2) + " " + Blanks(1) + Cp1251("Вопросов") +
                             Blanks(1) + " " + Blanks(4) + "%" + Blanks(5);
const std::string kDone = Cp1251("Анкетирование завершено.");
const std::string kUnnamed = Cp1251("<Непоименованная группа вопросов>");
const std::string kTotal = Cp1251("<Итого, по анкете>");

// A number centred in a column of 10: the blanks before and after it, by its length.
std::string Cell(const std::string& number) {
  // Indexed by length minus one: "66.7" has 4 characters and takes {3, 3}, so 3 + 4 + 3 = 10. Odd
  // leftovers put the extra blank after the number. An empty number or one longer than 5
  // characters makes at() throw, which is why Row leaves an empty percentage out instead of
  // passing it here.
  const std::vector<std::pair<size_t, size_t>> blanks = {{4, 5}, {4, 4}, {3, 4}, {3, 3}, {2, 3}};
  const auto [before, after] = blanks.at(number.size() - 1);
  return Blanks(before) + number + Blanks(after);
}

// A table row; Percent empty when nothing was asked.
std::string Row(const std::string& name, const std::string& right, const std::string& asked,
                const std::string& percent) {
  // The name is right-aligned in 40 bytes, one byte per letter in Windows-1251. It must not be
  // longer than 40, because the subtraction is unsigned and would wrap to a huge count.
  std::string row = Blanks(40 - name.size()) + name + " " + Cell(right) + " " + Cell(asked) + " ";
  if (!percent.empty()) row += Cell(percent);
  return row;
}

// The question and its bar are logged before the answer is worked out, and the verdict is then
// appended to that same line. The answer passed here is the expected one from the file; what the
// program said goes to the next line, built by Answered.
std::string Wrong(const std::string& question, const std::string& answer) {
  return question + "|" + Cp1251(" - ошибка! Должно быть \"") + answer + "\"";
}

// The line after a wrong verdict: what the program answered.
std::string Answered(const std::string& answer) {
  return Cp1251("   ответ программы: ") + answer;
}

std::string Right(const std::string& question) {
  return question + "|" + Cp1251(" - правильно");
}

// The name is inserted as it is, so Cyrillic names must be passed already converted to
// Windows-1251.
std::string Group(const std::string& name) {
  return Cp1251("Группа вопросов \"") + name + "\"";
}

// Each test gets its own folder, host and context. The host is declared before the context that is
// built from it.
class QuestionnaireRun : public testing::Test {
 protected:
  // Writes a questionnaire file with the given bytes and gives back its path.
  QString WriteFile(const std::string& bytes, const QString& name = "test.anc") {
    // Opening for writing truncates, so repeated runs under the default name replace the earlier
    // questionnaire. The file closes when the function returns, so its bytes are written out
    // before the caller uses the path.
    const QString path = FDir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }

  // Runs a file of the given lines (UTF-8, joined by CR LF) and gives back the log.
  const TLines& Run(const std::vector<std::string>& lines) {
    std::string bytes;
    // The last line gets a line break too, and no empty line is counted after it: the progress
    // test below sees 4 lines for 4 strings.
    for (const std::string& line : lines) bytes += Cp1251(line) + "\r\n";
    FPath = WriteFile(bytes);
    FResults = RunAnketa(FContext, FPath);
    // This is a reference to the host's live log, not a copy. A later run adds to it, and lines
    // from before this run are still in it unless the test cleared them.
    return FHost.Lines;
  }

  std::string StartLine() const {
    return Cp1251("Проведение анкетирования файлом ") + FPath.toStdString();
  }

  // The log from "Анкетирование завершено." on.
  TLines Tail() const {
    // After a finished run the indexes are fixed: 0 is the closing message, 1 to 3 are separator,
    // heading and separator, and 4 is the first group row if there is one. A run that was broken
    // off or failed has no closing message and gives an empty result, so indexing it would be out
    // of range.
    for (size_t i = 0; i < FHost.Lines.size(); ++i)
      if (FHost.Lines[i] == kDone) return TLines(FHost.Lines.begin() + i, FHost.Lines.end());
    return {};
  }

  QTemporaryDir FDir;
  TRecordingHost FHost;
  TCommandContext FContext{FHost};
  QString FPath;
  TAnketaResults FResults;  // of the last Run
};

// The database is empty, so nothing can continue "abc" and the program's answer is the question
// itself. The path used last is offered in the dialog, and the chosen one replaces it.
TEST_F(QuestionnaireRun, OnePairFromTheDialogLogsTheWholeRun) {
  FHost.AnketaFile = "/old/previous.anc";
  const QString path = WriteFile(Cp1251("abc\r\nabcd\r\n"), "one.ank");
  FHost.DialogAnswers.push_back(path);

  DoAnketaActionCommand(FContext);

  ASSERT_EQ(FHost.OpenDialogs.size(), 1u);
  EXPECT_EQ(FHost.OpenDialogs[0].FileName, "/old/previous.anc");
  EXPECT_EQ(FHost.OpenDialogs[0].Filter,
            QString::fromUtf8("Файлы анкет|*.anc;*.an;*.ank|Тектовые файлы|*.txt|Все файлы|*.*"));
  EXPECT_EQ(FHost.AnketaFile, path);
  const TLines expected = {
      Cp1251("Проведение анкетирования файлом ") + path.toStdString(),
      Wrong("abc", "abcd"),
      Answered("abc"),
      kDone,
      kSeparator,
      kHeading,
      kSeparator,
      Row(kUnnamed, "0", "1", "0.0"),
      kFooter,
  };
  EXPECT_EQ(FHost.Lines, expected);
  EXPECT_TRUE(FHost.Messages.empty());
  // The first call carries the number of lines, then one call follows for each line, and the last
  // one ends the display.
  EXPECT_EQ(FHost.Progress, (TProgress{{'S', 2}, {'M', 1}, {'M', 2}, {'H', 0}}));
  EXPECT_EQ(FHost.DBInfo, DBInfoText(FContext.Task()));
}

// No dialog answer is queued here, which the recording host takes as a cancelled dialog. The
// remembered path must survive that.
TEST_F(QuestionnaireRun, CancelledDialogDoesNothing) {
  FHost.AnketaFile = "/old/previous.anc";
  DoAnketaActionCommand(FContext);
  EXPECT_TRUE(FHost.Lines.empty());
  EXPECT_TRUE(FHost.Progress.empty());
  EXPECT_EQ(FHost.AnketaFile, "/old/previous.anc");
}

// The unnamed group exists from the start, but it was asked nothing here and so gets no row. The
// total row appears because a group was named.
TEST_F(QuestionnaireRun, GroupKeyFirstGivesGroupRowAndTotal) {
  const TLines& log = Run({";$GROUP A", "q1", "a1", "q2", "a2"});
  EXPECT_EQ(log,
            (TLines{StartLine(), Group("A"), Wrong("q1", "a1"), Answered("q1"), Wrong("q2", "a2"),
                    Answered("q2"), kDone, kSeparator, kHeading, kSeparator,
                    Row("A", "0", "2", "0.0"), kSeparator, Row(kTotal, "0", "2", "0.0"), kFooter}));
}

// With no group rows the two separators stand next to each other. Zero questions leave the
// percentage column out instead of showing 0.0.
TEST_F(QuestionnaireRun, GroupWithoutQuestionsGivesTotalWithoutPercentage) {
  Run({";$GROUP A"});
  EXPECT_EQ(Tail(), (TLines{kDone, kSeparator, kHeading, kSeparator, kSeparator,
                            Row(kTotal, "0", "0", ""), kFooter}));
}

// A comment is logged without its semicolon, so ";" alone gives an empty log line, while an empty
// line in the file logs nothing. Both still move the progress.
TEST_F(QuestionnaireRun, CommentsOnlyGiveNoRowsAndProgressCountsEveryLine) {
  const TLines& log = Run({"; first", "", ";", "; $CLEAR"});
  EXPECT_EQ(log, (TLines{StartLine(), " first", "", " $CLEAR", kDone, kSeparator, kHeading,
                         kSeparator, kFooter}));
  EXPECT_EQ(FHost.Progress,
            (TProgress{{'S', 4}, {'M', 1}, {'M', 2}, {'M', 3}, {'M', 4}, {'H', 0}}));
  EXPECT_TRUE(FHost.Messages.empty());
}

TEST_F(QuestionnaireRun, ControlKeysAreExactAndCaseSensitive) {
  const std::string unknown = "Неизвестный ключ управления анкетированием: ";
  struct TCase {
    std::string Line;
    std::string Logged;
    bool DeclaresGroup;
  };
  // Blanks around the line are cut before the key is compared, so ";$GROUP   " is reported as
  // ";$GROUP", a key without a name. A blank between the semicolon and the dollar sign makes the
  // line an ordinary comment.
  const std::vector<TCase> cases = {
      {";$CLEAR", "БД очищена", false},
      {" \t;$CLEAR   ", "БД очищена", false},
      {";$clear", unknown + ";$clear", false},
      {";$CLEAR now", unknown + ";$CLEAR now", false},
      {";$START_ADD", "Включен режим добавления в БД", false},
      {";$END_ADD", "Режим добавления в БД отключен", false},
      {";$GROUP", unknown + ";$GROUP", false},
      {";$GROUP   ", unknown + ";$GROUP", false},
      {";$Group B", unknown + ";$Group B", false},
      {";$GROUP  Имя с пробелом  ", "Группа вопросов \"Имя с пробелом\"", true},
      {";$", unknown + ";$", false},
      {"; $CLEAR", " $CLEAR", false},
  };
  for (const TCase& testCase : cases) {
    SCOPED_TRACE(testCase.Line);
    // The host's log grows from run to run, and the fixed indexes below need it to start with this
    // run's opening line.
    FHost.Lines.clear();
    const TLines& log = Run({testCase.Line});
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], Cp1251(testCase.Logged));
    EXPECT_EQ(log[2], kDone);
    // Five lines are the closing message, separator, heading, separator and footer. A declared
    // group adds a separator and the total row, though it asked nothing.
    EXPECT_EQ(Tail().size(), testCase.DeclaresGroup ? 7u : 5u);
  }
}

TEST_F(QuestionnaireRun, ClearKeyEmptiesTheDatabase) {
  FContext.Task().AddClause("abc", 1, false);
  Run({";$CLEAR"});
  EXPECT_EQ(FContext.Task().ClauseCount(), 0);
  EXPECT_EQ(FHost.DBInfo, DBInfoText(FContext.Task()));
}

// Unsaved phrases are offered to be saved before the clear key throws them away; without leave to
// throw them away the run ends there as a break ends it.
TEST_F(QuestionnaireRun, ClearKeyAsksFirstWhenPhrasesAreUnsaved) {
  const QString saved = FDir.filePath("saved.txt");
  const struct {
    const char* Why;
    THost::TAnswer Answer;
    // Empty stands for a cancelled save dialog. In the No and Cancel cases no save is expected, so
    // there it has no effect.
    std::optional<QString> SaveTo;  // the save dialog's answer
    bool Clears;
  } cases[] = {
      {"Нет", THost::TAnswer::No, std::nullopt, true},
      {"Отмена", THost::TAnswer::Cancel, std::nullopt, false},
      {"Да, the save dialog cancelled", THost::TAnswer::Yes, std::nullopt, false},
      {"Да, saved", THost::TAnswer::Yes, saved, true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Why);
    // Reset before adding, so that each case starts with exactly one unsaved phrase whatever the
    // case before it left behind.
    FContext.ResetTask();
    FContext.Task().AddClause("abc", 1, false);
    FHost.Lines.clear();
    FHost.Questions.clear();
    FHost.DataBaseFile = "/old/base.txt";
    FHost.QuestionAnswers = {testCase.Answer};
    FHost.DialogAnswers = {testCase.SaveTo};
    // The pair after the key would be asked only if the run goes on. After a refusal the run ends
    // at the key, but the table is still written, so the check for the dotted line holds in all
    // four cases.
    Run({";$CLEAR", "q", "qa"});
    EXPECT_EQ(FHost.Questions, std::vector<QString>{QString::fromUtf8("Сохранить изменения БД?")});
    EXPECT_EQ(FContext.Task().ClauseCount(), testCase.Clears ? 0 : 1);
    const auto logged = [&](const char* line) {
      return std::find(FHost.Lines.begin(), FHost.Lines.end(), Cp1251(line)) != FHost.Lines.end();
    };
    EXPECT_EQ(logged("БД очищена"), testCase.Clears);
    EXPECT_EQ(logged("Анкетирование прервано"), !testCase.Clears);
    EXPECT_TRUE(
        logged("......................................................................."
               "..."))
        << "the result table";
    EXPECT_EQ(FHost.DataBaseFile, testCase.Clears ? QString() : QString("/old/base.txt"))
        << "a cleared database is in no file";
  }
  // Only the last case saves. Grade 1 is written back as a trailing plus, the same form in which
  // phrases are typed.
  EXPECT_TRUE(ReadWholeFile(saved).ends_with("abc+\r\n"));
}

// Turning add mode on discards "q1", so the next line after add mode starts a fresh pair. Clearing
// the database between "q3" and "a3" leaves the question waiting. The final "unanswered" never
// gets an answer line, so the table counts 2 questions.
TEST_F(QuestionnaireRun, StartAddDropsThePendingQuestionAndClearKeepsIt) {
  const TLines& log =
      Run({"q1", ";$START_ADD", "x", ";$END_ADD", "q2", "a2", "q3", ";$CLEAR", "a3", "unanswered"});
  ASSERT_GE(log.size(), 10u);
  // Index 0 is the opening line, 1 the start of add mode, 2 and 3 the phrase "x" with its footer,
  // and 4 the end of add mode.
  EXPECT_EQ(log[5], Wrong("q2", "a2"));
  EXPECT_EQ(log[6], Answered("q2"));
  EXPECT_EQ(log[7], Cp1251("БД очищена"));
  EXPECT_EQ(log[8], Wrong("q3", "a3"));
  EXPECT_EQ(log[9], Answered("q3"));
  EXPECT_EQ(Tail()[4], Row(kUnnamed, "0", "2", "0.0"));
}

// Each phrase logs the same two lines as a phrase added by hand, and a comment inside add mode is
// still a comment. The phrases are used within the same run: the answer to "q" is continued to
// "qabcde+" instead of staying bare as it would with an empty database.
TEST_F(QuestionnaireRun, AddModeStoresGradedPhrasesWithEcho) {
  const TLines& log =
      Run({";$START_ADD", "abc+", "de-", "; note", "fg", "++", ";$END_ADD", "q", "a"});
  const std::string add = Cp1251("Добавление фразы: ");
  EXPECT_EQ(log, (TLines{StartLine(),
                         Cp1251("Включен режим добавления в БД"),
                         add + "abc" + Cp1251("    (Оценка: +1)"),
                         kFooter,
                         add + "de" + Cp1251("    (Оценка: -1)"),
                         kFooter,
                         " note",
                         add + "fg",
                         kFooter,
                         add + "+" + Cp1251("    (Оценка: +1)"),
                         kFooter,
                         Cp1251("Режим добавления в БД отключен"),
                         Wrong("q", "a"),
                         Answered("qabcde+"),
                         kDone,
                         kSeparator,
                         kHeading,
                         kSeparator,
                         Row(kUnnamed, "0", "1", "0.0"),
                         kFooter}));
  const TTask& task = FContext.Task();
  // The loop indexes the expected list by clause number, so a wrong count has to stop the test
  // here.
  ASSERT_EQ(task.ClauseCount(), 4);
  const std::vector<std::pair<std::string, int32_t>> stored = {
      {"abc", 1}, {"de", -1}, {"fg", 0}, {"+", 1}};
  for (int32_t i = 0; i < task.ClauseCount(); ++i) {
    EXPECT_EQ(task.GetClause(i)->Text(), StartSymbol + stored[i].first);
    EXPECT_EQ(task.GetClause(i)->Grade(), stored[i].second);
  }
}

// The 99 named groups fill the limit. After a refused key the last accepted group stays current
// and the run goes on, so G99 collects its own question and two more, and the total is 99 + 2 =
// 101.
TEST_F(QuestionnaireRun, HundredthGroupIsRefusedAndItsQuestionsCountInTheLastGroup) {
  std::vector<std::string> lines;
  for (int group = 1; group <= 99; ++group)
    lines.insert(lines.end(), {";$GROUP G" + std::to_string(group), "q", "a"});
  // A refused key leaves the pending question waiting.
  lines.insert(lines.end(), {"q", ";$GROUP G100", "a", "q", "a", ";$GROUP G101"});
  const TLines& log = Run(lines);

  const std::string refused = Cp1251("Невозможно создать для анкеты новую группу \"");
  const std::string tooMany = Cp1251("\" - число групп слишком велико");
  // Each group logs its key, the wrong verdict and the program's answer.
  EXPECT_EQ(log[1 + 99 * 3], refused + "G100" + tooMany);
  // Between the two refusals lie two questions of two log lines each, hence 5 lines further on.
  EXPECT_EQ(log[1 + 99 * 3 + 5], refused + "G101" + tooMany);
  const TLines tail = Tail();
  // Four lines of head, 99 group rows, then separator, total and footer. The unnamed group asked
  // nothing and has no row.
  ASSERT_EQ(tail.size(), 4u + 99u + 3u);
  EXPECT_EQ(tail[4], Row("G1", "0", "1", "0.0"));
  EXPECT_EQ(tail[4 + 98], Row("G99", "0", "3", "0.0"));
  EXPECT_EQ(tail[4 + 99], kSeparator);
  EXPECT_EQ(tail[4 + 100], Row(kTotal, "0", "101", "0.0"));
}

// The rule abcdef+ continues "abc" to "abcdef" and "ab" to "abcdef".
const std::vector<std::string> kRuleLines = {";$START_ADD", "abcdef+", ";$END_ADD"};

std::vector<std::string> WithRule(std::vector<std::string> lines) {
  lines.insert(lines.begin(), kRuleLines.begin(), kRuleLines.end());
  return lines;
}

TEST_F(QuestionnaireRun, RightAndWrongAnswersAreCountedPerGroup) {
  // The answer line is the whole continued text; "Включать ответ в БД" plays no part.
  FHost.Answer.IncludeInDataBase = true;
  // Group A logs at index 5, its right answer at 6, and its wrong one at 7 with the program's
  // answer at 8; group B follows at 9 and 10. The closing "x" has no answer and is not counted,
  // which leaves 2 right of 3, or 66.7 percent.
  Run(WithRule({";$GROUP A", "abc", "abcdef", "ab", "abcdeX", ";$GROUP B", "a", "abcdef", "x"}));
  const TLines& log = FHost.Lines;
  ASSERT_GE(log.size(), 11u);
  EXPECT_EQ(log[6], Right("abc"));
  EXPECT_EQ(log[7], Wrong("ab", "abcdeX"));
  EXPECT_EQ(log[8], Answered("abcdef"));
  EXPECT_EQ(log[10], Right("a"));
  EXPECT_EQ(Tail(), (TLines{kDone, kSeparator, kHeading, kSeparator, Row("A", "1", "2", "50.0"),
                            Row("B", "1", "1", "100.0"), kSeparator, Row(kTotal, "2", "3", "66.7"),
                            kFooter}));
  EXPECT_EQ(FContext.Task().ClauseCount(), 1) << "no answer is stored";
}

TEST_F(QuestionnaireRun, AnswersFollowTheAnswerParameters) {
  // The limit counts the appended symbols, not the whole text: "abc" may grow by two, to "abcde".
  // The same question is therefore right with the first expected answer and wrong with the second.
  FHost.Answer.Limits.MaxLength = 2;
  Run(WithRule({"abc", "abcde", "abc", "abcdef"}));
  EXPECT_EQ(FHost.Lines[5], Right("abc"));
  EXPECT_EQ(FHost.Lines[6], Wrong("abc", "abcdef"));
}

TEST_F(QuestionnaireRun, ABreakBetweenLinesEndsWithTheTableOfWhatWasAsked) {
  // Raised as line 8 comes up: the questions of lines 4 to 7 are answered, line 8 is not read.
  FHost.OnProgressMoved = [&](int32_t line) {
    if (line == 8) FContext.BreakRequest().Raise();
  };
  const TLines& log = Run(WithRule({"abc", "abcdef", "ab", "abX", "abc", "abcdef"}));
  EXPECT_EQ(TLines(log.begin() + 5, log.end()),
            (TLines{Right("abc"), Wrong("ab", "abX"), Answered("abcdef"),
                    Cp1251("Анкетирование прервано"), kSeparator, kHeading, kSeparator,
                    Row(kUnnamed, "1", "2", "50.0"), kFooter}));
  // The progress display is ended after a break as well, not just after a full run.
  EXPECT_EQ(FHost.Progress.back(), (TRecordingHost::TProgressCall{'H', 0}));
  EXPECT_EQ(FHost.DBInfo, DBInfoText(FContext.Task()));
}

TEST_F(QuestionnaireRun, ABreakInsideAnAnswerDoesNotCountItsQuestion) {
  // The second question's continuation breaks off after its first step.
  FHost.OnKeepResponsive = [&] {
    // The log's last line is "ab|" only while the second question is being answered, so the first
    // question runs through undisturbed. No verdict is appended after the break, and the bare
    // "ab|" stays in the log.
    if (FHost.Lines.back() == "ab|") FContext.BreakRequest().Raise();
  };
  const TLines& log = Run(WithRule({"abc", "abcdef", "ab", "abcdef"}));
  EXPECT_EQ(TLines(log.begin() + 5, log.end()),
            (TLines{Right("abc"), "ab|", Cp1251("Анкетирование прервано"), kSeparator, kHeading,
                    kSeparator, Row(kUnnamed, "1", "1", "100.0"), kFooter}));
  EXPECT_EQ(FContext.Task().ClauseCount(), 1);
  // The rule alone accounts for 7 entries: the start symbol and the six letters of "abcdef". A
  // higher number would mean that the interrupted question had stayed in the database.
  EXPECT_EQ(FContext.Task().EntryCount(), 7) << "no question phrase is left behind";
}

// The log line for the key keeps the whole name; the cut applies to the table. The expected row is
// put together by hand because Row cannot take a name of more than 40 bytes. Converting before
// substr makes 40 bytes equal 40 letters.
TEST_F(QuestionnaireRun, LongGroupNameIsCutInTheTable) {
  const std::string name = "Группа с очень длинным именем, длиннее сорока знаков";
  Run({";$GROUP " + name, "q", "a"});
  EXPECT_EQ(FHost.Lines[1], Group(Cp1251(name)));
  EXPECT_EQ(Tail()[4],
            Cp1251(name).substr(0, 40) + " " + Cell("0") + " " + Cell("1") + " " + Cell("0.0"));
}

// The questions after a NUL byte are never asked, and the log says which line it ended and how much
// was left unread.
TEST_F(QuestionnaireRun, LinesSplitAtEveryLineBreakAndNulEndsTheText) {
  FPath = WriteFile(std::string("q1\ra1\nq2\r\na2\n\0q3\na3\n", 20));
  RunAnketa(FContext, FPath);
  const std::string nulEnd = Cp1251("Файл ") + FPath.toStdString() +
                             Cp1251(
                                 ": байт NUL в строке 5 кончает текст; не прочитано байт "
                                 "после него: 6");
  EXPECT_EQ(FHost.Lines, (TLines{StartLine(), nulEnd, Wrong("q1", "a1"), Answered("q1"),
                                 Wrong("q2", "a2"), Answered("q2"), kDone, kSeparator, kHeading,
                                 kSeparator, Row(kUnnamed, "0", "2", "0.0"), kFooter}));
  // The progress is set up for the four readable lines only, without the line that holds the NUL.
  EXPECT_EQ(FHost.Progress.front(), (TRecordingHost::TProgressCall{'S', 4}));
}

TEST_F(QuestionnaireRun, AFileThatLooksLikeUtf8IsToldInTheLogOnce) {
  // The literal is written as UTF-8 without the conversion that Run applies. The note must follow
  // the opening line directly, and the search for "UTF-8" works on the log's bytes because those
  // characters are the same in both encodings.
  FPath = WriteFile("кот\r\nкот спит\r\n");
  RunAnketa(FContext, FPath);
  ASSERT_GE(FHost.Lines.size(), 2u);
  EXPECT_EQ(FHost.Lines[0], StartLine());
  EXPECT_EQ(FHost.Lines[1], Cp1251("Файл ") + FPath.toStdString() +
                                Cp1251(": текст похож на UTF-8, а читается как Windows-1251; "
                                       "файл в UTF-8 читают sentoria-cli --encoding utf-8 и "
                                       "модуль Python (encoding=\"utf-8\")"));
  EXPECT_EQ(std::count_if(
                FHost.Lines.begin(), FHost.Lines.end(),
                [](const std::string& line) { return line.find("UTF-8") != std::string::npos; }),
            1);
}

// Reading fails before the progress display is started and before any table is written, so the log
// holds just the opening line and the footer. The database is left as it was, and the chosen path
// is remembered even though the file could not be read.
TEST_F(QuestionnaireRun, MissingFileShowsTheErrorAndEndsWithFooter) {
  FContext.Task().AddClause("abc", 1, false);
  const QString path = FDir.filePath("missing.anc");
  FHost.DialogAnswers.push_back(path);

  const std::optional<TAnketaResults> results = DoAnketaActionCommand(FContext);

  // The results hold the error, which a caller without a message box (Python) raises again.
  ASSERT_TRUE(results && results->Failure);
  EXPECT_THROW(std::rethrow_exception(results->Failure), TFileError);
  EXPECT_FALSE(results->TableWritten);
  EXPECT_EQ(FHost.AnketaFile, path);
  EXPECT_EQ(FHost.Lines,
            (TLines{Cp1251("Проведение анкетирования файлом ") + path.toStdString(), kFooter}));
  ASSERT_EQ(FHost.Messages.size(), 1u);
  const QString prefix = QString::fromUtf8("При проведении анкетирования произошла ошибка:\r\n");
  EXPECT_TRUE(FHost.Messages[0].startsWith(prefix)) << FHost.Messages[0].toStdString();
  // The reason after the prefix is checked only for being there, not for its wording.
  EXPECT_GT(FHost.Messages[0].size(), prefix.size());
  EXPECT_TRUE(FHost.Progress.empty());
  EXPECT_EQ(FContext.Task().ClauseCount(), 1);
  EXPECT_EQ(FHost.DBInfo, DBInfoText(FContext.Task()));
}

// The JSON lines of a run, parsed.
std::vector<QJsonObject> ParsedJson(const TAnketaResults& results) {
  std::vector<QJsonObject> objects;
  for (const std::string& line : AnketaJsonLines(results)) {
    QJsonParseError error;
    // A line that does not parse gives an empty object and a failed expectation, but the list
    // keeps one object per line, so the indexes used by the callers stay right.
    objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object());
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
  }
  return objects;
}

TEST_F(QuestionnaireRun, ResultsAsJsonHoldEveryAnswerAndTheTablesCounts) {
  FHost.Answer.Limits.MaxLength = 2;
  // With two symbols allowed, "x" becomes "xab" (wrong), "abc" becomes "abcde" (right), "ab"
  // becomes "abcd" (wrong) and "a" becomes "abc" (right). That makes four questions, then rows for
  // the unnamed group, A and C, then the total.
  Run(WithRule(
      {"x", "y", ";$GROUP A", "abc", "abcde", "ab", "abX", ";$GROUP B", ";$GROUP C", "a", "abc"}));
  const TAnketaResults& results = FResults;
  ASSERT_TRUE(results.TableWritten);
  EXPECT_FALSE(results.Failure);
  const std::vector<QJsonObject> objects = ParsedJson(results);
  ASSERT_EQ(objects.size(), 4u + 3u + 1u);
  // The questions in order, each with what the program answered and how it stopped.
  EXPECT_EQ(QJsonDocument(objects[2]).toJson(QJsonDocument::Compact),
            R"({"answer":"abcd","expected":"abX","group":"A","kind":"question","question":"ab",)"
            R"("right":false,"steps":[{"code":99,"symbol":"c","weight":7},)"
            R"({"code":100,"symbol":"d","weight":7}],"stop":"length"})");
  EXPECT_EQ(objects[0]["group"].toString(), "<Непоименованная группа вопросов>");
  EXPECT_EQ(objects[0]["answer"].toString(), "xab");
  EXPECT_EQ(objects[0]["stop"].toString(), "length");
  EXPECT_TRUE(objects[1]["right"].toBool());
  EXPECT_EQ(objects[3]["group"].toString(), "C");
  // Then a row per group of the table, with the same counts, and the total: B asked nothing.
  const TLines tail = Tail();
  for (size_t i = 4; i < objects.size(); ++i) {
    const QJsonObject& row = objects[i];
    // The JSON holds the percentage as a number, while the table shows one decimal place.
    // Formatting it the same way lets each row be looked up in the logged table, with the name
    // converted back to Windows-1251.
    const std::string percent = RealToStr(1, 1, row["percent"].toDouble());
    const std::string line =
        Row(Cp1251(row["group"].toString().toStdString()), std::to_string(row["right"].toInt()),
            std::to_string(row["asked"].toInt()), percent);
    EXPECT_NE(std::find(tail.begin(), tail.end(), line), tail.end()) << line;
    EXPECT_EQ(row["kind"].toString(), i + 1 == objects.size() ? "total" : "group");
  }
  EXPECT_EQ(objects[5]["group"].toString(), "A");
  EXPECT_EQ(objects[5]["right"].toInt(), 1);
  EXPECT_EQ(objects[5]["percent"].toDouble(), 50.0);
  EXPECT_EQ(objects[7]["asked"].toInt(), 4);
  EXPECT_EQ(objects[7]["right"].toInt(), 2);
}

TEST_F(QuestionnaireRun, ResultsWithoutATableHoldTheAnswersOnly) {
  // Without a named group the table has no total row; the results name one all the same.
  const TAnketaResults oneGroup = RunAnketa(FContext, WriteFile("q\r\na\r\n"));
  const std::vector<QJsonObject> objects = ParsedJson(oneGroup);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[2]["kind"].toString(), "total");
  EXPECT_FALSE(oneGroup.TotalRow);
  const TAnketaResults nothingAsked = RunAnketa(FContext, WriteFile(";$GROUP A\r\n"));
  const std::vector<QJsonObject> total = ParsedJson(nothingAsked);
  // The group that asked nothing gets no object, so the total stands alone. Its percentage is
  // null, which keeps "nothing asked" apart from "none right".
  ASSERT_EQ(total.size(), 1u);
  EXPECT_TRUE(total[0]["percent"].isNull());
  // A run that failed before its table gives no JSON at all, not even a total.
  const TAnketaResults failed = RunAnketa(FContext, FDir.filePath("missing.anc"));
  EXPECT_FALSE(failed.TableWritten);
  EXPECT_TRUE(AnketaJsonLines(failed).empty());
}

// Each question row is followed by one row per appended symbol: "ab" grows by 4 to "abcdef", "abc"
// by 3. Step rows repeat number, group and question and leave the seven fields from expected to
// appended empty. A field with a comma or a quote is quoted with its inner quotes doubled, which
// also applies to the total's name because of its comma.
TEST_F(QuestionnaireRun, ResultsAsCsvHaveAHeaderAndQuoteWhatNeedsIt) {
  Run(WithRule({";$GROUP Имя, с \"кавычками\"", "ab", "ab,c", "abc", "abcdef"}));
  EXPECT_EQ(
      AnketaCsvRows(FResults),
      (TLines{"kind,number,group,question,expected,answer,asked,right,percent,stop,appended,step,"
              "code,symbol,weight",
              "question,1,\"Имя, с \"\"кавычками\"\"\",ab,\"ab,c\",abcdef,1,0,0,empty,4,,,,",
              "step,1,\"Имя, с \"\"кавычками\"\"\",ab,,,,,,,,1,99,c,7",
              "step,1,\"Имя, с \"\"кавычками\"\"\",ab,,,,,,,,2,100,d,7",
              "step,1,\"Имя, с \"\"кавычками\"\"\",ab,,,,,,,,3,101,e,7",
              "step,1,\"Имя, с \"\"кавычками\"\"\",ab,,,,,,,,4,102,f,7",
              "question,2,\"Имя, с \"\"кавычками\"\"\",abc,abcdef,abcdef,1,1,100,empty,3,,,,",
              "step,2,\"Имя, с \"\"кавычками\"\"\",abc,,,,,,,,1,100,d,7",
              "step,2,\"Имя, с \"\"кавычками\"\"\",abc,,,,,,,,2,101,e,7",
              "step,2,\"Имя, с \"\"кавычками\"\"\",abc,,,,,,,,3,102,f,7",
              "group,,\"Имя, с \"\"кавычками\"\"\",,,,2,1,50,,,,,,",
              "total,,\"<Итого, по анкете>\",,,,2,1,50,,,,,,"}));
}

TEST_F(QuestionnaireRun, TheCsvSaveAsksForAFileBesideTheQuestionnaireAndWritesTheRows) {
  const TAnketaResults results = RunAnketa(FContext, WriteFile("q\r\na\r\n", "run.anc"));
  // The proposed name comes from this path: same folder, same base name, with csv as the
  // extension. RunAnketa was called directly here, so the test sets the path itself.
  FHost.AnketaFile = FDir.filePath("run.anc");
  const QString path = FDir.filePath("results.csv");
  FHost.DialogAnswers.push_back(path);
  FHost.Lines.clear();
  SaveAnketaResultsCommand(FContext, results);
  ASSERT_EQ(FHost.SaveDialogs.size(), 1u);
  EXPECT_EQ(FHost.SaveDialogs[0].FileName, FDir.filePath("run.csv"));
  EXPECT_EQ(FHost.SaveDialogs[0].Filter, QString::fromUtf8("Файлы CSV|*.csv|Все файлы|*.*"));
  EXPECT_EQ(FHost.SaveDialogs[0].DefaultExtension, "csv");
  QFile file(path);
  // Opened without text mode, so the CR LF after every row, the last one included, is compared as
  // it was written.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  std::string expected;
  for (const std::string& row : AnketaCsvRows(results)) expected += row + "\r\n";
  EXPECT_EQ(file.readAll().toStdString(), expected);
  EXPECT_EQ(
      FHost.Lines,
      (TLines{Cp1251("Результаты анкетирования сохраняются: ") + path.toStdString(), kFooter}));
  // A file that cannot be written is reported, and a cancelled dialog does nothing.
  FHost.DialogAnswers.push_back(FDir.filePath("missing/results.csv"));
  SaveAnketaResultsCommand(FContext, results);
  ASSERT_EQ(FHost.Messages.size(), 1u);
  EXPECT_EQ(FHost.Lines[FHost.Lines.size() - 2].rfind(Cp1251("Ошибка: "), 0), 0u);
  const size_t lines = FHost.Lines.size();
  // The queue of dialog answers is used up by now, so this third call meets a cancelled dialog and
  // must not log anything.
  SaveAnketaResultsCommand(FContext, results);
  EXPECT_EQ(FHost.Lines.size(), lines);
}

TEST(QuestionnairePairs, PairsAreTheQuestionnairesOwnAndAnythingElseNamesItsLine) {
  const std::vector<TQuestionPair> pairs =
      QuestionPairsOf("; pairs\r\n  abc \r\n\r\nabcdef\nab\rabX\n");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].Question, "abc");
  EXPECT_EQ(pairs[0].Answer, "abcdef");
  EXPECT_EQ(pairs[0].AnswerLine, 4u);
  EXPECT_EQ(pairs[1].Question, "ab");
  EXPECT_EQ(pairs[1].AnswerLine, 6u);
  const struct {
    const char* Content;
    std::string Message;
  } refused[] = {
      {"abc\r\nabcdef\r\n;$CLEAR\r\n", "line 3: a questionnaire's control key"},
      {"abc\r\nabcdef\r\n\r\nab\r\n", "line 4: a question without its answer"},
  };
  // The exception's text has to begin with the expected message; what follows is left open.
  // Returning normally is a failure too, reported by ADD_FAILURE.
  for (const auto& c : refused) {
    try {
      QuestionPairsOf(c.Content);
      ADD_FAILURE() << c.Message;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.Message, 0), 0u) << error.what();
    }
  }
}

TEST(QuestionnaireTable, RowsShowRightCountsAndPercentages) {
  TAnketaStats stats;
  // An answer counts for the group added last, or for the unnamed one while none has been added.
  // So the first answer goes to the unnamed group and the next three to the second group, 2 of 3
  // being 66.7 percent. The group "empty" stays at zero and gets no row.
  stats.CountAnswer(true);
  ASSERT_TRUE(stats.AddGroup(Cp1251("Вторая")));
  stats.CountAnswer(true);
  stats.CountAnswer(false);
  stats.CountAnswer(true);
  ASSERT_TRUE(stats.AddGroup("empty"));

  TRecordingHost host;
  TCommandContext context(host);
  stats.WriteResultTable(context);

  EXPECT_EQ(host.Lines, (TLines{kSeparator, kHeading, kSeparator, Row(kUnnamed, "1", "1", "100.0"),
                                Row(Cp1251("Вторая"), "2", "3", "66.7"), kSeparator,
                                Row(kTotal, "3", "4", "75.0")}));
  // The percentage is appended to the row, which the display then shows whole.
  EXPECT_EQ(host.LastLine, host.Lines.back());
}

TEST(QuestionnaireHelp, PrintsTheFormatDescriptionAndFooter) {
  TRecordingHost host;
  TCommandContext context(host);
  ShowAnketaInfoCommand(context);

  // The lines below are picked by index, so the count is checked first. Adding or removing a help
  // line shifts the indexes after it, and the footer must remain last.
  ASSERT_EQ(host.Lines.size(), 28u);
  EXPECT_EQ(host.Lines[0], Cp1251("Файл анкеты - это текстовый файл, который может содержать "
                                  "комментарии, управляющие "));
  EXPECT_EQ(host.Lines[2], "");
  EXPECT_EQ(host.Lines[3],
            Cp1251("Комментарии - это строки, начинающиеся со знака \";\" (точка с запятой)"));
  EXPECT_EQ(host.Lines[5], Cp1251("Управляющие ключи - это строки, начинающиеся со знаков \";$\" "
                                  "(точка с запятой и знак доллара). "));
  EXPECT_EQ(host.Lines[6], Cp1251("Допустимо использовать следующие лючи, управляющие "
                                  "анкетированием:"));
  EXPECT_EQ(host.Lines[7], ";$CLEAR ");
  EXPECT_EQ(host.Lines[15], ";$GROUP name - ");
  EXPECT_EQ(host.Lines[26], Cp1251("кроме параметра \"Включать ответ в БД\"."));
  EXPECT_EQ(host.Lines[27], kFooter);
}

}  // namespace
