#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "AnketaStats.h"
#include "CommandContext.h"
#include "Cp1251Literal.h"
#include "LogCommands.h"
#include "Questionnaire.h"
#include "RecordingHost.h"
#include "TextLines.h"

namespace {

using TLines = std::vector<std::string>;
using TProgress = std::vector<TRecordingHost::TProgressCall>;

std::string Blanks(size_t count) {
  return std::string(count, ' ');
}

const std::string kFooter = std::string(67, '\x97') + " ";
const std::string kSeparator(74, '.');
const std::string kHeading = Blanks(17) + Cp1251("Группа") + Blanks(17) + " " + Blanks(1) +
                             Cp1251("Ответов") + Blanks(2) + " " + Blanks(1) + Cp1251("Вопросов") +
                             Blanks(1) + " " + Blanks(4) + "%" + Blanks(5);
const std::string kDone = Cp1251("Анкетирование завершено.");
const std::string kUnnamed = Cp1251("<Непоименованная группа вопросов>");
const std::string kTotal = Cp1251("<Итого, по анкете>");

// A number centred in a column of 10: the blanks before and after it, by its length.
std::string Cell(const std::string& number) {
  const std::vector<std::pair<size_t, size_t>> blanks = {{4, 5}, {4, 4}, {3, 4}, {3, 3}, {2, 3}};
  const auto [before, after] = blanks.at(number.size() - 1);
  return Blanks(before) + number + Blanks(after);
}

// A table row; Percent empty when nothing was asked.
std::string Row(const std::string& name, const std::string& right, const std::string& asked,
                const std::string& percent) {
  std::string row = Blanks(40 - name.size()) + name + " " + Cell(right) + " " + Cell(asked) + " ";
  if (!percent.empty()) row += Cell(percent);
  return row;
}

std::string Wrong(const std::string& question, const std::string& answer) {
  return question + "|" + Cp1251(" - ошибка! Должно быть \"") + answer + "\"";
}

std::string Right(const std::string& question) {
  return question + "|" + Cp1251(" - правильно");
}

std::string Group(const std::string& name) {
  return Cp1251("Группа вопросов \"") + name + "\"";
}

class QuestionnaireRun : public testing::Test {
 protected:
  // Writes a questionnaire file with the given bytes and gives back its path.
  QString WriteFile(const std::string& bytes, const QString& name = "test.anc") {
    const QString path = FDir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }

  // Runs a file of the given lines (UTF-8, joined by CR LF) and gives back the log.
  const TLines& Run(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += Cp1251(line) + "\r\n";
    FPath = WriteFile(bytes);
    RunAnketa(FContext, FPath);
    return FHost.Lines;
  }

  std::string StartLine() const {
    return Cp1251("Проведение анкетирования файлом ") + FPath.toStdString();
  }

  // The log from "Анкетирование завершено." on.
  TLines Tail() const {
    for (size_t i = 0; i < FHost.Lines.size(); ++i)
      if (FHost.Lines[i] == kDone) return TLines(FHost.Lines.begin() + i, FHost.Lines.end());
    return {};
  }

  QTemporaryDir FDir;
  TRecordingHost FHost;
  TCommandContext FContext{FHost};
  QString FPath;
};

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
      kDone,
      kSeparator,
      kHeading,
      kSeparator,
      Row(kUnnamed, "0", "1", "0.0"),
      kFooter,
  };
  EXPECT_EQ(FHost.Lines, expected);
  EXPECT_TRUE(FHost.Messages.empty());
  EXPECT_EQ(FHost.Progress, (TProgress{{'S', 2}, {'M', 1}, {'M', 2}, {'H', 0}}));
  EXPECT_EQ(FHost.DBInfo, DBInfoText(FContext.Task()));
}

TEST_F(QuestionnaireRun, CancelledDialogDoesNothing) {
  FHost.AnketaFile = "/old/previous.anc";
  DoAnketaActionCommand(FContext);
  EXPECT_TRUE(FHost.Lines.empty());
  EXPECT_TRUE(FHost.Progress.empty());
  EXPECT_EQ(FHost.AnketaFile, "/old/previous.anc");
}

TEST_F(QuestionnaireRun, GroupKeyFirstGivesGroupRowAndTotal) {
  const TLines& log = Run({";$GROUP A", "q1", "a1", "q2", "a2"});
  EXPECT_EQ(log, (TLines{StartLine(), Group("A"), Wrong("q1", "a1"), Wrong("q2", "a2"), kDone,
                         kSeparator, kHeading, kSeparator, Row("A", "0", "2", "0.0"), kSeparator,
                         Row(kTotal, "0", "2", "0.0"), kFooter}));
}

TEST_F(QuestionnaireRun, GroupWithoutQuestionsGivesTotalWithoutPercentage) {
  Run({";$GROUP A"});
  EXPECT_EQ(Tail(), (TLines{kDone, kSeparator, kHeading, kSeparator, kSeparator,
                            Row(kTotal, "0", "0", ""), kFooter}));
}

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
    FHost.Lines.clear();
    const TLines& log = Run({testCase.Line});
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], Cp1251(testCase.Logged));
    EXPECT_EQ(log[2], kDone);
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
    FContext.ResetTask();
    FContext.Task().AddClause("abc", 1, false);
    FHost.Lines.clear();
    FHost.Questions.clear();
    FHost.DataBaseFile = "/old/base.txt";
    FHost.QuestionAnswers = {testCase.Answer};
    FHost.DialogAnswers = {testCase.SaveTo};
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
  EXPECT_TRUE(ReadWholeFile(saved).ends_with("abc+\r\n"));
}

TEST_F(QuestionnaireRun, StartAddDropsThePendingQuestionAndClearKeepsIt) {
  const TLines& log =
      Run({"q1", ";$START_ADD", "x", ";$END_ADD", "q2", "a2", "q3", ";$CLEAR", "a3", "unanswered"});
  ASSERT_GE(log.size(), 8u);
  EXPECT_EQ(log[5], Wrong("q2", "a2"));
  EXPECT_EQ(log[6], Cp1251("БД очищена"));
  EXPECT_EQ(log[7], Wrong("q3", "a3"));
  EXPECT_EQ(Tail()[4], Row(kUnnamed, "0", "2", "0.0"));
}

TEST_F(QuestionnaireRun, AddModeStoresGradedPhrasesWithEcho) {
  const TLines& log =
      Run({";$START_ADD", "abc+", "de-", "; note", "fg", "++", ";$END_ADD", "q", "a"});
  const std::string add = Cp1251("Добавление фразы: ");
  EXPECT_EQ(log,
            (TLines{StartLine(), Cp1251("Включен режим добавления в БД"),
                    add + "abc" + Cp1251("    (Оценка: +1)"), kFooter,
                    add + "de" + Cp1251("    (Оценка: -1)"), kFooter, " note", add + "fg", kFooter,
                    add + "+" + Cp1251("    (Оценка: +1)"), kFooter,
                    Cp1251("Режим добавления в БД отключен"), Wrong("q", "a"), kDone, kSeparator,
                    kHeading, kSeparator, Row(kUnnamed, "0", "1", "0.0"), kFooter}));
  const TTask& task = FContext.Task();
  ASSERT_EQ(task.ClauseCount(), 4);
  const std::vector<std::pair<std::string, int32_t>> stored = {
      {"abc", 1}, {"de", -1}, {"fg", 0}, {"+", 1}};
  for (int32_t i = 0; i < task.ClauseCount(); ++i) {
    EXPECT_EQ(task.GetClause(i)->Text(), StartSymbol + stored[i].first);
    EXPECT_EQ(task.GetClause(i)->Grade(), stored[i].second);
  }
}

TEST_F(QuestionnaireRun, HundredthGroupIsRefusedAndItsQuestionsCountInTheLastGroup) {
  std::vector<std::string> lines;
  for (int group = 1; group <= 99; ++group)
    lines.insert(lines.end(), {";$GROUP G" + std::to_string(group), "q", "a"});
  // A refused key leaves the pending question waiting.
  lines.insert(lines.end(), {"q", ";$GROUP G100", "a", "q", "a", ";$GROUP G101"});
  const TLines& log = Run(lines);

  const std::string refused = Cp1251("Невозможно создать для анкеты новую группу \"");
  const std::string tooMany = Cp1251("\" - число групп слишком велико");
  EXPECT_EQ(log[1 + 99 * 2], refused + "G100" + tooMany);
  EXPECT_EQ(log[1 + 99 * 2 + 3], refused + "G101" + tooMany);
  const TLines tail = Tail();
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
  Run(WithRule({";$GROUP A", "abc", "abcdef", "ab", "abcdeX", ";$GROUP B", "a", "abcdef", "x"}));
  const TLines& log = FHost.Lines;
  ASSERT_GE(log.size(), 10u);
  EXPECT_EQ(log[6], Right("abc"));
  EXPECT_EQ(log[7], Wrong("ab", "abcdeX"));
  EXPECT_EQ(log[9], Right("a"));
  EXPECT_EQ(Tail(), (TLines{kDone, kSeparator, kHeading, kSeparator, Row("A", "1", "2", "50.0"),
                            Row("B", "1", "1", "100.0"), kSeparator, Row(kTotal, "2", "3", "66.7"),
                            kFooter}));
  EXPECT_EQ(FContext.Task().ClauseCount(), 1) << "no answer is stored";
}

TEST_F(QuestionnaireRun, AnswersFollowTheAnswerParameters) {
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
            (TLines{Right("abc"), Wrong("ab", "abX"), Cp1251("Анкетирование прервано"), kSeparator,
                    kHeading, kSeparator, Row(kUnnamed, "1", "2", "50.0"), kFooter}));
  EXPECT_EQ(FHost.Progress.back(), (TRecordingHost::TProgressCall{'H', 0}));
  EXPECT_EQ(FHost.DBInfo, DBInfoText(FContext.Task()));
}

TEST_F(QuestionnaireRun, ABreakInsideAnAnswerDoesNotCountItsQuestion) {
  // The second question's continuation breaks off after its first step.
  FHost.OnKeepResponsive = [&] {
    if (FHost.Lines.back() == "ab|") FContext.BreakRequest().Raise();
  };
  const TLines& log = Run(WithRule({"abc", "abcdef", "ab", "abcdef"}));
  EXPECT_EQ(TLines(log.begin() + 5, log.end()),
            (TLines{Right("abc"), "ab|", Cp1251("Анкетирование прервано"), kSeparator, kHeading,
                    kSeparator, Row(kUnnamed, "1", "1", "100.0"), kFooter}));
  EXPECT_EQ(FContext.Task().ClauseCount(), 1);
  EXPECT_EQ(FContext.Task().EntryCount(), 7) << "no question phrase is left behind";
}

TEST_F(QuestionnaireRun, LongGroupNameIsCutInTheTable) {
  const std::string name = "Группа с очень длинным именем, длиннее сорока знаков";
  Run({";$GROUP " + name, "q", "a"});
  EXPECT_EQ(FHost.Lines[1], Group(Cp1251(name)));
  EXPECT_EQ(Tail()[4],
            Cp1251(name).substr(0, 40) + " " + Cell("0") + " " + Cell("1") + " " + Cell("0.0"));
}

TEST_F(QuestionnaireRun, LinesSplitAtEveryLineBreakAndNulEndsTheText) {
  FPath = WriteFile(std::string("q1\ra1\nq2\r\na2\n\0q3\na3\n", 20));
  RunAnketa(FContext, FPath);
  EXPECT_EQ(FHost.Lines,
            (TLines{StartLine(), Wrong("q1", "a1"), Wrong("q2", "a2"), kDone, kSeparator, kHeading,
                    kSeparator, Row(kUnnamed, "0", "2", "0.0"), kFooter}));
  EXPECT_EQ(FHost.Progress.front(), (TRecordingHost::TProgressCall{'S', 4}));
}

TEST_F(QuestionnaireRun, MissingFileShowsTheErrorAndEndsWithFooter) {
  FContext.Task().AddClause("abc", 1, false);
  const QString path = FDir.filePath("missing.anc");
  FHost.DialogAnswers.push_back(path);

  DoAnketaActionCommand(FContext);

  EXPECT_EQ(FHost.AnketaFile, path);
  EXPECT_EQ(FHost.Lines,
            (TLines{Cp1251("Проведение анкетирования файлом ") + path.toStdString(), kFooter}));
  ASSERT_EQ(FHost.Messages.size(), 1u);
  const QString prefix = QString::fromUtf8("При проведении анкетирования произошла ошибка:\r\n");
  EXPECT_TRUE(FHost.Messages[0].startsWith(prefix)) << FHost.Messages[0].toStdString();
  EXPECT_GT(FHost.Messages[0].size(), prefix.size());
  EXPECT_TRUE(FHost.Progress.empty());
  EXPECT_EQ(FContext.Task().ClauseCount(), 1);
  EXPECT_EQ(FHost.DBInfo, DBInfoText(FContext.Task()));
}

TEST(QuestionnaireTable, RowsShowRightCountsAndPercentages) {
  TAnketaStats stats;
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
