/*
 * Adds phrases with AddPhrase and empties the database with ClearTaskCommand, then compares the
 * stored clauses and the log kept by a recording host. Each grade case runs through two tests: one
 * expects the note and the footer in the log, the other expects the same clause and an empty log.
 * Phrases and log lines are held in Windows-1251, and the log is turned into UTF-8 for comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/CommandContext.h"
#include "text/Cp1251Literal.h"
#include "commands/PhraseCommands.h"
#include "tests/support/RecordingHost.h"

namespace {

// The context is built from the host, so the host must stay declared first: members are
// initialised in declaration order.
struct PhraseCommandsTest : testing::Test {
  TRecordingHost host;
  TCommandContext context{host};
};

struct GradeCase {
  std::string Typed;
  std::string Stored;  // without the start symbol
  int32_t Grade;
  std::string LogLine;  // UTF-8
};

class AddPhraseGradeTest : public PhraseCommandsTest,
                           public testing::WithParamInterface<GradeCase> {};

TEST_P(AddPhraseGradeTest, CutsOneGradeMarkAndLogsItsNote) {
  const GradeCase& c = GetParam();
  AddPhrase(context, c.Typed, true);
  ASSERT_EQ(context.Task().ClauseCount(), 1);
  const TClause& clause = *context.Task().GetClause(0);
  EXPECT_EQ(clause.Text(), std::string(1, StartSymbol) + c.Stored);
  EXPECT_EQ(clause.Grade(), c.Grade);
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{c.LogLine, FooterUtf8()}));
}

TEST_P(AddPhraseGradeTest, SilentFormAddsTheSamePhraseWithoutLogging) {
  const GradeCase& c = GetParam();
  AddPhrase(context, c.Typed, false);
  ASSERT_EQ(context.Task().ClauseCount(), 1);
  EXPECT_EQ(context.Task().GetClause(0)->Text(), std::string(1, StartSymbol) + c.Stored);
  EXPECT_EQ(context.Task().GetClause(0)->Grade(), c.Grade);
  EXPECT_TRUE(host.Lines.empty());
}

// Only the last character can be a mark: "ab++" is stored as "ab+" with grade 1. A phrase that is
// empty after the cut still makes a clause. The blank in "ab +" belongs to the phrase, so five
// blanks precede the bracket instead of four.
INSTANTIATE_TEST_SUITE_P(
    Grades, AddPhraseGradeTest,
    testing::Values(GradeCase{"abc+", "abc", 1, "Добавление фразы: abc    (Оценка: +1)"},
                    GradeCase{"abc-", "abc", -1, "Добавление фразы: abc    (Оценка: -1)"},
                    GradeCase{"abc", "abc", 0, "Добавление фразы: abc"},
                    GradeCase{"ab++", "ab+", 1, "Добавление фразы: ab+    (Оценка: +1)"},
                    GradeCase{"a+-", "a+", -1, "Добавление фразы: a+    (Оценка: -1)"},
                    GradeCase{"+", "", 1, "Добавление фразы:     (Оценка: +1)"},
                    GradeCase{"", "", 0, "Добавление фразы: "},
                    GradeCase{"ab +", "ab ", 1, "Добавление фразы: ab     (Оценка: +1)"}));

TEST_F(PhraseCommandsTest, CyrillicPhraseIsStoredAsWindows1251) {
  AddPhrase(context, Cp1251("мир-"), true);
  EXPECT_EQ(context.Task().GetClause(0)->Text(), std::string(1, StartSymbol) + Cp1251("мир"));
  EXPECT_EQ(host.LinesUtf8().front(), "Добавление фразы: мир    (Оценка: -1)");
}

TEST_F(PhraseCommandsTest, ClearTaskEmptiesTheDatabaseAndTheStatistics) {
  // Added silently, so the exact log comparison below sees only the two lines of the clear
  // command.
  AddPhrase(context, "abc+", false);
  ClearTaskCommand(context);
  EXPECT_EQ(context.Task().ClauseCount(), 0);
  EXPECT_EQ(context.Task().LetterCount(), 0);
  EXPECT_EQ(context.Task().EntryCount(), 0);
  EXPECT_EQ(FromCp1251(host.DBInfo).toStdString(),
            "\r\n    Символов в алфавите: 0"
            "\r\n      Символов в тексте: 0"
            "\r\n          Фраз в тексте: 0");
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{"БД очищена", FooterUtf8()}));
}

}  // namespace
