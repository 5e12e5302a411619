/*
 * Tests the self-check battery from its parts up to the whole command: the verdict on one
 * forecast, the expansion of a series into checks, the catalogue's layout, the formatting of
 * report lines, then complete runs. The tests share the expected layout as constants, and the
 * expanded catalogue supplies the labels that a run's log is compared with. Runs go through a
 * recording host, which keeps log lines, questions and gauge moves for comparison. Log text is
 * held as Windows-1251 bytes, so Russian expectations are converted first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/CommandContext.h"
#include "commands/LogCommands.h"
#include "commands/selfcheck/Battery.h"
#include "commands/selfcheck/Catalogue.h"
#include "commands/selfcheck/Judge.h"
#include "commands/selfcheck/Report.h"
#include "commands/selfcheck/SelfCheck.h"
#include "tests/support/RecordingHost.h"
#include "text/Cp1251Literal.h"
#include "text/Encoding.h"

namespace {

using TLines = std::vector<std::string>;

// 0x97 is the em dash in Windows-1251, one byte per dash, so the footer is 68 bytes with its
// closing space.
const std::string kFooter = std::string(67, '\x97') + " ";
const std::set<size_t> kBlankLines = {2, 13, 24, 35, 45, 51, 62, 68, 76, 80, 84};
constexpr size_t kReportLines = 101;

// The catalogue as report lines before the total: a check, or nothing for a blank line.
std::vector<std::optional<TCheckCase>> ExpandedCatalogue() {
  std::vector<std::optional<TCheckCase>> lines;
  // A series gives one line per check, so a position in the result equals the line's number in the
  // report. The empty optional of a blank line must not be dereferenced.
  for (const TCatalogueEntry& entry : Catalogue()) {
    if (const auto* check = std::get_if<TCheckCase>(&entry))
      lines.emplace_back(*check);
    else if (const auto* series = std::get_if<TSeries>(&entry))
      for (const TCheckCase& seriesCheck : SeriesChecks(*series)) lines.emplace_back(seriesCheck);
    else
      lines.emplace_back();
  }
  return lines;
}

// "  4. " for report line 4.
std::string Number(size_t index) {
  char text[16];
  std::snprintf(text, sizeof text, "%3zu. ", index);
  return text;
}

// The verdict depends on the top weight and the symbols that share it. With X and Y at 0.5 and q
// at 0.25, X and Y must be accepted symbols and q does not matter.
TEST(SelfCheckJudge, AcceptsOnlyANonZeroTopWhoseTiesAreAllAccepted) {
  struct TCase {
    const char* Name;
    std::vector<TRankedSymbol> Sorted;
    std::string Accepted;
    bool Passes;
  };
  // Ties are exact: just below 0.5 doubles lie about 5.6e-17 apart, so 0.5 - 1e-16 is a different
  // number and b does not tie with a. A comparison with a tolerance would fail that case.
  const std::vector<TCase> cases = {
      {"empty forecast", {}, "a", false},
      {"accepted top", {{'a', 0.5}, {'b', 0.25}}, "a", true},
      {"unaccepted top", {{'b', 0.5}, {'a', 0.25}}, "a", false},
      {"accepted top of weight 0", {{'a', 0.0}}, "a", false},
      {"negative top weight is not 0", {{'a', -0.5}, {'b', -1.0}}, "a", true},
      {"tie with an unaccepted symbol", {{'a', 0.5}, {'b', 0.5}}, "a", false},
      {"tie with an unaccepted symbol second", {{'b', 0.5}, {'a', 0.5}}, "a", false},
      {"tie among accepted symbols", {{'X', 0.5}, {'Y', 0.5}, {'q', 0.25}}, "XYZ", true},
      {"nearly tied, not equal", {{'a', 0.5}, {'b', 0.5 - 1e-16}}, "a", true},
  };
  for (const TCase& testCase : cases) {
    EXPECT_EQ(ForecastPasses(testCase.Sorted, testCase.Accepted), testCase.Passes) << testCase.Name;
  }
}

// Each symbol of the answer gives one check: the question is the given start plus the answer so
// far, and the next symbol is the accepted one. Start sX with answer bXt gives sX|b, sXb|X and
// sXbX|t.
TEST(SelfCheckSeries, BuildsQuestionsFromTheAnswerAndLabelsFromTheTraining) {
  const TSeries series{"1:1.", {"sabat1", "scbct1"}, "sX", "bXt"};
  const std::vector<TCheckCase> checks = SeriesChecks(series);
  ASSERT_EQ(checks.size(), 3u);
  const std::vector<std::vector<std::string>> expected = {
      {"1:1. sabat+ scbct+ sX|b", "sX", "b"},
      {"1:1. sabat+ scbct+ sXb|X", "sXb", "X"},
      {"1:1. sabat+ scbct+ sXbX|t", "sXbX", "t"},
  };
  for (size_t k = 0; k < checks.size(); ++k) {
    EXPECT_EQ(checks[k].Label, expected[k][0]);
    EXPECT_EQ(checks[k].Question, expected[k][1]);
    EXPECT_EQ(checks[k].Accepted, expected[k][2]);
    EXPECT_EQ(checks[k].Training, series.Training);
  }
}

// The last digit of a training string becomes its mark in the label: ab0 shows as ab, cd1 as cd+.
// An empty start makes the first question empty, and an empty answer gives no checks.
TEST(SelfCheckSeries, TitleGetsAPointAndFactsNoPlus) {
  const std::vector<TCheckCase> checks = SeriesChecks({"inverse", {"ab0", "cd1"}, "", "x"});
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].Label, "inverse. ab cd+ |x");
  EXPECT_EQ(checks[0].Question, "");
  EXPECT_TRUE(SeriesChecks({"t.", {"ab1"}, "p", ""}).empty());
}

TEST(SelfCheckCatalogue, HasItsReportLinesInOrder) {
  const auto lines = ExpandedCatalogue();
  ASSERT_EQ(lines.size() + 1, kReportLines);
  std::set<size_t> blanks;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i]) {
      blanks.insert(i);
      continue;
    }
    // A battery run halts the program on a training string without its closing 0 or 1, so the
    // whole catalogue is checked for it here.
    for (const std::string& training : lines[i]->Training) {
      ASSERT_FALSE(training.empty());
      EXPECT_TRUE(training.back() == '0' || training.back() == '1') << lines[i]->Label;
    }
  }
  EXPECT_EQ(blanks, kBlankLines);
  EXPECT_EQ(lines[0]->Label, Cp1251("0. Первый символ"));
  EXPECT_EQ(lines[0]->Question, "");
  EXPECT_EQ(lines[4]->Label, "1:1. sabat+ scbct+ sX|b");
  EXPECT_EQ(lines[16]->Accepted, "XYZ");
  EXPECT_EQ(lines[22]->Accepted, "012");
  for (size_t i = 7; i <= 9; ++i) {
    EXPECT_EQ(lines[i]->Label, lines[i + 3]->Label);
    EXPECT_EQ(lines[i]->Question, lines[i + 3]->Question);
  }
  EXPECT_EQ(lines[63]->Label, "inverse. sABCbCBAt+ sDEFbFEDt+ sXYZ|b");
  EXPECT_EQ(lines[75]->Question, "sXYZbX*Y*Z");
  EXPECT_EQ(lines[85]->Label,
            Cp1251("rama. мыла(нина,ваза)=нина мыла вазу.+ мыла(вика,рука)=вика мыла руку.+ "
                   "мыла(анна,вилка)=анна мыла вилку.+ мыла(мама,рама)=|м"));
  EXPECT_EQ(lines[89]->Accepted, " ");
  EXPECT_EQ(lines[94]->Accepted, " ");
  EXPECT_EQ(lines[99]->Question, Cp1251("мыла(мама,рама)=мама мыла раму"));
  EXPECT_EQ(lines[99]->Accepted, ".");
}

TEST(SelfCheckReport, DetailedLinesAreNumberedAndBracketed) {
  const std::string failed = Cp1251("!!ОШИБКА!!");
  // The stored order is label, separator, result; printing puts the result in front. OK is centred
  // in ten characters, the length of the failure mark in Windows-1251, so labels start in the same
  // column. Text without a separator just gets its number.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string("1:1. sabat+ scbct+ sX|b") + kResultSeparator + "OK",
       "  4. [    OK    ] 1:1. sabat+ scbct+ sX|b"},
      {"label" + std::string(1, kResultSeparator) + failed, "  4. [" + failed + "] label"},
      {"", "  4. "},
      {Cp1251("Итого, ошибок: 0"), "  4. " + Cp1251("Итого, ошибок: 0")},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(DetailedReportLine(4, line), expected);
  EXPECT_EQ(DetailedReportLine(100, ""), "100. ");
}

TEST(SelfCheckReport, SummaryHasOneCharacterPerLine) {
  // Blank lines and the total give a space, OK a plus, the failure mark an E, and a result that is
  // neither, such as KO, a question mark.
  const TLines report = {"", std::string("a") + kResultSeparator + "OK",
                         "b" + std::string(1, kResultSeparator) + Cp1251("!!ОШИБКА!!"),
                         std::string("c") + kResultSeparator + "KO", Cp1251("Итого, ошибок: 1")};
  EXPECT_EQ(SummaryReportLine(report), " +E? ");
}

TEST(SelfCheckReport, TrainingStringWithoutGradeDigitHalts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Writes error boxes to stderr, where the death test reads them.
  class TStderrHost : public TRecordingHost {
    void ShowError(const QString& text) override { std::fputs(text.toUtf8().constData(), stderr); }
  };
  // The first string is well formed; abc ends in a letter and must end the process with code 1.
  // The message is matched as a regular expression, hence the escaped bracket.
  const std::vector<TCatalogueEntry> catalogue = {TCheckCase{"bad", {"abcdef1", "abc"}, "", "a"}};
  EXPECT_EXIT(
      {
        TStderrHost host;
        TCommandContext context(host);
        RunBattery(context, catalogue, {});
      },
      testing::ExitedWithCode(1),
      "Последним символом обучающей строки должно быть 0 или 1 \\(main_f");
}

class SelfCheckBattery : public testing::Test {
 protected:
  void SetUp() override {
    FContext.Task().AddClause("loaded", 1, false);
    FContext.Task().AddClause("data", 0, false);
  }

  // Must stay declared before the context, which is constructed from it: members are initialised
  // in this order.
  TRecordingHost FHost;
  TCommandContext FContext{FHost};
};

TEST_F(SelfCheckBattery, DetailedReportIsNumberedAndLeavesAnEmptyDatabase) {
  FHost.DataBaseFile = "/data/loaded.txt";
  SelfCheckCommand(FContext, TReportForm::Detailed);
  EXPECT_EQ(FHost.Questions, std::vector<QString>{QString::fromUtf8("Сохранить изменения БД?")})
      << "answered Нет";
  EXPECT_TRUE(FHost.DataBaseFile.isEmpty()) << "no file holds what the database now does";

  const TLines& log = FHost.Lines;
  ASSERT_EQ(log.size(), kReportLines + 1);
  const std::string passed = "[    OK    ] ";
  const std::string failed = "[" + Cp1251("!!ОШИБКА!!") + "] ";
  const auto lines = ExpandedCatalogue();
  size_t failures = 0;
  std::vector<int32_t> passedLines;
  for (size_t i = 0; i + 1 < kReportLines; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(log[i].starts_with(Number(i)));
    const std::string text = log[i].substr(5);
    if (kBlankLines.contains(i)) {
      EXPECT_EQ(text, "");
      continue;
    }
    const bool ok = text.starts_with(passed);
    EXPECT_TRUE(ok || text.starts_with(failed));
    // Both prefixes are 13 characters long, since OK is padded to the width of the failure mark,
    // so cutting by the length of the passed one also fits a failed line.
    EXPECT_EQ(text.substr(passed.size()), lines[i]->Label);
    if (ok)
      passedLines.push_back(static_cast<int32_t>(i));
    else
      ++failures;
  }
  EXPECT_EQ(log[100], "100. " + Cp1251("Итого, ошибок: ") + std::to_string(failures));
  EXPECT_EQ(log[101], kFooter);
  // The database is rebuilt for every check, so the repeated series gives the same results.
  for (size_t i = 7; i <= 9; ++i) EXPECT_EQ(log[i].substr(5), log[i + 3].substr(5));

  EXPECT_EQ(FContext.Task().ClauseCount(), 0);
  EXPECT_EQ(FHost.DBInfo, DBInfoText(FContext.Task()));

  // The gauge moves to the number of report lines before each passed check (0 is no move).
  std::vector<TRecordingHost::TProgressCall> progress = {{'S', 100}};
  for (const int32_t line : passedLines)
    if (line != 0) progress.push_back({'M', line});
  progress.push_back({'H', 0});
  EXPECT_EQ(FHost.Progress, progress);
}

TEST_F(SelfCheckBattery, WithoutLeaveToThrowUnsavedPhrasesAwayNothingRuns) {
  FHost.DataBaseFile = "/data/loaded.txt";
  // Cancel withdraws the command, so the two phrases from SetUp and the file name must survive;
  // the question therefore has to come before anything is cleared.
  FHost.QuestionAnswers = {THost::TAnswer::Cancel};
  SelfCheckCommand(FContext, TReportForm::Detailed);
  EXPECT_TRUE(FHost.Lines.empty());
  EXPECT_TRUE(FHost.Progress.empty());
  EXPECT_EQ(FContext.Task().ClauseCount(), 2);
  EXPECT_EQ(FHost.DataBaseFile, "/data/loaded.txt");
}

TEST_F(SelfCheckBattery, SummaryIsOneLineWithoutFooter) {
  SelfCheckCommand(FContext, TReportForm::Summary);
  ASSERT_EQ(FHost.Lines.size(), 1u);
  const std::string& summary = FHost.Lines[0];
  ASSERT_EQ(summary.size(), kReportLines);
  for (size_t i = 0; i < summary.size(); ++i) {
    const bool blank = kBlankLines.contains(i) || i == kReportLines - 1;
    EXPECT_EQ(summary[i] == ' ', blank) << i;
    if (!blank) {
      EXPECT_TRUE(summary[i] == '+' || summary[i] == 'E') << i;
    }
  }
  EXPECT_EQ(FContext.Task().ClauseCount(), 0);
  EXPECT_EQ(FHost.DBInfo, DBInfoText(FContext.Task()));
}

// The catalogue is the behaviour contract of the learning core. The core passes every check but
// nine of the sentence series, which it answers with symbols that all three training sentences
// share (the blank, "ы", ".") instead of the letters of the new arguments; the outcome is pinned
// here so that any change of the core's results shows.
TEST_F(SelfCheckBattery, CoreOutcomeIsPinned) {
  SelfCheckCommand(FContext, TReportForm::Detailed);
  std::vector<int> failed;
  // A log index is also the report line number here; the footer at 101 carries no failure mark.
  for (size_t i = 0; i < FHost.Lines.size(); ++i)
    if (FHost.Lines[i].find(Cp1251("!!ОШИБКА!!")) != std::string::npos) failed.push_back(int(i));
  EXPECT_EQ(failed, (std::vector<int>{85, 86, 87, 88, 90, 91, 95, 96, 97}));
  EXPECT_EQ(FromCp1251(FHost.Lines[100]).toStdString(), "100. Итого, ошибок: 9");

  FHost.Lines.clear();
  SelfCheckCommand(FContext, TReportForm::Summary);
  std::string expected;
  for (const size_t run : {2, 10, 10, 10, 9, 5, 10, 5, 7, 3, 3})
    expected += std::string(run, '+') + " ";
  expected += "EEEE+EE+++EEE++ ";
  EXPECT_EQ(FHost.Lines, TLines{expected});
}

// In the grouped order (at every size) the battery gives the same report line for line.
TEST_F(SelfCheckBattery, TheGroupedOrderGivesTheSameReport) {
  // Both runs use one context, so the reports can agree only if nothing learned in the first shows
  // in the second.
  const TBatteryReport exact = RunBattery(FContext, Catalogue(), {});
  const TBatteryReport grouped =
      RunBattery(FContext, Catalogue(), {.Summation = TSummation::Grouped, .GroupedFrom = 0});
  EXPECT_EQ(grouped.Lines, exact.Lines);
  EXPECT_FALSE(grouped.Interrupted);
}

TEST_F(SelfCheckBattery, ABreakReportsTheChecksDoneAndLeavesAnEmptyDatabase) {
  // The gauge moves to 1 after the second check passes; the third (report line 3) never runs.
  FHost.OnProgressMoved = [&](int32_t) { FContext.BreakRequest().Raise(); };
  SelfCheckCommand(FContext, TReportForm::Detailed);
  const std::string passed = "[    OK    ] ";
  EXPECT_EQ(FHost.Lines, (TLines{"  0. " + passed + Cp1251("0. Первый символ"),
                                 "  1. " + passed + "0. abcde abc|d", "  2. ",
                                 Cp1251("Тестирование прервано"), kFooter}));
  EXPECT_EQ(FContext.Task().ClauseCount(), 0);
  EXPECT_EQ(FHost.DBInfo, DBInfoText(FContext.Task()));

  FHost.Lines.clear();
  // The hook is still set and raises the request again at the same point of the second run, so the
  // summary also ends after two passes and a blank line.
  FContext.BreakRequest().Clear();
  SelfCheckCommand(FContext, TReportForm::Summary);
  EXPECT_EQ(FHost.Lines, (TLines{"++ ", Cp1251("Тестирование прервано")}));
}

}  // namespace
