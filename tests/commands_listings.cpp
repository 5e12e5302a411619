/*
 * Checks what the listing, forecast and explanation commands write to the log, and what else they
 * hand to the host: progress calls, the statistics text and explanations. A test fills the task,
 * runs a command on the context and compares the lines that the host recorded, converted to UTF-8,
 * with the expected ones. The order of calls matters: letters are numbered as phrases bring them
 * in, and a break request is raised before or during the command that it is to stop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/CommandContext.h"
#include "text/Cp1251Literal.h"
#include "core/Explanation.h"
#include "tests/support/ForecastTable.h"
#include "commands/Listings.h"
#include "commands/LogCommands.h"
#include "commands/PhraseCommands.h"
#include "tests/support/RecordingHost.h"

namespace {

using TProgress = TRecordingHost::TProgressCall;

// A new fixture is built for each test, so the log and the task start empty. The host stands above
// the context because members are built in the order of declaration and the context is given the
// host.
struct ListingsTest : testing::Test {
  TRecordingHost host;
  TCommandContext context{host};
};

// Codes 10, 11 and 32 have names of their own; the other codes tested below 32 show their number,
// and those from 33 on show the symbol itself. 0xE0, 0xFF and 0x97 are Windows-1251 codes, so they
// come out as а, я and a long dash only after the conversion.
TEST(SymbolNameTest, NamesControlsBlankAndPrintableSymbols) {
  const struct {
    uint8_t Code;
    std::string Name;  // UTF-8
  } cases[] = {
      {0, "*Код0*"},  {1, "*Код1*"},   {2, "*Код2*"},   {9, "*Код9*"},  {10, "*Пщрн*"},
      {11, "*Штрф*"}, {12, "*Код12*"}, {31, "*Код31*"}, {32, "*Прбл*"}, {33, "!"},
      {'a', "a"},     {0xE0, "а"},     {0xFF, "я"},     {0x97, "—"},
  };
  // The cast to int makes a failure print the code as a number; a uint8_t would be streamed as a
  // character.
  for (const auto& c : cases)
    EXPECT_EQ(FromCp1251(SymbolName(c.Code)).toStdString(), c.Name) << int(c.Code);
}

// The name is set to the right in ten columns: nine blanks before x, four before the six
// characters of *Код1*. The count 1 gets three blanks, 1234 fills its four columns, and 12345 runs
// over them rather than lose a digit.
TEST(AlphabetLineTest, PadsTheCountToFourAndKeepsLongerCountsWhole) {
  EXPECT_EQ(FromCp1251(AlphabetLine('x', 1)).toStdString(), "         x    Вхождений:    1");
  EXPECT_EQ(FromCp1251(AlphabetLine(1, 1234)).toStdString(), "    *Код1*    Вхождений: 1234");
  EXPECT_EQ(FromCp1251(AlphabetLine(' ', 12345)).toStdString(), "    *Прбл*    Вхождений: 12345");
}

TEST_F(ListingsTest, EmptyDatabaseListsGiveTheirOneLineAndNoProgress) {
  ShowAlphabetCommand(context);
  ShowDataBaseCommand(context);
  EXPECT_EQ(host.LinesUtf8(),
            (std::vector<std::string>{"Алфавит пуст", FooterUtf8(), "БД пуста", FooterUtf8()}));
  EXPECT_TRUE(host.Progress.empty());
}

// The start symbol, code 1, comes first and is counted once a phrase, hence 2. The letter x occurs
// 1 + 2 = 3 times. The + that ends the first phrase is its grade and so makes no letter.
TEST_F(ListingsTest, AlphabetListsLettersInOrderOfCreationWithTheirOccurrences) {
  AddPhrase(context, " x+", false);
  AddPhrase(context, "xx", false);
  ShowAlphabetCommand(context);
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{
                                  "Алфавит (3 симв.):",
                                  "    *Код1*    Вхождений:    2",
                                  "    *Прбл*    Вхождений:    1",
                                  "         x    Вхождений:    3",
                                  FooterUtf8(),
                              }));
}

// The 12 symbols are 3 + 5 + 4: each phrase counts its start symbol but not its grade mark. A
// phrase without a mark, like fact, is listed without a grade.
TEST_F(ListingsTest, DatabaseListsPhrasesWithTheirGradesAndMovesTheProgress) {
  AddPhrase(context, " x+", false);
  AddPhrase(context, "fact", false);
  AddPhrase(context, "bad-", false);
  ShowDataBaseCommand(context);
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{
                                  "Содержимое БД ( фраз: 3; символов:  12) :",
                                  "Фразы:",
                                  "\x01 x (оценка +1)",
                                  "\x01"
                                  "fact",
                                  "\x01"
                                  "bad (оценка -1)",
                                  FooterUtf8(),
                              }));
  // The position follows the index of the phrase just listed; 0 is where the window starts.
  EXPECT_EQ(host.Progress, (std::vector<TProgress>{{'S', 3}, {'M', 1}, {'M', 2}, {'H', 0}}));
  // The wait form has to be closed as often as it was opened, or the depth would stay above 0
  // after the command.
  EXPECT_EQ(context.WaitFormDepth(), 0);
}

TEST_F(ListingsTest, ForecastTableOfOneRule) {
  AddPhrase(context, "abcdef+", false);
  ShowExpectationsCommand(context, "abc");
  std::vector<std::string> expected = ForecastOfAbcOnOneRule();
  expected.push_back(FooterUtf8());
  EXPECT_EQ(host.LinesUtf8(), expected);
}

// Both characters of the question are taken as letters, so the alphabet grows from 7 to 9. The
// text stays at 7 symbols and 1 phrase, because the question itself is not kept.
TEST_F(ListingsTest, ForecastQuestionKeepsItsGradeMarkAndNewSymbolsReachTheStatistics) {
  AddPhrase(context, "abcdef+", false);
  ShowExpectationsCommand(context, "Q+");
  EXPECT_EQ(host.LinesUtf8().front(), "Прогноз окончания для: Q+");
  EXPECT_EQ(context.Task().LetterCount(), 9);  // the start symbol, a to f, Q and +
  EXPECT_EQ(FromCp1251(host.DBInfo).toStdString(),
            "\r\n    Символов в алфавите: 9"
            "\r\n      Символов в тексте: 7"
            "\r\n          Фраз в тексте: 1");
}

// The expectation is made by hand, so only the printing is tested, without a forecast. Rows run
// from the highest value down, here from 0.5 to -1.25, and both rows that equal the highest get
// the MAX mark.
TEST_F(ListingsTest, EveryItemThatTiesWithTheBestIsMarked) {
  TTask& task = context.Task();
  TExpectation expectation;
  expectation.AddOrRaise(task.FindOrAddLetter('x'), 0.5);
  expectation.AddOrRaise(task.FindOrAddLetter('y'), 0.5);
  expectation.AddOrRaise(task.FindOrAddLetter(' '), -1.25);
  expectation.AddOrRaise(task.FindOrAddLetter('\x0A'), 0.25);
  ShowExpectation(context, expectation);
  // The program's quicksort puts y before x here.
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{
                                  "Ожидания",
                                  kForecastRule,
                                  kForecastHeading,
                                  kForecastRule,
                                  "        y |    0.5000 (MAX)",
                                  "        x |    0.5000 (MAX)",
                                  "   *Пщрн* |    0.2500 ",
                                  "   *Прбл* |   -1.2500 ",
                                  kForecastRule,
                              }));
}

// With no phrase stored there is nothing to expect: the table has no rows, and no line of its own
// says so.
TEST_F(ListingsTest, EmptyForecastPrintsTheFrameOnly) {
  ShowExpectationsCommand(context, "abc");
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{
                                  "Прогноз окончания для: abc", "Ожидания", kForecastRule,
                                  kForecastHeading, kForecastRule, kForecastRule, FooterUtf8()}));
}

TEST_F(ListingsTest, ABreakEndsTheDatabaseListingAfterTheLinesWritten) {
  for (const char* phrase : {"p0", "p1", "p2", "p3", "p4"}) AddPhrase(context, phrase, false);
  // The callback runs inside the listing, at the progress call that follows the line of p2. That
  // line therefore stays, and p3 is not written.
  host.OnProgressMoved = [&](int32_t position) {
    if (position == 2) context.BreakRequest().Raise();
  };
  ShowDataBaseCommand(context);
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{
                                  "Содержимое БД ( фраз: 5; символов:  15) :", "Фразы:", "\x01p0",
                                  "\x01p1", "\x01p2", "Вывод БД прерван", FooterUtf8()}));
  // The closing H call comes after a break too, so an early end must not skip it.
  EXPECT_EQ(host.Progress, (std::vector<TProgress>{{'S', 5}, {'M', 1}, {'M', 2}, {'H', 0}}));
}

TEST_F(ListingsTest, ABrokenOffForecastSaysSoAndLeavesNoQuestionBehind) {
  AddPhrase(context, "abcdef+", false);
  // Raised before the command starts, the request must still hold inside it; a command that
  // cleared it on entry would finish the forecast.
  context.BreakRequest().Raise();
  ShowExpectationsCommand(context, "abcX");
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{"Прогноз окончания для: abcX",
                                                        "Прогноз прерван", FooterUtf8()}));
  EXPECT_EQ(context.Task().ClauseCount(), 1);
  // The 7 entries are the start symbol and the six letters of abcdef; a higher count would mean
  // that entries of the question were left in the task.
  EXPECT_EQ(context.Task().EntryCount(), 7);
  // The new letter stays, as after a finished forecast, and the statistics show it.
  EXPECT_EQ(context.Task().GetLetter(context.Task().LetterCount() - 1)->Code(), 'X');
  EXPECT_EQ(host.DBInfo, DBInfoText(context.Task()));
}

TEST_F(ListingsTest, AnExplanationLogsTheTableAndHandsTheHostItsItemsInTheOrderOfTheTable) {
  AddPhrase(context, "abcdef+", false);
  ExplainForecastCommand(context, "abc");
  std::vector<std::string> expected = ForecastOfAbcOnOneRule();
  expected.push_back("Объяснение прогноза открыто в отдельном окне");
  expected.push_back(FooterUtf8());
  EXPECT_EQ(host.LinesUtf8(), expected);
  ASSERT_EQ(host.Explanations.size(), 1u);
  const TExplanation& explanation = *host.Explanations[0];
  EXPECT_EQ(explanation.Question, "abc");
  std::string codes;
  // Joining the codes in the order of the items lets one comparison check both which items there
  // are and how they are sorted.
  for (const TExplanation::TItem& item : explanation.Items) codes += item.Code;
  EXPECT_EQ(codes, "def");
  EXPECT_EQ(host.DBInfo, DBInfoText(context.Task()));
}

TEST_F(ListingsTest, ABrokenOffExplanationSaysSoAndShowsNothing) {
  AddPhrase(context, "abcdef+", false);
  context.BreakRequest().Raise();
  ExplainForecastCommand(context, "abc");
  EXPECT_EQ(host.LinesUtf8(), (std::vector<std::string>{"Прогноз окончания для: abc",
                                                        "Прогноз прерван", FooterUtf8()}));
  EXPECT_TRUE(host.Explanations.empty());
  EXPECT_EQ(context.Task().ClauseCount(), 1);
}

}  // namespace
