/*
 * Checks how a typed phrase is continued: the answer's text, the log lines, the reason it stops,
 * and what storing, a break or a slow run adds. Each test trains the database, sets the host's
 * answer parameters and calls ContinuePhrase or AnswerQuestion. The OnKeepResponsive callback runs
 * while the continuation is under way, so a test can use it to watch the line, change parameters,
 * advance the clock or raise a break midway.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/CommandContext.h"
#include "commands/LogCommands.h"
#include "commands/PhraseCommands.h"
#include "tests/support/RecordingHost.h"

namespace {

using TLines = std::vector<std::string>;

// The context is built from the host, so the host must stay declared first: members are
// initialized in the order of declaration.
struct ContinuePhraseTest : testing::Test {
  TRecordingHost host;
  TCommandContext context{host};

  void Train(const std::vector<std::pair<std::string, int32_t>>& phrases) {
    for (const auto& [text, grade] : phrases) context.Task().AddClause(text, grade, false);
  }
};

struct TLogCase {
  const char* Name;
  std::vector<std::pair<std::string, int32_t>> Training;
  std::string Typed;
  int32_t MaxLength;
  std::string Answer;
  std::string StopLine;  // UTF-8
};

class ContinuePhraseLogTest : public ContinuePhraseTest,
                              public testing::WithParamInterface<TLogCase> {};

TEST_P(ContinuePhraseLogTest, LogsTheQuestionTheAnswerAndWhyItStopped) {
  const TLogCase& c = GetParam();
  Train(c.Training);
  host.Answer.Limits.MaxLength = c.MaxLength;
  const std::string result = ContinuePhrase(context, c.Typed);
  EXPECT_EQ(result, c.Answer);
  EXPECT_EQ(host.LinesUtf8(),
            (TLines{"Продолжение фразы: " + c.Typed, c.Answer, c.StopLine, FooterUtf8()}));
  EXPECT_EQ(host.DBInfo, DBInfoText(context.Task()));
  EXPECT_EQ(context.Task().ClauseCount(), static_cast<int32_t>(c.Training.size()));
  EXPECT_TRUE(host.Messages.empty());
  EXPECT_TRUE(host.Progress.empty()) << "a quick continuation shows no progress window";
}

// MaxLength counts the added symbols, not the whole text: with 2, "abc" grows to "abcde". The
// point and the three repeated symbols stay in the answer, while an expected start symbol ends it
// without being added. The literal is split after "\x01" because c and d are hex digits and would
// be read into the escape.
INSTANTIATE_TEST_SUITE_P(
    Stops, ContinuePhraseLogTest,
    testing::Values(
        TLogCase{"Empty", {{"abcdef", 1}}, "abc", 20, "abcdef", "Останов: нет ожиданий"},
        TLogCase{"Length",
                 {{"abcdef", 1}},
                 "abc",
                 2,
                 "abcde",
                 "Останов: достигнута максимальная длина ответа"},
        TLogCase{"Point", {{"ab.cd", 1}}, "a", 20, "ab.", "Останов: точка"},
        TLogCase{"Repeat", {{"abbbbc", 1}}, "ab", 20, "abbbb", "Останов: три повтора"},
        TLogCase{"Start",
                 {{"ab\x01"
                   "cd",
                   1}},
                 "a",
                 20,
                 "ab",
                 "Останов: ожидается начало текста"},
        // Taken as typed: the trailing "+" is part of the question, not a grade.
        TLogCase{"TypedGradeMark", {{"ab+cd", 1}}, "ab+", 20, "ab+cd", "Останов: нет ожиданий"}),
    [](const testing::TestParamInfo<TLogCase>& info) { return std::string(info.param.Name); });

// The console prints the line once it is whole; the window shows it grow.
TEST_F(ContinuePhraseTest, TheAnswerLineGrowsBySymbolAsEachStepEnds) {
  Train({{"abcdef", 1}});
  std::vector<std::string> shown;
  host.OnKeepResponsive = [&] {
    EXPECT_EQ(host.LastLine, host.Lines.back()) << "the display shows the line as it grows";
    // A call that finds the line unchanged adds nothing, so each state is listed once however
    // often a step calls back.
    if (shown.empty() || shown.back() != host.Lines.back()) shown.push_back(host.Lines.back());
  };
  ContinuePhrase(context, "abc");
  EXPECT_EQ(shown, (TLines{"abcd", "abcde", "abcdef"}));
  EXPECT_EQ(host.LinesUtf8(),
            (TLines{"Продолжение фразы: abc", "abcdef", "Останов: нет ожиданий", FooterUtf8()}));
}

TEST_F(ContinuePhraseTest, IncludedAnswerIsStoredAsAFactAsItIs) {
  Train({{"xy+", 1}});
  host.Answer.IncludeInDataBase = true;
  const std::string result = ContinuePhrase(context, "xy");
  EXPECT_EQ(result, "xy+");
  EXPECT_EQ(host.LinesUtf8(), (TLines{"Продолжение фразы: xy", "xy+", "Останов: нет ожиданий",
                                      "Ответ добавлен в БД", FooterUtf8()}));
  ASSERT_EQ(context.Task().ClauseCount(), 2);
  // The "+" stays in the text and the grade is 0: unlike a line of a loaded file, the answer is
  // not searched for a grade mark.
  EXPECT_EQ(context.Task().GetClause(1)->Text(), std::string(1, StartSymbol) + "xy+");
  EXPECT_EQ(context.Task().GetClause(1)->Grade(), 0);
  EXPECT_EQ(host.DBInfo, DBInfoText(context.Task()));
}

// Parameters changed while the continuation runs change nothing of it.
TEST_F(ContinuePhraseTest, ReadsTheAnswerParametersWhenItStarts) {
  Train({{"abcdef", 1}});
  int32_t changes = 0;
  host.OnKeepResponsive = [&] {
    ++changes;
    // If these took effect midway, MaxLength 1 would cut the answer to "abcd" and the inclusion
    // would raise the clause count to 2.
    host.Answer = {
        .IncludeInDataBase = true, .Limits = {.MaxLength = 1}, .Summation = TSummation::Grouped};
  };
  const std::string result = ContinuePhrase(context, "abc");
  EXPECT_EQ(result, "abcdef");
  EXPECT_EQ(context.Task().ClauseCount(), 1);
  EXPECT_GE(changes, 2);
}

TEST_F(ContinuePhraseTest, ForAQuestionnaireItLogsAndStoresNothing) {
  Train({{"abcdef", 1}});
  host.Answer.IncludeInDataBase = true;
  const std::string result = AnswerQuestion(context, "abc").Text;
  EXPECT_EQ(result, "abcdef");
  EXPECT_TRUE(host.Lines.empty());
  EXPECT_EQ(context.Task().ClauseCount(), 1);
}

TEST_F(ContinuePhraseTest, AContinuationThatTakesAWhileShowsStepsDoneOfTheMaximum) {
  Train({{"abcdef", 1}});
  // Each step takes 60 ms on the host's clock.
  host.OnKeepResponsive = [&] { host.Advance(std::chrono::milliseconds(60)); };
  const std::string result = ContinuePhrase(context, "abc");
  EXPECT_EQ(result, "abcdef");
  // Three steps add d, e and f, so the last move is to 3 although the progress opened with 20. The
  // moves in between are left open.
  ASSERT_GE(host.Progress.size(), 3u);
  EXPECT_EQ(host.Progress.front(), (TRecordingHost::TProgressCall{'S', 20}));
  EXPECT_EQ(host.Progress[host.Progress.size() - 2], (TRecordingHost::TProgressCall{'M', 3}));
  EXPECT_EQ(host.Progress.back(), (TRecordingHost::TProgressCall{'H', 0}));
}

TEST_F(ContinuePhraseTest, ABreakKeepsTheTextSoFarAndStoresNothing) {
  Train({{"abcdef", 1}});
  host.Answer.IncludeInDataBase = true;
  // The break is raised at the first callback, when only "d" has been added.
  host.OnKeepResponsive = [&] { context.BreakRequest().Raise(); };
  const std::string result = ContinuePhrase(context, "abc");
  EXPECT_EQ(result, "abcd");
  EXPECT_EQ(host.LinesUtf8(),
            (TLines{"Продолжение фразы: abc", "abcd", "Продолжение прервано", FooterUtf8()}));
  EXPECT_EQ(context.Task().ClauseCount(), 1);
  // The seven entries are the start symbol and the six letters of "abcdef"; a leftover question
  // would add to them.
  EXPECT_EQ(context.Task().EntryCount(), 7) << "no question phrase is left behind";
  EXPECT_EQ(host.DBInfo, DBInfoText(context.Task()));
}

TEST_F(ContinuePhraseTest, ABreakDuringAQuestionnaireGoesOnToIt) {
  Train({{"abcdef", 1}});
  host.OnKeepResponsive = [&] { context.BreakRequest().Raise(); };
  // Here the break leaves as an exception rather than as a partial answer, so it also ends a
  // caller that does not catch it.
  EXPECT_THROW(AnswerQuestion(context, "abc"), TInterrupted);
  EXPECT_TRUE(host.Lines.empty());
}

}  // namespace
