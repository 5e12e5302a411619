/*
 * Checks the log's banner, the footer with its operation clock, the busy mark, the statistics text
 * and the about text. The context writes through a recording host whose clock the tests move by
 * hand, so elapsed times are exact and no test has to sleep. The first line logged starts the
 * clock and EndOperation writes the footer with the time since then, so a test logs, moves the
 * clock and ends the operation in that order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commands/CommandContext.h"
#include "text/Cp1251Literal.h"
#include "commands/LogCommands.h"
#include "tests/support/RecordingHost.h"

namespace {

using namespace std::chrono_literals;

struct LogCommandsTest : testing::Test {
  TRecordingHost host;
  TCommandContext context{host};
};

// The log is compared whole, so the line put in beforehand must be gone. The footer shows no time
// because the clock is not moved here.
TEST_F(LogCommandsTest, BannerReplacesTheLogAndEndsWithAFooter) {
  host.Lines = {"old line"};
  ClearLogCommand(context);
  const std::vector<std::string> expected = {
      "*** Sentoria **** (v7.0)",
      "/opt/sentoria/sentoria",
      "22.12.2026 10:00:00",
      "",
      "Символ \"+\" в конце фразы означает поощрение.",
      "Символ \"-\" в конце фразы означает штраф.",
      "Принцип экономии [нажатия] плюсиков больше не действует. Необходимо явно указывать.",
      "Внимание, изменен способ штрафования! см. описание (о программе).",
      FooterUtf8(),
  };
  EXPECT_EQ(host.LinesUtf8(), expected);
}

// Elapsed is kept in microseconds so that a case can lie below one millisecond; the values given
// in milliseconds convert without loss.
struct FooterCase {
  std::chrono::microseconds Elapsed;
  std::string TimeText;
};

// Takes the host and the context from LogCommandsTest and adds only the parameter.
// WithParamInterface is used because TestWithParam would bring in testing::Test a second time.
class FooterFormTest : public LogCommandsTest, public testing::WithParamInterface<FooterCase> {};

TEST_P(FooterFormTest, TellsTheElapsedTimeInSecondsAndMilliseconds) {
  context.Log("start");
  host.Clock += GetParam().Elapsed;
  context.EndOperation();
  EXPECT_EQ(host.LinesUtf8().back(), FooterUtf8(GetParam().TimeText));
  EXPECT_EQ(FromCp1251(host.LastLine).toStdString(), FooterUtf8(GetParam().TimeText));
}

// Seconds are not turned into minutes: 61500 ms gives 61 sec. 500 ms. Below one whole millisecond,
// as with 0 ms and 999 us, the time is left out, while a full second still shows its 0 ms.
INSTANTIATE_TEST_SUITE_P(Forms, FooterFormTest,
                         testing::Values(FooterCase{56ms, "0 sec. 56 ms."},
                                         FooterCase{1234ms, "1 sec. 234 ms."},
                                         FooterCase{61500ms, "61 sec. 500 ms."},
                                         FooterCase{0ms, ""}, FooterCase{999us, ""},
                                         FooterCase{1000ms, "1 sec. 0 ms."}));

// Three operations share one context, so each footer also has to set the clock anew: 100 + 56
// gives 156 ms, then 7 ms without the 5000 ms of waiting, then 42 ms.
TEST_F(LogCommandsTest, OperationClockRunsFromTheFirstLineToTheFooter) {
  context.Log("first");
  host.Advance(100ms);
  context.Log("second");  // the clock is running: no restart
  host.Advance(56ms);
  context.EndOperation();
  EXPECT_EQ(host.LinesUtf8().back(), FooterUtf8("0 sec. 156 ms."));

  host.Advance(5000ms);  // idle time between commands is not counted
  context.Log("next command");
  host.Advance(7ms);
  context.EndOperation();
  EXPECT_EQ(host.LinesUtf8().back(), FooterUtf8("0 sec. 7 ms."));

  host.Advance(42ms);  // a footer without any line before it measures from the last footer
  context.EndOperation();
  EXPECT_EQ(host.LinesUtf8().back(), FooterUtf8("0 sec. 42 ms."));
}

TEST_F(LogCommandsTest, NestedBusyScopesKeepTheOuterCommandMarked) {
  {
    const TCommandContext::TBusyScope outer(context);
    { const TCommandContext::TBusyScope inner(context); }
    // The inner scope has ended by now. If its end simply cleared a flag, the outer command would
    // no longer count as busy.
    EXPECT_TRUE(context.IsBusy());
  }
  EXPECT_FALSE(context.IsBusy());
}

TEST_F(LogCommandsTest, StatisticsOfAnEmptyDatabase) {
  context.UpdateDBInfo();
  EXPECT_EQ(FromCp1251(host.DBInfo).toStdString(),
            "\r\n    Символов в алфавите: 0"
            "\r\n      Символов в тексте: 0"
            "\r\n          Фраз в тексте: 0");
}

// The alphabet holds the start symbol, a, b and c, which makes 4. The text has 4 + 3 = 7 symbols,
// as each phrase counts its own start symbol.
TEST_F(LogCommandsTest, StatisticsCountLettersEntriesAndPhrases) {
  context.Task().AddClause("abc", 1, false);
  context.Task().AddClause("ab", 0, false);
  context.UpdateDBInfo();
  EXPECT_EQ(FromCp1251(host.DBInfo).toStdString(),
            "\r\n    Символов в алфавите: 4"
            "\r\n      Символов в тексте: 7"
            "\r\n          Фраз в тексте: 2");
}

TEST_F(LogCommandsTest, AboutWritesItsLinesOnceWithTheVersionAndAFooter) {
  AboutCommand(context);
  const std::vector<std::string> lines = host.LinesUtf8();
  ASSERT_EQ(lines.size(), 60u);
  EXPECT_EQ(lines[0], "Автоматическое продолжение текста v7.0");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "v5.0");
  EXPECT_EQ(
      lines[10],
      "- Разделение на Факты и Правила (Факты - это фразы, не имеющие оценки. Правила - это ");
  EXPECT_EQ(lines[11],
            "выводы, основанные на фактах. Выводы могут быть \"правильные\" и \"неправильные\")");
  EXPECT_EQ(lines[45],
            "- Простоты ради, существует пока едиснтвенная группа - группа печатных символов.");
  EXPECT_EQ(lines[51], "");
  EXPECT_EQ(lines[52], "");
  EXPECT_EQ(lines[53], "v1.1");
  EXPECT_EQ(lines[58], " - класс (гласная, согласная, цифра, знак)");
  EXPECT_EQ(lines[59], FooterUtf8());
  // A $ left in a line would mean that a version placeholder was not replaced.
  for (const std::string& line : lines) EXPECT_EQ(line.find('$'), std::string::npos) << line;
}

// Two placeholders side by side are both replaced. Without the closing $, or with a blank inside,
// the text stays as it is, and Windows-1251 letters around a placeholder are kept.
TEST(ReplaceVersionInfoTest, ReplacesThePlaceholderInAnyLetterCase) {
  const struct {
    std::string Text;
    std::string Expected;
  } cases[] = {
      {"$VersionInfo$", "v7.0"},
      {"a $versioninfo$ b", "a v7.0 b"},
      {"$VERSIONINFO$$VersionInfo$", "v7.0v7.0"},
      {"$VersionInfo", "$VersionInfo"},
      {"$Version Info$", "$Version Info$"},
      {"", ""},
      {Cp1251("Версия $vErSiOnInFo$."), Cp1251("Версия v7.0.")},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceVersionInfo(c.Text), c.Expected) << c.Text;
}

}  // namespace
