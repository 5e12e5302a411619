/*
 * Starts the console program as a child process and compares its exit status, standard output and
 * standard error with exact text, JSON members or parts of messages. RunCli encodes QString
 * arguments for the system; other tests use RunChild or TChild directly where they need raw bytes,
 * standard input, a failing output or a signal. The fixture gives each test its own temporary
 * directory for the inputs it writes before a run. The statuses expected are 0 for success, 2 for
 * refused arguments or inputs, 3 for failed work, 4 for failed standard output and 130 after
 * SIGINT.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/Arguments.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ForecastTable.h"
#include "tests/support/WordPhrase.h"
#include "text/Cp1251Literal.h"

// Whole-process tests of sentoria-cli.

namespace {

using namespace std::string_literals;

// What one run left behind. ExitCode starts at -1, which no test expects, so a result that was not
// filled in cannot pass for a success; the SIGINT test of the questionnaire fills in Out alone,
// just to use OutLines.
struct TCliResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;

  // Splits Out at each '\n' and drops the break itself; a '\r' would stay in the line, and an
  // empty line stays as an empty string. Empty output gives no lines.
  std::vector<std::string> OutLines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = Out.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(Out.substr(start, end - start));
    // After the last break, start must be the size of Out. For "a\nb" the lines are just "a",
    // start is 2 and the size 3, so the unfinished "b" is reported here instead of vanishing. The
    // check does not end the test, and the lines found are still returned.
    EXPECT_EQ(start, Out.size()) << "output does not end with a line break";
    return lines;
  }
};

// Runs the tool with Arguments; Environment, when given, replaces the test's environment.
// Runs the tool with Arguments (the file names among them in the system's encoding) and the
// variables of Environment ("NAME=VALUE") besides the test's own.
TCliResult RunCli(const QStringList& arguments, const std::vector<std::string>& environment = {}) {
  // The child gets bytes, not QStrings: toLocal8Bit uses the locale's encoding, so an argument
  // that this encoding cannot hold would not arrive as written. Tests that need arbitrary bytes
  // pass std::string to RunChild instead.
  std::vector<std::string> native;
  for (const QString& argument : arguments) native.push_back(argument.toLocal8Bit().toStdString());
  // The two empty arguments stand for empty standard input and the default handling of the output;
  // the run may take two minutes before it counts as hung.
  const TChildResult child =
      RunChild(SENTORIA_CLI_PATH, native, {}, {}, std::chrono::minutes(2), environment);
  // Not fatal: the caller still gets the status and the output of a hung run, so its own checks
  // report what had been printed.
  EXPECT_FALSE(child.Hung);
  return {child.ExitCode, child.Out, child.Err};
}

// An evaluation's output without its costs (the wall times and the peak memory), which differ
// from run to run: their members of the JSON lines, their columns of the CSV rows.
std::string WithoutCosts(const std::string& output) {
  // Works line by line, since one output may be JSON lines, CSV rows or the text table, and tells
  // the three apart by the line alone. A line that is neither JSON nor CSV passes unchanged.
  std::string costless;
  size_t start = 0;
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = output.substr(start, end - start);
    // rfind with position 0 can match just at the start, so this asks whether the line begins with
    // a brace. The pattern needs the three cost members side by side in this order; if the output
    // moved one of them, nothing would be removed and the comparison of two runs would fail on
    // their times.
    if (line.rfind('{', 0) == 0) {
      line = std::regex_replace(
          line, std::regex(R"("build_seconds": [^,]+, "seconds": [^,]+, "peak_memory": [0-9]+, )"),
          "");
    } else if (std::count(line.begin(), line.end(), ',') > 20) {
      // build_seconds, seconds and peak_memory are the 15th to the 17th column.
      size_t from = 0;
      // Each step moves from just past the next comma. After 14 commas it stands at the first
      // character of column 15, and after 3 more, to stands at column 18, so the erased part takes
      // the three values with their commas. More than 20 commas were counted, so these 17 searches
      // succeed; a failed one would give npos + 1, which is 0, and start again at the front.
      // Commas inside quoted fields count too, so none may come before column 15.
      for (int comma = 0; comma < 14; ++comma) from = line.find(',', from) + 1;
      size_t to = from;
      for (int comma = 0; comma < 3; ++comma) to = line.find(',', to) + 1;
      line.erase(from, to - from);
    }
    costless += line + "\n";
  }
  // Text after the last line break is kept as it is, so that output that lacks its final break
  // still differs from output that has it.
  return costless + output.substr(start);
}

// The fixture of the tests. GoogleTest makes a new object for each test, so each has its own empty
// directory, removed with its files when the object goes; a file name can be used again in another
// test without a clash.
struct CliTest : testing::Test {
  QTemporaryDir dir;

  // Writes the bytes untranslated, as no text mode is asked for, so "\r\n", a lone '\r' or
  // Windows-1251 bytes reach the tool exactly as given. A file of the same name is replaced. The
  // QFile closes when the method returns, so the content is complete before a child opens the
  // returned path.
  QString WriteFile(const QString& name, const std::string& bytes) const {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }

  // The smallest useful database: one phrase, which the ending "+" marks as a rule. Most expected
  // weights below come from it, for example 7, 6 and 5 for d, e and f after "abc", so a change of
  // this text changes them all.
  QString RuleDataBase() const { return WriteFile("rule.txt", "abcdef+\r\n"); }
};

// A command line and a part of the message it must give. Message need not be the whole text, so a
// case may name just the telling words, such as "not '0,5'".
struct UsageErrorCase {
  std::vector<const char*> Arguments;
  std::string Message;
};

// Joins the temporary directory of CliTest with a case as the parameter; each case runs as a test
// of its own, so one failing command line does not hide the others.
class CliUsageErrorTest : public CliTest, public testing::WithParamInterface<UsageErrorCase> {};

// A mistake in the arguments must leave standard output empty, so that a script that reads it gets
// no half result, and the message must also point to the help.
TEST_P(CliUsageErrorTest, EndsWithStatus2AndAMessageAndRunsNothing) {
  QStringList arguments;
  for (const char* argument : GetParam().Arguments) arguments << QString::fromUtf8(argument);
  const TCliResult result = RunCli(arguments);
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Out, "");
  EXPECT_NE(result.Err.find(GetParam().Message), std::string::npos) << result.Err;
  EXPECT_NE(result.Err.find("sentoria-cli --help"), std::string::npos) << result.Err;
}

// Files such as a.anc, t and x are not created, yet the expected messages speak of the options:
// the arguments have to be judged before an input is opened. Many cases sit right at a limit: 0
// and 1025 threads for the range 1 to 1024, shard 0/2 and 3/2 for K from 1 to N, and a seed one
// above the largest allowed. Others pin that values are case-sensitive ("Grouped", "All") and that
// a number must be the whole value ("2x", "every:2x").
INSTANTIATE_TEST_SUITE_P(
    Usage, CliUsageErrorTest,
    testing::Values(
        UsageErrorCase{{}, "no command given"},
        UsageErrorCase{{"frobnicate"}, "unknown command 'frobnicate'"},
        UsageErrorCase{{"forecast", "--bogus", "abc"}, "unknown option --bogus"},
        UsageErrorCase{{"forecast", "abc", "--db"}, "option --db needs a FILE argument"},
        UsageErrorCase{{"forecast", "--db", "--json", "abc"}, "option --db needs a FILE argument"},
        UsageErrorCase{{"forecast", "--questions"}, "option --questions needs a FILE argument"},
        UsageErrorCase{{"forecast", "--questions", "a", "--questions", "b"},
                       "option --questions is given twice"},
        UsageErrorCase{{"forecast", "--json"}, "forecast needs a question"},
        UsageErrorCase{{"selfcheck", "extra"}, "selfcheck takes no arguments"},
        UsageErrorCase{{"selfcheck", "--db", "x"}, "unknown option --db"},
        UsageErrorCase{{"anketa"}, "anketa takes exactly one questionnaire FILE"},
        UsageErrorCase{{"anketa", "a.anc", "b.anc"}, "anketa takes exactly one questionnaire FILE"},
        UsageErrorCase{{"anketa", "a.anc", "--json", "--csv"},
                       "options --json and --csv exclude each other"},
        UsageErrorCase{{"continue", "--json"}, "continue needs a question"},
        UsageErrorCase{{"explain", "--db", "x"}, "explain needs a question"},
        UsageErrorCase{{"explain", "--json", "abc"}, "unknown option --json"},
        UsageErrorCase{{"continue", "--max-length"}, "option --max-length needs a number N"},
        UsageErrorCase{{"continue", "--max-length", "0", "abc"},
                       "option --max-length needs a whole number of at least 1, not '0'"},
        UsageErrorCase{{"anketa", "a.anc", "--max-length", "2x"},
                       "option --max-length needs a whole number of at least 1, not '2x'"},
        UsageErrorCase{{"forecast", "--max-length", "2", "abc"}, "unknown option --max-length"},
        UsageErrorCase{{"forecast", "--no-stop-on-point", "abc"},
                       "unknown option --no-stop-on-point"},
        UsageErrorCase{{"forecast", "--summation", "fast", "abc"},
                       "option --summation needs exact or grouped, not 'fast'"},
        UsageErrorCase{{"continue", "abc", "--summation"},
                       "option --summation needs a summation ORDER argument"},
        UsageErrorCase{{"evaluate", "--test", "t", "--summation", "Grouped"},
                       "option --summation needs exact or grouped, not 'Grouped'"},
        UsageErrorCase{{"selfcheck", "--summation", "grouped"}, "unknown option --summation"},
        UsageErrorCase{{"forecast", "--encoding", "latin1", "abc"},
                       "option --encoding needs cp1251 or utf-8, not 'latin1'"},
        UsageErrorCase{{"forecast", "--encoding"}, "option --encoding needs a cp1251|utf-8"},
        UsageErrorCase{{"selfcheck", "--encoding", "utf-8"}, "unknown option --encoding"},
        UsageErrorCase{{"forecast", "--csv", "abc"}, "unknown option --csv"},
        UsageErrorCase{{"continue", "--pairs", "abc"},
                       "option --pairs needs the pairs' file: --questions FILE"},
        UsageErrorCase{{"continue", "--questions", "q", "--pairs", "abc"},
                       "continue --pairs takes its questions from the --questions file only"},
        UsageErrorCase{{"continue", "--max-length", "answer", "abc"},
                       "option --max-length answer needs question/answer pairs: --pairs"},
        UsageErrorCase{{"anketa", "a.anc", "--max-length", "answers"},
                       "option --max-length needs a whole number of at least 1, not 'answers'"},
        UsageErrorCase{{"forecast", "--rules", "abc"},
                       "option --rules needs as-is, all, none or every:K (K a whole number of "
                       "at least 1), not 'abc'"},
        UsageErrorCase{{"anketa", "a.anc", "--rules"}, "option --rules needs a PATTERN argument"},
        UsageErrorCase{{"continue", "--rules", "every:0", "abc"},
                       "option --rules needs as-is, all, none or every:K"},
        UsageErrorCase{{"explain", "--rules", "every:", "abc"},
                       "option --rules needs as-is, all, none or every:K"},
        UsageErrorCase{{"evaluate", "--test", "t", "--rules", "every:2x"},
                       "option --rules needs as-is, all, none or every:K"},
        UsageErrorCase{{"evaluate", "--test", "t", "--rules", "every:-2"},
                       "option --rules needs as-is, all, none or every:K"},
        UsageErrorCase{{"forecast", "--rules", "All", "abc"},
                       "option --rules needs as-is, all, none or every:K"},
        UsageErrorCase{{"selfcheck", "--rules", "all"}, "unknown option --rules"},
        UsageErrorCase{{"evaluate", "--db", "x"}, "evaluate needs its test phrases: --test FILE"},
        UsageErrorCase{{"evaluate", "--test", "t", "abc"}, "evaluate takes no TEXT arguments"},
        UsageErrorCase{{"evaluate", "--test", "t", "--test", "t"},
                       "the test set name 't' is given twice"},
        UsageErrorCase{{"evaluate", "--test", "a/b=t", "--test", "a/b=t"},
                       "the test set name 'a/b=t' is given twice"},
        UsageErrorCase{{"evaluate", "--test", "a=t", "--test", "a=u"},
                       "the test set name 'a' is given twice: name each set, --test NAME=FILE"},
        UsageErrorCase{{"evaluate", "--test", "a="},
                       "option --test needs a FILE after its name: --test a=FILE"},
        UsageErrorCase{{"evaluate", "--test", "t", "--sizes", "5,5"},
                       "option --sizes needs rising whole numbers of at least 1 separated by "
                       "commas, not '5,5'"},
        UsageErrorCase{{"evaluate", "--test", "t", "--sizes", "0,5"}, "not '0,5'"},
        UsageErrorCase{{"evaluate", "--test", "t", "--sizes", "5,"}, "not '5,'"},
        UsageErrorCase{{"evaluate", "--test", "t", "--sizes", "5", "--steps", "2"},
                       "options --steps and --sizes exclude each other"},
        UsageErrorCase{{"evaluate", "--test", "t", "--sample", "0"},
                       "option --sample needs a whole number of at least 1, not '0'"},
        UsageErrorCase{{"evaluate", "--test", "t", "--seed", "1"},
                       "option --seed needs --sample N"},
        UsageErrorCase{{"evaluate", "--test", "t", "--sample", "9", "--seed", "9007199254740992"},
                       "option --seed needs a whole number from 0 to 9007199254740991"},
        UsageErrorCase{{"evaluate", "--test", "t", "--continuations", "some"},
                       "option --continuations needs none, all or sample, not 'some'"},
        UsageErrorCase{{"evaluate", "--test", "t", "--estimate", "--csv"},
                       "option --estimate prints its plan as text or with --json, not --csv"},
        UsageErrorCase{{"evaluate", "--test", "t", "--estimate", "--details", "d"},
                       "option --estimate measures nothing: it does not go with --details"},
        UsageErrorCase{{"evaluate", "--merge", "a", "--sample", "3"},
                       "option --sample does not go with --merge"},
        UsageErrorCase{{"evaluate", "--test", "t", "--baseline", "ppm:99"},
                       "unknown baseline 'ppm:99': the baselines are frequent and ppm:ORDER, "
                       "ORDER from 0 to 16"},
        UsageErrorCase{
            {"evaluate", "--test", "t", "--baseline", "frequent", "--baseline", "frequent"},
            "the baseline frequent is given twice"},
        UsageErrorCase{{"evaluate", "--test", "t", "--baseline"},
                       "option --baseline needs a NAME argument"},
        UsageErrorCase{{"evaluate", "--test", "t", "--split", "third"},
                       "option --split needs half or a whole number of at least 0, not 'third'"},
        UsageErrorCase{{"evaluate", "--test", "t", "--top", "0"},
                       "option --top needs a whole number of at least 1, not '0'"},
        UsageErrorCase{{"evaluate", "--test", "t", "--steps", "-1"},
                       "option --steps needs a whole number of at least 1, not '-1'"},
        UsageErrorCase{{"evaluate", "--test", "t", "--json", "--csv"},
                       "options --json and --csv exclude each other"},
        UsageErrorCase{{"evaluate", "--test", "t", "--details", "-"},
                       "option --details needs a file name, not standard input"},
        UsageErrorCase{{"evaluate", "--test", "-", "--db", "-"},
                       "standard input (\"-\") can be read only once"},
        UsageErrorCase{{"evaluate", "--test", "t", "--max-length", "3"},
                       "unknown option --max-length"},
        UsageErrorCase{{"evaluate", "--test", "t", "--shard", "1/2"},
                       "option --shard needs --json: a shard prints what a merge needs as JSON"},
        UsageErrorCase{{"evaluate", "--test", "t", "--json", "--shard", "0/2"},
                       "option --shard needs K/N, whole numbers with K from 1 to N, not '0/2'"},
        UsageErrorCase{{"evaluate", "--test", "t", "--json", "--shard", "3/2"},
                       "option --shard needs K/N, whole numbers with K from 1 to N, not '3/2'"},
        UsageErrorCase{{"evaluate", "--test", "t", "--json", "--shard", "2"},
                       "option --shard needs K/N, whole numbers with K from 1 to N, not '2'"},
        UsageErrorCase{{"evaluate", "--merge"}, "evaluate --merge needs the shards' FILEs"},
        UsageErrorCase{{"evaluate", "--merge", "a", "--db", "x"},
                       "option --db does not go with --merge: the shards hold the inputs and "
                       "settings of their evaluation"},
        UsageErrorCase{{"evaluate", "--summation", "exact", "--merge", "a"},
                       "option --summation does not go with --merge"},
        UsageErrorCase{{"evaluate", "--merge", "a", "--rules", "all"},
                       "option --rules does not go with --merge"},
        UsageErrorCase{{"evaluate", "--merge", "-", "-"},
                       "standard input (\"-\") can be read only once"},
        UsageErrorCase{{"forecast", "--threads", "0", "abc"},
                       "option --threads needs a whole number from 1 to 1024, not '0'"},
        UsageErrorCase{{"anketa", "a.anc", "--threads", "1025"},
                       "option --threads needs a whole number from 1 to 1024, not '1025'"},
        UsageErrorCase{{"selfcheck", "--threads"}, "option --threads needs a number N argument"},
        // A model under two spellings, and every option of one value given twice.
        UsageErrorCase{{"evaluate", "--test", "t", "--baseline", "ppm:3", "--baseline", "ppm:03"},
                       "the baseline ppm:3 is given twice (as ppm:3 and ppm:03)"},
        UsageErrorCase{{"forecast", "--threads", "2", "--threads", "4", "abc"},
                       "option --threads is given twice"},
        UsageErrorCase{{"selfcheck", "--threads", "2", "--threads", "2"},
                       "option --threads is given twice"},
        UsageErrorCase{{"forecast", "--encoding", "utf-8", "abc", "--encoding", "cp1251"},
                       "option --encoding is given twice"},
        UsageErrorCase{{"continue", "--summation", "exact", "--summation", "grouped", "abc"},
                       "option --summation is given twice"},
        UsageErrorCase{{"anketa", "a.anc", "--max-length", "3", "--max-length", "4"},
                       "option --max-length is given twice"},
        UsageErrorCase{{"evaluate", "--test", "t", "--split", "2", "--split", "half"},
                       "option --split is given twice"},
        UsageErrorCase{{"evaluate", "--test", "t", "--top", "2", "--top", "2"},
                       "option --top is given twice"},
        UsageErrorCase{{"evaluate", "--test", "t", "--steps", "2", "--steps", "3"},
                       "option --steps is given twice"},
        UsageErrorCase{{"evaluate", "--test", "t", "--details", "a", "--details", "b"},
                       "option --details is given twice"}));

// Here the arguments are well formed and the contents or the paths are at fault. The tool must
// find this out before it prints anything, even where an earlier input of the same command was
// good, as in the first case with its readable first database.
TEST_F(CliTest, UnusableInputsEndWithStatus2BeforeAnythingRuns) {
  const QString rule = RuleDataBase();
  const QString missing = dir.filePath("missing.txt");
  // A path below a regular file cannot be opened by any user, root included, which a file without
  // permissions would not ensure. The same path serves as an unreadable input and as an unwritable
  // output.
  const QString underFile = rule + "/inside.txt";
  const struct {
    QStringList Arguments;
    std::string Message;
  } cases[] = {
      {{"forecast", "--db", rule, "--db", missing, "abc"},
       "cannot read " + missing.toStdString() + ": "},
      {{"forecast", "--db", rule, "--questions", underFile, "abc"},
       "cannot read " + underFile.toStdString() + ": "},
      {{"forecast", "--db", rule, "abc", "中"},
       "TEXT \"中\" holds a character that Windows-1251 cannot hold"},
      {{"anketa", missing, "--db", rule}, "cannot read " + missing.toStdString() + ": "},
      {{"anketa", rule, "--db", missing}, "cannot read " + missing.toStdString() + ": "},
      {{"evaluate", "--db", rule, "--test", missing},
       "cannot read " + missing.toStdString() + ": "},
      {{"evaluate", "--db", rule, "--test", WriteFile("comments.txt", "; none\r\n\r\n")},
       "the test file holds no phrase"},
      {{"evaluate", "--db", rule, "--test", rule, "--steps", "2"},
       "a learning curve of 2 steps needs at least as many training phrases; there are 1"},
      {{"evaluate", "--db", rule, "--test", rule, "--details", underFile},
       "cannot write " + underFile.toStdString() + ": "},
      {{"forecast", "--encoding", "utf-8", "--db", WriteFile("u.txt", "ab+\r\nж中+\r\n"), "abc"},
       dir.filePath("u.txt").toStdString() +
           ": line 2: the character 中 (U+4E2D) is not in Windows-1251"},
      {{"anketa", WriteFile("bad.anc", "abc\n" + Cp1251("ж") + "\n"), "--encoding", "utf-8"},
       dir.filePath("bad.anc").toStdString() + ": line 2: not well-formed UTF-8"},
      {{"continue", "--pairs", "--questions", WriteFile("keys.txt", "ab\nabc\n;$CLEAR\n")},
       dir.filePath("keys.txt").toStdString() + ": line 3: a questionnaire's control key"},
      {{"continue", "--pairs", "--questions", WriteFile("odd.txt", "ab\nabc\n; x\nabc\n")},
       dir.filePath("odd.txt").toStdString() + ": line 4: a question without its answer"},
      {{"continue", "--pairs", "--max-length", "answer", "--questions",
        WriteFile("short.txt", "abc\nabcd\nabc\nab\n")},
       dir.filePath("short.txt").toStdString() +
           ": line 4: the answer is not longer than its question"},
  };
  // The expected message labels each check, as the cases share one test and the failing one could
  // not be told otherwise.
  for (const auto& c : cases) {
    const TCliResult result = RunCli(c.Arguments);
    EXPECT_EQ(result.ExitCode, 2) << c.Message;
    EXPECT_EQ(result.Out, "") << c.Message;
    EXPECT_NE(result.Err.find(c.Message), std::string::npos) << result.Err;
  }
}

// Help is a success: status 0, on standard output, with nothing on standard error. In the third
// case the database "x" does not exist, so --help has to win over the other options before a file
// is opened.
TEST_F(CliTest, HelpGoesToStandardOutput) {
  const struct {
    QStringList Arguments;
    std::string Start;
  } cases[] = {
      {{"--help"}, "Usage: sentoria-cli COMMAND"},
      {{"selfcheck", "--help"}, "Usage: sentoria-cli selfcheck [--summary]"},
      {{"forecast", "--db", "x", "--help"}, "Usage: sentoria-cli forecast [--db FILE]..."},
      {{"anketa", "--help"}, "Usage: sentoria-cli anketa FILE [--db FILE]..."},
      {{"continue", "--help"}, "Usage: sentoria-cli continue [--db FILE]..."},
      {{"explain", "--help"}, "Usage: sentoria-cli explain [--db FILE]..."},
      {{"evaluate", "--help"},
       "Usage: sentoria-cli evaluate [--db FILE]... --test [NAME=]FILE... [--split half|N]"},
  };
  for (const auto& c : cases) {
    const TCliResult result = RunCli(c.Arguments);
    EXPECT_EQ(result.ExitCode, 0);
    // rfind with position 0 compares the beginning only; the rest of the help may change without
    // touching this test.
    EXPECT_EQ(result.Out.rfind(c.Start, 0), 0u) << result.Out;
    EXPECT_EQ(result.Err, "");
  }
}

// The commands that forecast name the summation order in their help; the self-check does not
// take it.
TEST_F(CliTest, TheHelpOfTheCommandsThatForecastTellsTheSummationOrder) {
  // The command line's summary has the option in brackets, the list of options has it indented.
  // Both must be there for a command that forecasts and both must be absent for selfcheck, so the
  // expected value is compared with the finding instead of a plain "found".
  for (const char* command :
       {"forecast", "explain", "continue", "anketa", "evaluate", "selfcheck"}) {
    const TCliResult result = RunCli({command, "--help"});
    EXPECT_EQ(result.ExitCode, 0);
    const bool forecasts = std::string(command) != "selfcheck";
    EXPECT_EQ(result.Out.find("[--summation ORDER]") != std::string::npos, forecasts) << command;
    EXPECT_EQ(result.Out.find("  --summation ORDER") != std::string::npos, forecasts) << command;
  }
  // The general help spells out the values of the option, not just its placeholder.
  EXPECT_NE(RunCli({"--help"}).Out.find("--summation exact|grouped"), std::string::npos);
}

// One output line for each text in the order of the arguments, the empty text included. Within a
// line the items go by falling weight: after "abc" the next symbol d has 7, and each symbol
// further on has one less. In "aXc" the X is not in the rule, yet d, e and f keep their weights,
// and b joins them with 5.
TEST_F(CliTest, JsonForecastsEveryTextInOrder) {
  const TCliResult result =
      RunCli({"forecast", "--db", RuleDataBase(), "--json", "", "abc", "aXc"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  // b and f tie in the last forecast; the program's quicksort puts f first.
  EXPECT_EQ(result.OutLines(),
            (std::vector<std::string>{
                R"({"question": "", "items": [{"code": 97, "symbol": "a", "weight": 7}, )"
                R"({"code": 98, "symbol": "b", "weight": 6}, )"
                R"({"code": 99, "symbol": "c", "weight": 5}, )"
                R"({"code": 100, "symbol": "d", "weight": 4}, )"
                R"({"code": 101, "symbol": "e", "weight": 3}, )"
                R"({"code": 102, "symbol": "f", "weight": 2}]})",
                R"({"question": "abc", "items": [{"code": 100, "symbol": "d", "weight": 7}, )"
                R"({"code": 101, "symbol": "e", "weight": 6}, )"
                R"({"code": 102, "symbol": "f", "weight": 5}]})",
                R"({"question": "aXc", "items": [{"code": 100, "symbol": "d", "weight": 7}, )"
                R"({"code": 101, "symbol": "e", "weight": 6}, )"
                R"({"code": 102, "symbol": "f", "weight": 5}, )"
                R"({"code": 98, "symbol": "b", "weight": 5}]})",
            }));
}

TEST_F(CliTest, ExplainPrintsEverythingOfTheForecastAsOneJsonLine) {
  const TCliResult result = RunCli({"explain", "--db", WriteFile("ab.txt", "ab+\r\n"), "a"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  // The rule's b leads with the activity 3 (its beginning a is in the question) and passes it
  // straight to itself; the start symbols and the a pair as the projection of "a" onto "ab" pairs
  // them, with the weight 201/304.
  EXPECT_EQ(
      result.OutLines(),
      (std::vector<std::string>{
          R"({"question": "a", "items": [{"code": 98, "symbol": "b", "weight": 3, "phrase": 0, )"
          R"("entry": 2, "rules": [{"rule": 0, "value": 3, "sum": 3, "weight_sum": 1, )"
          R"("direct": [{"leading": 2, "activity": 3}], "facts": []}]}], )"
          R"("rules": [{"rule": 0, "text": "\u0001ab", "presence": [1, 1, 0], )"
          R"("activity": [1, 2, 3], "leading": [0, 1, 2], "phrase_activity": [0, 1]}], )"
          R"("phrases": [{"text": "\u0001ab", "grade": 1}, {"text": "\u0001a", "grade": 0}], )"
          R"("alignments": [{"phrase": 0, "weight": [[0.6611842105263158, 0], )"
          R"([0, 0.6611842105263158], [0, 0.16611842105263158]], )"
          R"("primary": [[1, 0], [0, 1], [0, 0]], "in_primary_cross": [[1, 1], [1, 1], [1, 1]], )"
          R"("linked": [[1, 0], [0, 1], [0, 0]], "tail": [[0, 0], [0, 0], [0, 0]], )"
          R"("top_letter_pair": [[0, 0], [0, 0], [0, 0]]}]})"}));
  // Both sides are doubles compared bit for bit: the digits in the expected JSON must read back as
  // exactly the quotient 201/304, not as a neighbour of it.
  EXPECT_EQ(0.6611842105263158, 201.0 / 304.0);
}

// Reads the JSON back as a user of it would, and checks that the parts of an explanation add up to
// the weight they explain. The base has three facts and then two rules, and phrases count from 0,
// so sXzYt is phrase 2.
TEST_F(CliTest, ExplainedWeightsReadBackAsTheSumsOfTheirRulesValues) {
  const QString base = WriteFile("facts.txt", "sazbt\r\nsczdt\r\nsXzYt\r\nwbqae+\r\nwdqce+\r\n");
  const TCliResult result = RunCli({"explain", "--db", base, "wYq", "wbq"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const std::vector<std::string> lines = result.OutLines();
  // Fatal, because lines[0] is read below and would be out of range if the tool printed less.
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    QJsonParseError error;
    // A parse error gives an empty object, so the error is checked before its members are read,
    // and the items must not be empty, or the loop below would check nothing.
    const QJsonObject explanation =
        QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    const QJsonArray items = explanation["items"].toArray();
    ASSERT_FALSE(items.isEmpty());
    for (const QJsonValue& item : items) {
      // Adds the values in the order in which they are printed and compares without a tolerance.
      // This holds only if the numbers are printed with enough digits to read back unchanged and
      // if their order is the one in which the forecast added them.
      double sum = 0.0;
      for (const QJsonValue& part : item["rules"].toArray()) sum += part["value"].toDouble();
      EXPECT_EQ(sum, item["weight"].toDouble()) << item["symbol"].toString().toStdString();
    }
  }
  // X comes from the fact sXzYt through both rules, each leading with its entry after q.
  const QJsonObject first = QJsonDocument::fromJson(QByteArray::fromStdString(lines[0])).object();
  // The items are sorted by weight, so index 0 is the best answer to "wYq".
  const QJsonObject x = first["items"].toArray()[0].toObject();
  EXPECT_EQ(x["symbol"].toString(), QStringLiteral("X"));
  EXPECT_EQ(x["phrase"].toInt(), 2);
  for (const QJsonValue& part : x["rules"].toArray()) {
    EXPECT_TRUE(part["direct"].toArray().isEmpty());
    const QJsonObject fact = part["facts"].toArray()[0].toObject();
    EXPECT_EQ(fact["phrase"].toInt(), 2);
    // Entry 4 counts the start symbol as entry 0: in wbqae the w is 1, b is 2, q is 3 and a is 4,
    // the symbol right after q.
    EXPECT_EQ(fact["leading"].toInt(), 4);
    EXPECT_EQ(fact["activity"].toDouble(), 6.0);
  }
  // As many alignments as the database has phrases, facts and rules alike.
  EXPECT_EQ(first["alignments"].toArray().size(), 5);
}

// The same file given twice counts as two phrases: 14, 12 and 10 are twice the 7, 6 and 5 of a
// single copy. Equal phrases are not merged, and a regular file may be named again.
TEST_F(CliTest, DatabaseFilesAreAppendedInOrder) {
  const QString rule = RuleDataBase();
  const TCliResult result = RunCli({"forecast", "--json", "--db", rule, "--db", rule, "abc"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.OutLines(),
            (std::vector<std::string>{
                R"({"question": "abc", "items": [{"code": 100, "symbol": "d", "weight": 14}, )"
                R"({"code": 101, "symbol": "e", "weight": 12}, )"
                R"({"code": 102, "symbol": "f", "weight": 10}]})"}));
}

// The expected UTF-8 lines of the plain forecast for "abc". Two tests use them, one as they are
// and one encoded as Windows-1251, so both expect the same table.
const std::vector<std::string> kPlainForecastOfAbc = ForecastOfAbcOnOneRule();

// "abcdef" is already the whole rule and has no continuation, so its table is just the title, the
// heading and the rules around it, without a row between the last two.
TEST_F(CliTest, PlainForecastPrintsTheWindowsTableWithoutTheTimedFooter) {
  const TCliResult result = RunCli({"forecast", "--db", RuleDataBase(), "abc", "abcdef"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  std::vector<std::string> expected = kPlainForecastOfAbc;
  for (const std::string& line :
       {std::string("Прогноз окончания для: abcdef"), std::string("Ожидания"), kForecastRule,
        kForecastHeading, kForecastRule, kForecastRule})
    expected.push_back(line);
  EXPECT_EQ(result.OutLines(), expected);
}

// Compares Out as one block of bytes. The expected text is encoded line by line and joined with a
// bare '\n', so both a UTF-8 remnant and a "\r\n" would fail.
TEST_F(CliTest, Cp1251OptionWritesTheRawBytes) {
  const TCliResult result = RunCli({"forecast", "--cp1251", "--db", RuleDataBase(), "abc"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  std::string expected;
  for (const std::string& line : kPlainForecastOfAbc) expected += Cp1251(line) + "\n";
  EXPECT_EQ(result.Out, expected);
}

// The file mixes "\r\n", "\r" and "\n", and each of them ends a line. That makes five questions:
// "abc", an empty one, "  a" with its blanks kept, the line of special characters, and "ж" with
// the byte 98. The TEXT argument comes after them, although it could as well have been put first.
TEST_F(CliTest, QuestionsFileLinesComeFirstUntrimmedAndJsonEscaped) {
  const QString questions =
      WriteFile("questions.txt", "abc\r\n\r\n  a\rq\"\\\t\x01\n" + Cp1251("ж") + "\x98\r\n");
  const TCliResult result =
      RunCli({"forecast", "--db", RuleDataBase(), "--questions", questions, "--json", "Ж"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  const std::vector<std::string> lines = result.OutLines();
  const std::string questionsInJson[] = {
      R"({"question": "abc", )",     R"({"question": "", )",
      R"({"question": "  a", )",     R"({"question": "q\"\\\u0009\u0001", )",
      R"({"question": "ж\u0098", )", R"({"question": "Ж", )",
  };
  // std::size counts the table, so the six expected beginnings and the number of lines cannot
  // drift apart; a fatal check, since the loop indexes both.
  ASSERT_EQ(lines.size(), std::size(questionsInJson));
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind(questionsInJson[i], 0), 0u) << lines[i];
  EXPECT_EQ(lines[0], R"({"question": "abc", "items": [{"code": 100, "symbol": "d", "weight": 7}, )"
                      R"({"code": 101, "symbol": "e", "weight": 6}, )"
                      R"({"code": 102, "symbol": "f", "weight": 5}]})");
}

// A question of a million symbols asks for more memory than the tool may use. This is a failure of
// the work, not of the arguments, hence 3 and not 2. Output stays empty although "abc" could be
// answered: the file's question comes first and its failure ends the command.
TEST_F(CliTest, AQuestionTooLargeForMemoryEndsWithStatus3) {
  const QString questions = WriteFile("huge.txt", std::string(1000000, 'a') + "\r\n");
  const TCliResult result =
      RunCli({"forecast", "--json", "--db", RuleDataBase(), "--questions", questions, "abc"});
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Out.size(), 0u);
  EXPECT_EQ(result.Err.rfind("sentoria-cli: the command failed: ", 0), 0u) << result.Err;
}

// Checks just that a report comes out and ends with a line break; what the report says is left
// open.
TEST_F(CliTest, SelfCheckPrintsItsReport) {
  const TCliResult result = RunCli({"selfcheck", "--summary"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_FALSE(result.OutLines().empty());
}

// With at most two symbols added, "abc" becomes "abcde", which is the expected answer, while "ab"
// becomes "abcd" and misses "abcdef".
TEST_F(CliTest, AnketaAnswersUnderTheAnswerOptions) {
  const QString anketa = WriteFile("run.anc", "; hello\r\nabc\r\nabcde\r\nab\r\nabcdef\r\n");
  const TCliResult result = RunCli({"anketa", anketa, "--db", RuleDataBase(), "--max-length", "2"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  const std::vector<std::string> lines = result.OutLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], " hello");
  EXPECT_EQ(lines[2], "abc| - правильно");
  EXPECT_EQ(lines[3], "ab| - ошибка! Должно быть \"abcdef\"");
}

// The console's database is never saved: unsaved phrases go at ";$CLEAR" without a question.
TEST_F(CliTest, AnketaClearsUnsavedPhrasesWithoutAWord) {
  // The questionnaire itself adds "xy" as a rule to a database that started empty, which leaves an
  // unsaved phrase at the moment of the clearing.
  const QString anketa =
      WriteFile("clear.anc", ";$START_ADD\r\nxy+\r\n;$END_ADD\r\n;$CLEAR\r\nq\r\nqa\r\n");
  const TCliResult result = RunCli({"anketa", anketa});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  const std::vector<std::string> lines = result.OutLines();
  // The line is searched, not counted, because adding the phrase logs lines of its own before it.
  // The neighbours are then read relative to it: the line before shows that nothing was asked in
  // between, and the line after shows that "q" stays "q", as the emptied database has nothing to
  // continue it with.
  const auto cleared = std::find(lines.begin(), lines.end(), "БД очищена");
  ASSERT_NE(cleared, lines.end());
  EXPECT_EQ(*(cleared - 1), "Режим добавления в БД отключен");
  EXPECT_EQ(*(cleared + 1), "q| - ошибка! Должно быть \"qa\"");
}

// One continuation: the database's content, the options, the question and the single line of JSON
// expected. Name becomes a part of the test's name.
struct TContinueJsonCase {
  const char* Name;
  std::string DataBase;  // file content
  std::vector<const char*> Options;
  const char* Question;
  std::string Json;
};

class CliContinueJsonTest : public CliTest,
                            public testing::WithParamInterface<TContinueJsonCase> {};

// Runs the case's options before "--", so that the question is taken as text even if it began with
// a dash.
TEST_P(CliContinueJsonTest, PrintsTheAnswerTheStopAndEveryStepsWeight) {
  const TContinueJsonCase& c = GetParam();
  QStringList arguments = {"continue", "--json", "--db", WriteFile("base.txt", c.DataBase)};
  for (const char* option : c.Options) arguments << option;
  arguments << "--" << c.Question;
  const TCliResult result = RunCli(arguments);
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(result.OutLines(), std::vector<std::string>{c.Json});
}

// Each reason to stop has a case, and the two that can be switched off have one with the switch as
// well. "Repeat" appends three more b to "ab" before it stops, while "RepeatNotAStop" starts from
// "abbbb" and reaches c. In "Start" the best next symbol is the start symbol 01, so there are no
// steps at all. Its literal is split after \x01 because a hexadecimal escape goes on over the
// letters c and d, which are digits to it.
INSTANTIATE_TEST_SUITE_P(
    Stops, CliContinueJsonTest,
    testing::Values(
        TContinueJsonCase{"Empty",
                          "abcdef+\r\n",
                          {},
                          "abc",
                          R"({"question": "abc", "answer": "abcdef", "stop": "empty", "steps": [)"
                          R"({"code": 100, "symbol": "d", "weight": 7}, )"
                          R"({"code": 101, "symbol": "e", "weight": 7}, )"
                          R"({"code": 102, "symbol": "f", "weight": 7}]})"},
        TContinueJsonCase{"Length",
                          "abcdef+\r\n",
                          {"--max-length", "2"},
                          "abc",
                          R"({"question": "abc", "answer": "abcde", "stop": "length", "steps": [)"
                          R"({"code": 100, "symbol": "d", "weight": 7}, )"
                          R"({"code": 101, "symbol": "e", "weight": 7}]})"},
        TContinueJsonCase{"Point",
                          "ab.cd+\r\n",
                          {},
                          "a",
                          R"({"question": "a", "answer": "ab.", "stop": "point", "steps": [)"
                          R"({"code": 98, "symbol": "b", "weight": 6}, )"
                          R"({"code": 46, "symbol": ".", "weight": 6}]})"},
        TContinueJsonCase{"PointNotAStop",
                          "ab.cd+\r\n",
                          {"--no-stop-on-point"},
                          "ab.c",
                          R"({"question": "ab.c", "answer": "ab.cd", "stop": "empty", "steps": [)"
                          R"({"code": 100, "symbol": "d", "weight": 6}]})"},
        TContinueJsonCase{"Repeat",
                          "abbbbc+\r\n",
                          {},
                          "ab",
                          R"({"question": "ab", "answer": "abbbb", "stop": "repeat", "steps": [)"
                          R"({"code": 98, "symbol": "b", "weight": 7}, )"
                          R"({"code": 98, "symbol": "b", "weight": 7}, )"
                          R"({"code": 98, "symbol": "b", "weight": 7}]})"},
        TContinueJsonCase{"RepeatNotAStop",
                          "abbbbc+\r\n",
                          {"--no-stop-on-repeat"},
                          "abbbb",
                          R"({"question": "abbbb", "answer": "abbbbc", "stop": "empty", "steps": [)"
                          R"({"code": 99, "symbol": "c", "weight": 7}]})"},
        TContinueJsonCase{"Start",
                          "ab\x01"
                          "cd+\r\n",
                          {},
                          "ab",
                          R"({"question": "ab", "answer": "ab", "stop": "start", "steps": []})"},
        // On a database this small the grouped order gives the exact order's bits.
        TContinueJsonCase{"Grouped",
                          "abcdef+\r\n",
                          {"--summation", "grouped", "--max-length", "2"},
                          "abc",
                          R"({"question": "abc", "answer": "abcde", "stop": "length", "steps": [)"
                          R"({"code": 100, "symbol": "d", "weight": 7}, )"
                          R"({"code": 101, "symbol": "e", "weight": 7}]})"},
        // Y and X tie at 5; the first of the sorted forecast is taken.
        TContinueJsonCase{"Tie",
                          "abXd+\r\nabYe+\r\n",
                          {"--max-length", "1"},
                          "ab",
                          R"({"question": "ab", "answer": "abY", "stop": "length", "steps": [)"
                          R"({"code": 89, "symbol": "Y", "weight": 5}]})"}),
    [](const testing::TestParamInfo<TContinueJsonCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in such a name and needs each to
      // be unique; without this function the cases would be numbered.
      return std::string(info.param.Name);
    });

// The second question is already complete, so its answer repeats it unchanged and the reason to
// stop is the same as for the first.
TEST_F(CliTest, PlainContinuationPrintsTheWindowsLinesWithoutTheFooter) {
  const TCliResult result = RunCli({"continue", "--db", RuleDataBase(), "abc", "abcdef"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(
      result.OutLines(),
      (std::vector<std::string>{"Продолжение фразы: abc", "abcdef", "Останов: нет ожиданий",
                                "Продолжение фразы: abcdef", "abcdef", "Останов: нет ожиданий"}));
}

TEST_F(CliTest, Utf8FilesReadAsTheirWindows1251Twins) {
  // The source text is UTF-8. One run gets it as it is, the other gets it encoded by Cp1251, so
  // the two outputs can differ only through the reading.
  const std::string phrases = "абв+\r\nабг\r\n";
  const std::string questions = "аб\r\nа\r\n";
  // The three bytes before the phrases are the UTF-8 byte order mark. It has to be dropped: as a
  // character it is not in Windows-1251, and the file would be refused.
  const TCliResult utf8 = RunCli({"forecast", "--json", "--encoding", "utf-8", "--db",
                                  WriteFile("u.txt", "\xEF\xBB\xBF" + phrases), "--questions",
                                  WriteFile("uq.txt", questions)});
  const TCliResult cp1251 = RunCli({"forecast", "--json", "--encoding", "cp1251", "--db",
                                    WriteFile("c.txt", Cp1251(phrases)), "--questions",
                                    WriteFile("cq.txt", Cp1251(questions))});
  EXPECT_EQ(utf8.ExitCode, 0) << utf8.Err;
  EXPECT_EQ(utf8.Out, cp1251.Out);
  // Guards against two outputs that are equal but empty of sense. The code 226 is E2, the letter в
  // in Windows-1251, so codes are those of the program's symbols whatever the encoding of the
  // file.
  EXPECT_NE(utf8.Out.find(R"("question": "аб", "items": [{"code": 226, "symbol": "в")"),
            std::string::npos)
      << utf8.Out;
}

// The comment line is skipped and the blanks around " abc " go, which the question in the output
// shows.
TEST_F(CliTest, ContinuePairsAreJudgedAndContinuedUpToTheirAnswersLength) {
  const QString pairs =
      WriteFile("pairs.txt", "; as a questionnaire holds them\r\n abc \r\nabcde\r\nab\r\nabX\r\n");
  // With "answer" the limit is the difference of the lengths, taken anew for each pair: 5 - 3 = 2
  // symbols for "abcde" and 3 - 2 = 1 for "abX". The second answer "abc" has the right length and
  // the wrong symbol, so it is judged false.
  const TCliResult json = RunCli({"continue", "--db", RuleDataBase(), "--questions", pairs,
                                  "--pairs", "--max-length", "answer", "--json"});
  EXPECT_EQ(json.ExitCode, 0) << json.Err;
  EXPECT_EQ(json.OutLines(),
            (std::vector<std::string>{
                R"({"question": "abc", "expected": "abcde", "answer": "abcde", "right": true, )"
                R"("stop": "length", "steps": [{"code": 100, "symbol": "d", "weight": 7}, )"
                R"({"code": 101, "symbol": "e", "weight": 7}]})",
                R"({"question": "ab", "expected": "abX", "answer": "abc", "right": false, )"
                R"("stop": "length", "steps": [{"code": 99, "symbol": "c", "weight": 7}]})"}));
  // Without the limit both questions run on to "abcdef", so even the pair that was right above is
  // now wrong; the judgement depends on the length, not only on the symbols.
  const TCliResult plain =
      RunCli({"continue", "--db", RuleDataBase(), "--questions", pairs, "--pairs"});
  EXPECT_EQ(plain.ExitCode, 0) << plain.Err;
  EXPECT_EQ(plain.OutLines(),
            (std::vector<std::string>{"Продолжение фразы: abc", "abcdef", "Останов: нет ожиданий",
                                      "Ответ - ошибка! Должно быть \"abcde\"",
                                      "Продолжение фразы: ab", "abcdef", "Останов: нет ожиданий",
                                      "Ответ - ошибка! Должно быть \"abX\""}));
}

// Each question is continued by as many symbols as its answer is longer; one whose answer is not
// longer gets none, and is its own answer.
TEST_F(CliTest, AnketaWithMaxLengthAnswerContinuesEachQuestionUpToItsAnswersLength) {
  // Four pairs: two whose answers are longer by 2 and by 1, one whose answer is shorter and one
  // whose answer equals its question. For the last two the difference is not above zero, and no
  // symbol may be added.
  const QString anketa =
      WriteFile("answer.anc", "abc\r\nabcde\r\nab\r\nabX\r\nabcd\r\nab\r\nabc\r\nabc\r\n");
  const TCliResult json =
      RunCli({"anketa", anketa, "--db", RuleDataBase(), "--max-length", "answer", "--json"});
  EXPECT_EQ(json.ExitCode, 0) << json.Err;
  const std::vector<std::string> lines = json.OutLines();
  // Four questions, then one object for the group and one for the total.
  ASSERT_EQ(lines.size(), 4u + 2u);
  // Questions before any ";$GROUP" line fall into a group that has this fixed name, and each
  // question's object repeats it.
  const std::string group =
      R"({"kind": "question", "group": "<Непоименованная группа вопросов>", )";
  EXPECT_EQ(lines[0], group + R"("question": "abc", "expected": "abcde", "answer": "abcde", )"
                              R"("right": true, "stop": "length", "steps": [{"code": 100, )"
                              R"("symbol": "d", "weight": 7}, {"code": 101, "symbol": "e", )"
                              R"("weight": 7}]})");
  EXPECT_EQ(lines[1], group + R"("question": "ab", "expected": "abX", "answer": "abc", )"
                              R"("right": false, "stop": "length", "steps": [{"code": 99, )"
                              R"("symbol": "c", "weight": 7}]})");
  EXPECT_EQ(lines[2], group + R"("question": "abcd", "expected": "ab", "answer": "abcd", )"
                              R"("right": false, "stop": "length", "steps": []})");
  EXPECT_EQ(lines[3], group + R"("question": "abc", "expected": "abc", "answer": "abc", )"
                              R"("right": true, "stop": "length", "steps": []})");
  // The maximum length of 20 continues abc to abcdef.
  const TCliResult plain = RunCli({"anketa", anketa, "--db", RuleDataBase()});
  // at() throws if the line is missing, which fails the test instead of reading beyond the vector.
  EXPECT_EQ(plain.OutLines().at(1), "abc| - ошибка! Должно быть \"abcde\"");
}

// Runs one questionnaire in three forms and checks that they tell the same counts. Group A has one
// right answer of two, as "ab" goes on to "abcdef" and not "abX"; group B has one of one. That is
// 2 of 3 in all, the 66.67 per cent of the total. Wrong answers still end with status 0.
TEST_F(CliTest, AnketaResultsAsDataCountAsTheTableAndKeepTheExitStatus) {
  const QString anketa = WriteFile(
      "groups.anc", ";$GROUP A\r\nabc\r\nabcdef\r\nab\r\nabX\r\n;$GROUP B\r\nabcd\r\nabcdef\r\n");
  const TCliResult table = RunCli({"anketa", anketa, "--db", RuleDataBase()});
  const TCliResult json = RunCli({"anketa", anketa, "--db", RuleDataBase(), "--json"});
  const TCliResult csv = RunCli({"anketa", anketa, "--db", RuleDataBase(), "--csv"});
  EXPECT_EQ(table.ExitCode, 0) << table.Err;
  EXPECT_EQ(json.ExitCode, 0) << json.Err;
  EXPECT_EQ(csv.ExitCode, 0) << csv.Err;
  const std::vector<std::string> log = table.OutLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "   ответ программы: abcdef"), log.end());
  const std::vector<std::string> lines = json.OutLines();
  // Three questions, then two groups and the total.
  ASSERT_EQ(lines.size(), 3u + 3u);
  EXPECT_EQ(lines[3], R"({"kind": "group", "group": "A", "asked": 2, "right": 1, "percent": 50})");
  EXPECT_EQ(lines[4], R"({"kind": "group", "group": "B", "asked": 1, "right": 1, "percent": 100})");
  EXPECT_EQ(lines[5], R"({"kind": "total", "group": "<Итого, по анкете>", "asked": 3, )"
                      R"("right": 2, "percent": 66.66666666666667})");
  // The table's rows hold the same counts.
  const std::string rowA =
      std::string(39, ' ') + "A" + "     1     " + "     2     " + "    50.0   ";
  EXPECT_NE(std::find(log.begin(), log.end(), rowA), log.end());
  const std::vector<std::string> rows = csv.OutLines();
  // Each question's row is followed by a row for each symbol its answer appended.
  ASSERT_EQ(rows.size(), 1u + 3u + (3u + 4u + 2u) + 3u);
  EXPECT_EQ(rows[0],
            "kind,number,group,question,expected,answer,asked,right,percent,stop,appended,step,"
            "code,symbol,weight");
  EXPECT_EQ(rows[5], "question,2,A,ab,abX,abcdef,1,0,0,empty,4,,,,");
  EXPECT_EQ(rows[6], "step,2,A,ab,,,,,,,,1,99,c,7");
  // The group's name holds a comma, so it has to be quoted, or the columns after it would shift by
  // one.
  EXPECT_EQ(rows[15], "total,,\"<Итого, по анкете>\",,,,3,2,66.66666666666667,,,,,,");
  // A run that fails keeps its status too, and prints the answers it had.
  const std::string tooLarge = "q\na\n;$START_ADD\n" + std::string(200000, 'a') + "\n";
  const struct {
    const char* Form;
    std::string Answer;
  } failures[] = {{"--json", R"("question": "q", "expected": "a", "answer": "q", "right": false)"},
                  {"--csv", ",q,a,q,1,0,0,empty,0,,,,\n"}};
  for (const auto& f : failures) {
    // Standard input brings the questionnaire, which RunCli cannot do.
    const TChildResult failed = RunChild(SENTORIA_CLI_PATH, {"anketa", "-", f.Form}, tooLarge);
    EXPECT_EQ(failed.ExitCode, 3) << f.Form;
    EXPECT_NE(failed.Out.find(f.Answer), std::string::npos) << failed.Out;
  }
}

// Phrases of 30 symbols of made-up words of skewed letters, the words as often as a language's
// (the n-th most frequent 1/n as often as the first), every fourth phrase a rule: a database on
// which the two summation orders give some weights that differ in their last bits.
std::vector<std::string> SkewedWordPhrases(int count) {
  // A fixed seed, so that all runs of one build get the same phrases. The standard fixes what
  // mt19937 gives but not what the distributions make of it, so another standard library may give
  // other words, and the question chosen by the caller depends on them.
  std::mt19937 random(5);
  const char* const letters = "etaoinshrdlucmfwypvbgkjqxz";
  std::exponential_distribution<double> letterRank(0.25);
  std::vector<std::string> words;
  std::vector<double> frequencies;
  // Makes 400 words of 2 to 7 letters. The exponential distribution has a mean of 4, so early
  // letters of the list are far more common; its tail has no end, hence the cap at 25, the index
  // of the last of the 26 letters.
  for (int rank = 1; rank <= 400; ++rank) {
    std::string word;
    for (unsigned n = 2 + random() % 6; n > 0; --n)
      word.push_back(letters[std::min(25, static_cast<int>(letterRank(random)))]);
    words.push_back(word);
    frequencies.push_back(1.0 / rank);
  }
  // The weights need not add up to 1, as discrete_distribution scales them itself. It gives an
  // index, which is the word's rank less one.
  std::discrete_distribution<size_t> word(frequencies.begin(), frequencies.end());
  std::vector<std::string> phrases;
  for (int i = 1; i <= count; ++i) {
    std::string phrase;
    while (phrase.size() < 30) phrase += (phrase.empty() ? "" : " ") + words[word(random)];
    // The last word may go beyond 30 symbols and is cut off there, so all phrases have the same
    // length before the "+". Counting from 1 makes phrases 4, 8, 12 and so on the rules.
    phrases.push_back(phrase.substr(0, 30) + (i % 4 == 0 ? "+" : ""));
  }
  return phrases;
}

// Every command of the console's registry that takes --summation forecasts in the order it names:
// on a database where the orders differ in the last bits of some weight, its output in the
// grouped order is not the exact order's, which is its output without the option. A command added
// to the registry without a case here fails the test.
TEST_F(CliTest, EveryCommandThatForecastsSumsInTheOrderItIsGiven) {
  // The training, a question whose best symbol's weight differs between the orders in its last
  // bits (so that a continuation shows it), and a phrase of the same words that it does not hold.
  const std::vector<std::string> phrases = SkewedWordPhrases(81);
  std::string base;
  // The last of the 81 phrases is left out of the training and becomes the test phrase. As 81 is
  // not divisible by 4, it has no "+".
  for (size_t p = 0; p + 1 < phrases.size(); ++p) base += phrases[p] + "\r\n";
  // Chosen for this database: after it the best symbol's weight differs between the orders in its
  // last bits. If the phrases change, a question with this property has to be looked for again, or
  // the check for a difference below fails.
  const QString question = "conmt";
  const QString baseFile = WriteFile("words.txt", base);
  const QString anketa = WriteFile("pairs.anc", "conmt\r\nconmth\r\n");
  const QString test = WriteFile("test.txt", phrases.back() + "\r\n");
  const QString details = dir.filePath("details.jsonl");
  // The arguments after the command's name, and where its result is to be read.
  struct TRun {
    QStringList Arguments;
    QString OutputFile;  // what the command writes there, else its standard output
  };
  // One entry for each command that sums. Continuations are held to one symbol, since the first
  // step already shows the difference. For evaluate the details file is compared instead of
  // standard output, which holds times and memory that differ from run to run anyway.
  const std::map<std::string, TRun> runs = {
      {"forecast", {{"--db", baseFile, "--json", question}, {}}},
      {"explain", {{"--db", baseFile, question}, {}}},
      {"continue", {{"--db", baseFile, "--json", "--max-length", "1", question}, {}}},
      {"anketa", {{anketa, "--db", baseFile, "--json", "--max-length", "1"}, {}}},
      {"evaluate",
       {{"--db", baseFile, "--test", test, "--top", "100", "--details", details}, details}},
  };
  // Runs a command in the given order, or without the option when order is null, and gives back
  // the text to compare.
  const auto output = [&](const std::string& command, const TRun& run, const char* order) {
    QStringList arguments = QStringList{QString::fromStdString(command)} + run.Arguments;
    if (order) arguments << "--summation" << order;
    const TCliResult result = RunCli(arguments);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    if (run.OutputFile.isEmpty()) return result.Out;
    QFile file(run.OutputFile);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
  };
  int32_t checked = 0;
  // Walks the program's own table of commands, not the cases above, so a new command that takes
  // the option is met here even if nobody thought of this test.
  for (const auto& [name, command] : CommandNames()) {
    if (!TakesSummation(command)) continue;
    SCOPED_TRACE(name);
    const auto run = runs.find(name);
    ASSERT_NE(run, runs.end()) << "no case for the command " << name;
    const std::string asIs = output(name, run->second, nullptr);
    // Without the option the output must equal the exact order's, which fixes the default; the
    // grouped order must differ, which shows that the option reaches the arithmetic and is not
    // just accepted.
    EXPECT_EQ(output(name, run->second, "exact"), asIs);
    EXPECT_NE(output(name, run->second, "grouped"), asIs);
    ++checked;
  }
  // The other direction: a case whose command no longer takes the option, or is gone, leaves
  // checked below the number of cases.
  EXPECT_EQ(checked, static_cast<int32_t>(runs.size()));
}

// Each phrase is split after its first three symbols, so all three ask "aXc" and differ in what
// should follow: b, d and Z. From the single rule the tool expects d 7, e 6, f 5 and b 5, and does
// not know Z.
TEST_F(CliTest, EvaluatePrintsTheTableOrItsFiguresAsData) {
  const QString test = WriteFile("test.txt", "; tests\r\naXcb\r\naXcd\r\naXcZ+\r\n");
  const QStringList common = {"evaluate", "--db",       RuleDataBase(), "--test",    test,
                              "--split",  "3",          "--top",        "2",         "--baseline",
                              "frequent", "--baseline", "ppm:1",        "--threads", "2"};
  const TCliResult table = RunCli(common);
  EXPECT_EQ(table.ExitCode, 0) << table.Err;
  EXPECT_EQ(table.Err, "") << "no progress off a terminal";
  // The models come as table rows in a fixed order, the program itself first and then the
  // baselines as given. Their names are set to the right in 16 columns, which the comparison
  // includes.
  const std::vector<std::string> lines = table.OutLines();
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "Оценка прогноза: проверочных фраз 3, разбиение: первые символы: 3");
  EXPECT_EQ(lines[1], "Шаг 1 из 1: обучающих фраз 1, позиций 3, продолжений 3");
  EXPECT_EQ(lines[5].substr(0, 16), "        sentoria");
  EXPECT_EQ(lines[6].substr(0, 16), "        frequent");
  EXPECT_EQ(lines[7].substr(0, 16), "           ppm:1");
  const TCliResult json = RunCli(common + QStringList{"--json", "--details", dir.filePath("d")});
  EXPECT_EQ(json.ExitCode, 0) << json.Err;
  // One step of training gives one JSON line with all its models inside.
  ASSERT_EQ(json.OutLines().size(), 1u);
  const QJsonObject step = QJsonDocument::fromJson(QByteArray::fromStdString(json.Out)).object();
  EXPECT_EQ(step["positions"].toInt(), 3);
  const QJsonArray models = step["models"].toArray();
  ASSERT_EQ(models.size(), 3);
  // Only b shares its weight with another symbol, f, so one position of three counts as tied. The
  // same division is done on both sides, so the doubles can be compared exactly.
  EXPECT_EQ(models[0]["tied"].toDouble(), 1.0 / 3);
  EXPECT_EQ(models[2]["model"].toString(), "ppm:1");
  QFile details(dir.filePath("d"));
  ASSERT_TRUE(details.open(QIODevice::ReadOnly));
  // One line for each of the three positions and one for each of the three continuations.
  EXPECT_EQ(details.readAll().count('\n'), 3 + 3);
  const TCliResult csv = RunCli(common + QStringList{"--csv", "--steps", "1"});
  EXPECT_EQ(csv.ExitCode, 0) << csv.Err;
  // The header and a row for each of the three models.
  EXPECT_EQ(csv.OutLines().size(), 1u + 3u);
}

// The shards of an evaluation, measured by as many runs, merge into exactly what one run prints,
// as the table, --json and --csv, but for the costs: with a learning curve at given sizes, two
// test sets and a sample of their positions, however many the shards, also more than the test
// phrases, and given in any order.
TEST_F(CliTest, MergedShardsPrintWhatOneRunPrints) {
  // The three texts are made with different arguments; the two test files differ in the last one
  // alone. A fixed --seed makes each run draw the same sample, without which the shards would
  // measure different positions.
  const QString base = WriteFile("db.txt", WordDataBaseText(10, 3));
  const QString test = WriteFile("test.txt", WordDataBaseText(3, 2, 9));
  const QString held = WriteFile("held.txt", WordDataBaseText(3, 2, 11));
  const QStringList common = {
      "evaluate", "--db",  base,       "--test",     test,     "--test",    "held=" + held,
      "--sizes",  "4,10",  "--sample", "12",         "--seed", "5",         "--continuations",
      "all",      "--top", "3",        "--baseline", "ppm:2",  "--threads", "2"};
  const std::vector<QStringList> forms = {{}, {"--json"}, {"--csv"}};
  std::vector<std::string> whole;
  // The single runs come first and serve as the reference for all numbers of shards, one for each
  // form of output.
  for (const QStringList& form : forms) {
    const TCliResult one = RunCli(common + form);
    ASSERT_EQ(one.ExitCode, 0) << one.Err;
    whole.push_back(one.Out);
  }
  for (const int count : {2, 3, 7}) {
    SCOPED_TRACE(count);
    QStringList shards;
    // Counts down, so the files are handed to the merge from the last shard to the first, and an
    // order taken from the arguments would show.
    for (int k = count; k >= 1; --k) {
      const QString shard = QString("%1/%2").arg(k).arg(count);
      // A shard is always run with --json, whatever the form of the merged output, as this is what
      // the merge reads.
      const TCliResult run = RunCli(common + QStringList{"--json", "--shard", shard});
      ASSERT_EQ(run.ExitCode, 0) << run.Err;
      ASSERT_EQ(run.OutLines().size(), 1u);
      shards << WriteFile(QString("shard-%1-%2.json").arg(k).arg(count), run.Out);
    }
    for (size_t f = 0; f < forms.size(); ++f) {
      // The merge gets the files and the form only. Sizes, sample, seed and baselines must come
      // from the shards themselves.
      const TCliResult merged = RunCli(QStringList{"evaluate", "--merge"} + shards + forms[f]);
      EXPECT_EQ(merged.ExitCode, 0) << merged.Err;
      EXPECT_EQ(merged.Err, "");
      // The costs are cut from both sides, as the work was divided differently; all the rest has
      // to match to the last digit.
      EXPECT_EQ(WithoutCosts(merged.Out), WithoutCosts(whole[f]))
          << forms[f].join(' ').toStdString();
    }
  }
  // Makes sure that the comparison was about what the test names: the set was renamed by "held="
  // and the sample of 12 was really drawn. Without these two, a tool that ignored both options
  // would pass.
  EXPECT_NE(whole[1].find(R"("test_set": "held", )"), std::string::npos) << whole[1];
  EXPECT_NE(whole[1].find(R"("positions": 12, )"), std::string::npos) << whole[1];
}

// --estimate prints the plan and what each step will cost, and measures nothing; the plan's
// forecasts are those the run makes.
TEST_F(CliTest, AnEstimatePrintsThePlanAndTheTimeOfEachStep) {
  const QString base = WriteFile("db.txt", WordDataBaseText(12, 3));
  const QString test = WriteFile("test.txt", WordDataBaseText(4, 2, 9));
  // The same options are used for the estimate and for the real run, so that the forecasts of the
  // two can be compared at the end.
  const QStringList common = {"evaluate", "--db",     base, "--test",     "t=" + test, "--sizes",
                              "6,12",     "--sample", "10", "--baseline", "ppm:2"};
  const TCliResult text = RunCli(common + QStringList{"--estimate"});
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  const std::vector<std::string> lines = text.OutLines();
  // Three lines about the plan, one for each of the two steps and one for the sum. Times depend on
  // the machine, so only the beginnings of these lines are compared; the plan's first line holds
  // no time and is compared whole.
  ASSERT_EQ(lines.size(), 3u + 2u + 1u) << text.Out;
  EXPECT_EQ(lines[0], "plan: 2 steps at 6, 12 training phrases, 2 databases to build");
  EXPECT_EQ(lines[1].rfind("test set t: 4 phrases, 10 of ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[3].rfind("step 1, 6 training phrases: database ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[5].rfind("estimate: ", 0), 0u) << lines[5];
  const TCliResult json = RunCli(common + QStringList{"--estimate", "--json"});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  const QJsonObject estimate =
      QJsonDocument::fromJson(QByteArray::fromStdString(json.Out)).object();
  EXPECT_EQ(estimate["steps"].toArray().size(), 2);
  EXPECT_GT(estimate["seconds"].toDouble(), 0.0);
  const TCliResult run = RunCli(common + QStringList{"--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // Adds up what the run did over its steps: a forecast for each position measured and one for
  // each symbol continued. The plan's number must be exactly this sum, not just near it.
  int64_t forecasts = 0;
  for (const std::string& line : run.OutLines()) {
    const QJsonObject step = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    forecasts += step["positions"].toInteger() + step["continued_symbols"].toInteger();
    EXPECT_TRUE(step["sampled"].toBool());
    EXPECT_GE(step["seconds"].toDouble(), 0.0);
    EXPECT_GT(step["peak_memory"].toInteger(), 0);
  }
  EXPECT_EQ(estimate["forecasts"].toInteger(), forecasts);
}

// Shards that do not make up one evaluation are refused with a message naming the file, and
// nothing is merged.
TEST_F(CliTest, AMergeRefusesShardsThatDoNotMakeUpOneEvaluation) {
  const QString test = WriteFile("test.txt", "aXcb\r\nabcdef\r\nabcd\r\n");
  const QStringList run = {"evaluate", "--db", RuleDataBase(), "--json"};
  // Runs one shard and keeps its output as a file. The name of the file matters, because the
  // refusals below have to mention it.
  const auto shard = [&](const QString& name, const QStringList& options) {
    const TCliResult result = RunCli(run + options);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    return WriteFile(name, result.Out);
  };
  const QString first = shard("1.json", {"--test", "t=" + test, "--shard", "1/2"});
  const QString second = shard("2.json", {"--test", "t=" + test, "--shard", "2/2"});
  QFile file(second);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The text of a good second shard, from which the damaged ones are made.
  const std::string text = file.readAll().toStdString();
  // Replaces the first occurrence of a piece of text. Should the format change so that the piece
  // is no longer there, the check names it, and replace with npos throws, so a case cannot run on
  // with an unchanged file.
  const auto edited = [&](const QString& name, const std::string& from, const std::string& to) {
    std::string changed = text;
    const size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return WriteFile(name, changed.replace(at, from.size(), to));
  };
  const auto named = [](const QString& path) { return path.toStdString(); };
  // The other test file differs in one letter, "abce" for "abcd", with the same number and length
  // of phrases, so the contents have to be compared and not just the counts.
  const QString otherTest = shard(
      "other-test.json",
      {"--test", "t=" + WriteFile("other.txt", "aXcb\r\nabcdef\r\nabce\r\n"), "--shard", "2/2"});
  // --rules none takes the mark from the training phrase. This is reported as a difference of the
  // phrases and their grades, not of a setting, as its expected message shows.
  const QString otherRules =
      shard("other-rules.json", {"--test", "t=" + test, "--shard", "2/2", "--rules", "none"});
  const QString otherTop =
      shard("other-top.json", {"--test", "t=" + test, "--shard", "2/2", "--top", "2"});
  const QString otherName = shard("other-name.json", {"--test", "u=" + test, "--shard", "2/2"});
  const QString otherSample =
      shard("other-sample.json", {"--test", "t=" + test, "--shard", "2/2", "--sample", "3"});
  const QString version = edited("version.json", R"("version": 2)", R"("version": 3)");
  // "measures" is part of the searched text to hit the right "complete", should the word occur
  // elsewhere in the file.
  const QString broken =
      edited("broken.json", R"("complete": true, "measures")", R"("complete": false, "measures")");
  const QString cut = WriteFile("cut.json", text.substr(0, text.size() / 2));
  // Builds the message for a shard that does not fit. The first file given is the measure for the
  // others, so the later one is named as the odd one.
  const auto other = [&](const QString& file, const std::string& why) {
    return named(file) + ": a shard of other inputs or settings than " + named(first) + " (" + why +
           ")";
  };
  // The order of the files decides the message. With the second shard at both ends, the last file
  // is the one refused and the earlier one is named as the holder. Half a file is refused for its
  // early end, even when it comes first and there is nothing yet to compare it with.
  const struct {
    QStringList Files;
    std::string Message;
  } cases[] = {
      {{first}, "shard 2/2 is missing: the shards given are 1"},
      {{second, first, second},
       named(second) + ": shard 2/2 is given twice (" + named(second) + " holds it too)"},
      {{first, otherTest},
       other(otherTest, "its training phrases, their grades or its test phrases differ")},
      {{first, otherRules},
       other(otherRules, "its training phrases, their grades or its test phrases differ")},
      {{first, otherTop}, other(otherTop, "its \"top\" differs")},
      {{first, otherName}, other(otherName, "its \"test_sets\" differs")},
      {{first, otherSample}, other(otherSample, "its \"sample\" differs")},
      {{first, version},
       named(version) + ": a shard of the format's version 3; this program merges version 2 only"},
      {{first, broken},
       named(broken) + ": an incomplete shard: its run was broken off before its end; run shard "
                       "2/2 again"},
      {{cut, second}, named(cut) + ": not a whole shard: its JSON ends early"},
      {{first, WriteFile("empty.json", "")}, "empty.json: empty, not a shard"},
  };
  for (const auto& c : cases) {
    const TCliResult result = RunCli(QStringList{"evaluate", "--merge"} + c.Files);
    EXPECT_EQ(result.ExitCode, 2) << c.Message;
    EXPECT_EQ(result.Out, "") << c.Message;
    EXPECT_NE(result.Err.find(c.Message), std::string::npos) << result.Err;
  }
  // The unchanged pair merges, so the refusals above come from what was changed and not from the
  // shards as such.
  const TCliResult both = RunCli({"evaluate", "--merge", first, second});
  EXPECT_EQ(both.ExitCode, 0) << both.Err;
}

// "i" and "o" follow "xr" with the probability 1/10 each, one of them through an escape: ranked
// by their exact values, i comes before o, and both weigh 0.1.
TEST_F(CliTest, EvaluateRanksEqualPpmProbabilitiesByTheSmallerCode) {
  // After "xr" come a 4 times, e twice and o once: 7 symbols of 3 kinds, so o has 1/10 and the
  // escape 3/10. After r, without those three, come i 3 times, u twice and y once: 6 symbols of 3
  // kinds, so i has 3/9 of the escape, again 1/10. Computed in doubles the two could differ in the
  // last bit and change places.
  const QString training =
      WriteFile("training.txt", "xro\nxra\nxra\nxra\nxra\nxre\nxre\nri\nri\nri\nru\nru\nry\n");
  const QString test = WriteFile("test.txt", "xri\n");
  const QString details = dir.filePath("details.jsonl");
  const TCliResult result = RunCli({"evaluate", "--db", training, "--test", test, "--split", "2",
                                    "--baseline", "ppm:2", "--json", "--details", details});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  const QJsonObject step = QJsonDocument::fromJson(QByteArray::fromStdString(result.Out)).object();
  // The baseline is model 1, after the program itself at 0. There is one position, and its symbol
  // i has rank 3 behind a and e, so the mean reciprocal rank is 1/3.
  EXPECT_EQ(step["models"].toArray()[1].toObject()["mrr"].toDouble(), 1.0 / 3);
  QFile file(details);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The first line of the details is the single position, with the same order of models.
  const QJsonObject ppm =
      QJsonDocument::fromJson(file.readLine()).object()["models"].toArray()[1].toObject();
  EXPECT_EQ(ppm["rank"].toInt(), 3);
  const QJsonArray top = ppm["top"].toArray();
  ASSERT_EQ(top.size(), 5);
  EXPECT_EQ(top[2].toObject()["symbol"].toString(), "i");
  EXPECT_EQ(top[3].toObject()["symbol"].toString(), "o");
  EXPECT_EQ(top[2].toObject()["weight"].toDouble(), 0.1);
  EXPECT_EQ(top[3].toObject()["weight"].toDouble(), 0.1);
}

// --rules gives the phrases a command loads the grades it names, numbered from 1 in the database
// they join (";$CLEAR" starts a new one): every command prints with it what it prints for the
// same phrases graded so in their files.
TEST_F(CliTest, RulesGradeThePhrasesLoadedAsTheirLinesGradedSoWould) {
  const std::vector<std::string> phrases = {"abcdef", "abXdeY", "bcdefa", "cdefab"};
  // The questionnaire adds xyz as the database's phrase 5, then qrs, qrt and qru as phrases 1 to 3
  // of a new one.
  const std::vector<std::string> added = {"xyz", "qrs", "qrt", "qru"};
  // For each pattern, the marks that give the same grades by hand. With every:2 the phrases 2 and
  // 4 of the file become rules. The questionnaire's xyz is then phrase 5 and stays a fact, and
  // after the clearing the count starts again, so qrt as phrase 2 is a rule. With every:3 the same
  // count marks phrase 3 of the file and later qru.
  const struct {
    const char* Pattern;
    std::vector<std::string> Marks, AddedMarks;
  } cases[] = {
      {"as-is", {"", "-", "+", ""}, {"", "-", "+", ""}},
      {"all", {"+", "+", "+", "+"}, {"+", "+", "+", "+"}},
      {"none", {"", "", "", ""}, {"", "", "", ""}},
      {"every:2", {"", "+", "", "+"}, {"", "", "+", ""}},
      {"every:3", {"", "", "+", ""}, {"", "", "", "+"}},
  };
  // Both makers use the same file name each time and overwrite the file before. The
  // questionnaire's log begins with the name of its file, so different names would make equal
  // results look different.
  const auto dataBase = [&](const std::vector<std::string>& marks) {
    std::string lines;
    for (size_t i = 0; i < phrases.size(); ++i) lines += phrases[i] + marks[i] + "\r\n";
    return WriteFile("db.txt", lines);
  };
  // The first phrase is added to the loaded database, the other three after ";$CLEAR". A question
  // follows each part, so that the grades in both databases show in the answers.
  const auto anketa = [&](const std::vector<std::string>& marks) {
    return WriteFile("run.anc", ";$START_ADD\r\n" + added[0] + marks[0] +
                                    "\r\n;$END_ADD\r\nabc\r\nabcdef\r\n;$CLEAR\r\n;$START_ADD\r\n" +
                                    added[1] + marks[1] + "\r\n" + added[2] + marks[2] + "\r\n" +
                                    added[3] + marks[3] + "\r\n;$END_ADD\r\nqr\r\nqrst\r\n");
  };
  const QString test = WriteFile("test.txt", "abcdef\r\nbcdXfa\r\n");
  // The questionnaire's footers, each phrase added closed by one, without their times.
  const auto untimed = [](const std::string& log) {
    return std::regex_replace(log, std::regex(" [0-9]+ sec\\. [0-9]+ ms\\."), " ");
  };
  // What each command prints on the files with Marks and AddedMarks, given Rules.
  const auto outputs = [&](const std::vector<std::string>& marks,
                           const std::vector<std::string>& addedMarks, const QStringList& rules) {
    // The files are written anew on each call, which is why one call has to finish its runs before
    // the next begins.
    const QString db = dataBase(marks);
    const QString run = anketa(addedMarks);
    const QStringList commands[] = {
        {"forecast", "--db", db, "--json", "ab", "bcd"},
        {"explain", "--db", db, "ab"},
        {"continue", "--db", db, "--json", "ab"},
        {"evaluate", "--db", db, "--test", test, "--steps", "2", "--baseline", "ppm:1", "--json"},
        {"anketa", run, "--db", db},
    };
    std::vector<std::string> printed;
    // Times and memory are removed here for all commands alike, so the callers can compare the
    // results with plain ==.
    for (const QStringList& command : commands) {
      const TCliResult result = RunCli(command + rules);
      EXPECT_EQ(result.ExitCode, 0) << command.join(' ').toStdString() << ": " << result.Err;
      printed.push_back(untimed(WithoutCosts(result.Out)));
    }
    return printed;
  };
  const auto& asWritten = cases[0];
  // The reference: the phrases with a mixture of marks and no option at all.
  const std::vector<std::string> asIs = outputs(asWritten.Marks, asWritten.AddedMarks, {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pattern);
    // The option has to win over the marks in the files, so it is applied to the mixed marks and
    // compared with files that have the pattern's marks and no option.
    const std::vector<std::string> byOption =
        outputs(asWritten.Marks, asWritten.AddedMarks, {"--rules", c.Pattern});
    EXPECT_EQ(byOption, outputs(c.Marks, c.AddedMarks, {}));
    // For each pattern that really changes the marks, each command's output must also differ from
    // the reference. Otherwise a command that ignored the option would go unnoticed whenever the
    // grades made no difference to it.
    if (c.Marks != asWritten.Marks) {
      for (size_t i = 0; i < asIs.size(); ++i) EXPECT_NE(byOption[i], asIs[i]) << "command " << i;
    }
  }
}

// The environment in the form RunCli takes, a list of "NAME=VALUE".
std::vector<std::string> EnvironmentWithThreads(const std::string& value) {
  return {"SENTORIA_THREADS=" + value};
}

TEST_F(CliTest, ThreadCountsGiveTheSameBitsWhetherFromTheOptionOrTheEnvironment) {
  // Large enough that adding a phrase, the spreading and the rules' evaluation share the work.
  const QString base = WriteFile("words.txt", WordDataBaseText(60, 5));
  // The empty text is among the questions, as it too must not depend on the number of threads.
  const QStringList forecast = {"forecast", "--json", "--db", base, "the was", "of it is", ""};
  const QStringList continuation = {"continue", "--json", "--max-length", "4",
                                    "--db",     base,     "he was"};
  // One thread gives the reference for both commands. The checks are fatal because a failed
  // reference would make equal failures pass below.
  const TCliResult expectedForecast = RunCli(forecast + QStringList{"--threads", "1"});
  const TCliResult expectedContinuation = RunCli(continuation + QStringList{"--threads", "1"});
  ASSERT_EQ(expectedForecast.ExitCode, 0) << expectedForecast.Err;
  ASSERT_EQ(expectedContinuation.ExitCode, 0) << expectedContinuation.Err;
  ASSERT_EQ(expectedForecast.OutLines().size(), 3u);
  // The option is tried with the forecast and the variable with the continuation. Out is compared
  // as text, so a weight that differed in its last printed digit, as from sums added in another
  // order, would fail.
  for (const char* threads : {"2", "7"}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(RunCli(forecast + QStringList{"--threads", threads}).Out, expectedForecast.Out);
    EXPECT_EQ(RunCli(continuation, EnvironmentWithThreads(threads)).Out, expectedContinuation.Out);
  }
}

TEST_F(CliTest, AThreadCountInTheEnvironmentThatIsNoNumberEndsWithStatus2UnlessTheOptionWins) {
  // Zero is a number but below the range, and "4 " shows that a blank after the digits is not
  // forgiven. The quotes in the message make such a blank visible.
  for (const char* value : {"0", "many", "-3", "4 "}) {
    const TCliResult result = RunCli({"forecast", "--json", "abc"}, EnvironmentWithThreads(value));
    EXPECT_EQ(result.ExitCode, 2) << value;
    EXPECT_EQ(result.Out, "");
    EXPECT_NE(result.Err.find("the environment variable SENTORIA_THREADS needs a whole number from "
                              "1 to 1024, not '" +
                              std::string(value) + "'"),
              std::string::npos)
        << result.Err;
  }
  // A bad value in the variable must not stop a run that has the option, so it is not even
  // complained about here. Without a database the forecast is an empty list, which is a success.
  const TCliResult option =
      RunCli({"forecast", "--json", "--threads", "3", "abc"}, EnvironmentWithThreads("many"));
  EXPECT_EQ(option.ExitCode, 0) << option.Err;
  EXPECT_EQ(option.Out, "{\"question\": \"abc\", \"items\": []}\n");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SENTORIA_TESTS_SANITIZED
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SENTORIA_TESTS_SANITIZED
#endif

// Under an address-space limit, as prlimit --as sets it: the threads' reservations must not take
// up room that the budget counts on, and a failure says what the budget says.
TEST_F(CliTest, UnderAnAddressSpaceLimitManyThreadsForecastOrFailWithTheBudgetsMessage) {
#ifdef SENTORIA_TESTS_SANITIZED
  // Returns from the test at once, so none of the limited runs below is started in such a build.
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit any such limit";
#endif
  const std::string base = WriteFile("words.txt", WordDataBaseText(150, 5)).toStdString();
  // The tool with its arguments, in the form prlimit expects after its own option. 15 threads make
  // the reserved stacks a large part of the limits tried.
  const std::vector<std::string> forecast = {
      SENTORIA_CLI_PATH, "forecast", "--json", "--threads", "15", "--db", base, "the was"};
  // prlimit sets the limit and then becomes the tool, so the status and the messages that come
  // back are the tool's own. The limit is in bytes.
  const auto underLimit = [&](const std::string& limit) {
    std::vector<std::string> arguments = {"--as=" + limit};
    arguments.insert(arguments.end(), forecast.begin(), forecast.end());
    return RunChild("prlimit", arguments, {}, {}, std::chrono::minutes(2));
  };
  // A limit of 1000000000 bytes leaves enough room, and the forecast has to have items: an empty
  // list would mean that the database was not loaded.
  const TChildResult roomy = underLimit("1000000000");
  EXPECT_EQ(roomy.ExitCode, 0) << roomy.Err;
  EXPECT_EQ(roomy.Out.rfind(R"({"question": "the was", "items": [{)", 0), 0u) << roomy.Out;
  // The stacks of 15 threads alone take more than the limit: the budget is 0, and says why.
  const TChildResult none = underLimit("120000000");
  EXPECT_EQ(none.ExitCode, 3) << none.Err;
  // The message gives the limit in MiB, rounded down: 120000000 / 1048576 is 114.4. The size of
  // the stacks themselves is left out of the comparison, as it depends on the system, so the
  // sentence is checked in two parts around it.
  EXPECT_NE(none.Err.find(" more, beyond the 0 KiB the database may use (three quarters of what "
                          "the address-space limit of 114 MiB leaves once the "),
            std::string::npos)
      << none.Err;
  EXPECT_NE(none.Err.find(" MiB the stacks of its 15 threads reserve are counted). The database "
                          "is unchanged."),
            std::string::npos)
      << none.Err;
  // Too little room: refused with the budget's sentence, never as a raw std::bad_alloc.
  for (const char* limit : {"150000000", "200000000"}) {
    // Between the two limits above there may be some budget, but not enough for this database. The
    // start of the message is compared, which shows that the refusal was decided by the budget and
    // came before an allocation failed.
    const TChildResult tight = underLimit(limit);
    EXPECT_EQ(tight.ExitCode, 3) << limit << ": " << tight.Err;
    EXPECT_EQ(tight.Err.rfind("sentoria-cli: the command failed: Not enough memory for this "
                              "phrase: ",
                              0),
              0u)
        << limit << ": " << tight.Err;
  }
}

// A database on whose phrases the continuation of "c" finds no end (with the repeat stop off and
// no length limit).
std::string EndlessContinuationDataBase() {
  // Eight phrases of short words from the letters a, b and c, two of them rules. None holds a
  // point, so the stop on a point cannot end the continuation either; callers have to switch off
  // the stop on repetition and give a huge length.
  std::string phrases;
  for (const char* phrase :
       {"b abc cab abc ac", "cab ac cab cab b", "ab ac ca ac ba cab", "ab ba ab abc ca ac+",
        "ba ca b ab b ba ab", "cab ba ca abc ba", "ac ac ca ba ac ac", "ab ba b b ca ba ba+"})
    phrases += phrase + std::string("\r\n");
  return phrases;
}

TEST_F(CliTest, SigintBreaksOffTheRunningCommandWhichEndsItsOutputWhole) {
  // The questionnaire asks the endless "c" after its comment, which shows on the output once the
  // question is logged.
  const std::string phrases = EndlessContinuationDataBase();
  // "c" is the question that never ends and "never" its expected answer, which is not reached.
  const QString anketa = WriteFile("endless.anc", "; first\r\nc\r\nnever\r\n");
  // TChild gives control while the process runs, which RunChild does not. The length is the
  // largest 32-bit signed number and in practice no limit.
  TChild child(SENTORIA_CLI_PATH, {"anketa", anketa.toStdString(), "--db",
                                   WriteFile("words.txt", phrases).toStdString(), "--max-length",
                                   "2147483647", "--no-stop-on-repeat"});
  child.Feed({});
  // Waits for the sign that the questionnaire is at work, instead of for a fixed time. 12000
  // rounds of 5 ms are at least a minute, after which the test fails with what had been printed.
  for (int wait = 0; child.OutSoFar().find(" first\n") == std::string::npos; ++wait) {
    ASSERT_LT(wait, 12000) << child.OutSoFar();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child.Pid(), SIGINT);
  const TChildResult ended = child.Wait(std::chrono::seconds(60));
  EXPECT_FALSE(ended.Hung);
  // 130 is 128 + 2, the shell's way to show an end by signal 2, SIGINT. Here the tool returns it
  // itself after an orderly end, which the complete output below proves.
  EXPECT_EQ(ended.ExitCode, 130);
  EXPECT_EQ(ended.Err, "sentoria-cli: interrupted\n");
  const std::string& out = ended.Out;
  // Borrows OutLines for its check that the output ends with a line break, that is, that no line
  // was cut off by the signal.
  TCliResult result;
  result.Out = out;
  std::vector<std::string> lines = result.OutLines();
  ASSERT_EQ(lines.size(), 8u) << out;
  EXPECT_EQ(lines[0], "Проведение анкетирования файлом " + anketa.toStdString());
  // The question is logged as "c|" without an answer, and the next line says that the run was
  // broken off. The table still follows in full, from its line of dots to its closing line.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 4),
            (std::vector<std::string>{" first", "c|", "Анкетирование прервано"}));
  EXPECT_EQ(lines[4], std::string(74, '.'));
  EXPECT_TRUE(lines[7].starts_with("———")) << lines[7];
}

TEST_F(CliTest, SigintEndsAnEvaluationWithWhatWasMeasured) {
  // The forecasts of the prefixes of a long test phrase go on for a long while.
  std::string test;
  // 20000 times six symbols make one phrase of 120000. With --split 0 each of its symbols is a
  // position to forecast, more than can be done before the signal.
  for (int i = 0; i < 20000; ++i) test += "ab ca ";
  const std::string details = dir.filePath("details.jsonl").toStdString();
  TChild child(
      SENTORIA_CLI_PATH,
      {"evaluate", "--db", WriteFile("words.txt", EndlessContinuationDataBase()).toStdString(),
       "--test", WriteFile("long.txt", test + "\r\n").toStdString(), "--split", "0", "--json",
       "--details", details});
  child.Feed({});
  QFile detailsFile(QString::fromStdString(details));
  // The first bytes in the details file show that measuring has begun; a signal sent earlier would
  // test an interruption of the loading. Existence is asked first, because the tool creates the
  // file only after its start.
  for (int wait = 0; !detailsFile.exists() || detailsFile.size() == 0; ++wait) {
    ASSERT_LT(wait, 12000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child.Pid(), SIGINT);
  const TChildResult ended = child.Wait(std::chrono::seconds(60));
  EXPECT_FALSE(ended.Hung);
  EXPECT_EQ(ended.ExitCode, 130);
  EXPECT_EQ(ended.Err, "sentoria-cli: interrupted\n");
  const QJsonObject step = QJsonDocument::fromJson(QByteArray::fromStdString(ended.Out)).object();
  // The default of true makes a missing member fail as well, as the output has to say explicitly
  // that it is incomplete.
  EXPECT_FALSE(step["complete"].toBool(true)) << ended.Out;
  ASSERT_TRUE(detailsFile.open(QIODevice::ReadOnly));
  // Both outputs have to stop at the same place: as many lines of details as positions counted in
  // the figures.
  EXPECT_EQ(detailsFile.readAll().count('\n'), step["positions"].toInt());
}

// A shard broken off says so, and a merge refuses it.
TEST_F(CliTest, AShardBrokenOffBySigintIsIncompleteAndTheMergeRefusesIt) {
  std::string test;
  for (int i = 0; i < 20000; ++i) test += "ab ca ";
  const std::string details = dir.filePath("details.jsonl").toStdString();
  // Shard 1/1 is a whole set by itself, so the merge below cannot refuse it because another is
  // missing; what remains is that it is incomplete.
  TChild child(
      SENTORIA_CLI_PATH,
      {"evaluate", "--db", WriteFile("words.txt", EndlessContinuationDataBase()).toStdString(),
       "--test", WriteFile("long.txt", test + "\r\n").toStdString(), "--split", "0", "--json",
       "--shard", "1/1", "--details", details});
  child.Feed({});
  QFile detailsFile(QString::fromStdString(details));
  for (int wait = 0; !detailsFile.exists() || detailsFile.size() == 0; ++wait) {
    ASSERT_LT(wait, 12000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child.Pid(), SIGINT);
  const TChildResult ended = child.Wait(std::chrono::seconds(60));
  EXPECT_EQ(ended.ExitCode, 130);
  const QJsonObject shard = QJsonDocument::fromJson(QByteArray::fromStdString(ended.Out)).object();
  // Even a broken off shard has to be well-formed JSON that names its format, or the merge could
  // say only that the file is damaged.
  EXPECT_EQ(shard["format"].toString(), "sentoria-evaluation-shard");
  EXPECT_FALSE(shard["complete"].toBool(true)) << ended.Out.substr(0, 400);
  // Saved exactly as printed, so the merge sees what a user who redirected the output would have.
  const QString file = WriteFile("broken.json", ended.Out);
  const TCliResult merged = RunCli({"evaluate", "--merge", file});
  EXPECT_EQ(merged.ExitCode, 2);
  EXPECT_EQ(merged.Out, "");
  EXPECT_NE(merged.Err.find(file.toStdString() + ": an incomplete shard"), std::string::npos)
      << merged.Err;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The edges: standard input, file names of any bytes, bad input in messages, failed output.

struct CliEdgeTest : CliTest {
  const std::string Cli = SENTORIA_CLI_PATH;
  std::string Native(const std::string& name) const {
    return dir.path().toStdString() + "/" + name;
  }
};

// A pipe gives its bytes once, so a second input that leads to it would find nothing, and the
// answers would be wrong without a word. The test goes from single use through the same name twice
// to the same pipe under different names.
TEST_F(CliEdgeTest, StandardInputIsReadOnceThroughDashOrDevStdin) {
  const std::string anketa = "; from a pipe\nabc\nabcd\n";
  for (const char* name : {"-", "/dev/stdin"}) {
    const TChildResult result = RunChild(Cli, {"anketa", name}, anketa);
    // The title repeats the name as it was given. There is no database, so "abc" is not continued
    // and the answer is wrong, which is enough to show that the text arrived.
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out.rfind("Проведение анкетирования файлом "s + name +
                                   "\n from a pipe\n"
                                   "abc| - ошибка! Должно быть \"abcd\"\n",
                               0),
              0u)
        << result.Out;
  }
  const TChildResult forecast =
      RunChild(Cli, {"forecast", "--json", "--db", "-", "abc"}, "abcdef+\n");
  EXPECT_EQ(forecast.ExitCode, 0) << forecast.Err;
  EXPECT_NE(forecast.Out.find(R"("symbol": "d", "weight": 7)"), std::string::npos) << forecast.Out;
  // Two "-" can be seen in the arguments alone, and the message is that of a usage error, unlike
  // the cases that follow.
  const TChildResult twice = RunChild(Cli, {"forecast", "--db", "-", "--questions", "-"}, "abc\n");
  EXPECT_EQ(twice.ExitCode, 2);
  EXPECT_NE(twice.Err.find("standard input (\"-\") can be read only once"), std::string::npos)
      << twice.Err;
  // The same pipe under other names is known by what was opened, and refused the same way.
  const struct {
    std::vector<std::string> Arguments;
    std::string Again;
  } sameFile[] = {
      {{"forecast", "--db", "-", "--questions", "/dev/stdin"}, "/dev/stdin"},
      {{"forecast", "--db", "/dev/stdin", "--db", "/proc/self/fd/0", "abc"}, "/proc/self/fd/0"},
      {{"anketa", "/dev/stdin", "--db", "-"}, "/dev/stdin"},
  };
  for (const auto& c : sameFile) {
    const TChildResult result = RunChild(Cli, c.Arguments, "abcdef+\n");
    EXPECT_EQ(result.ExitCode, 2) << c.Again;
    EXPECT_EQ(result.Out, "");
    EXPECT_NE(result.Err.find("cannot read " + c.Again +
                              ": it is the same pipe or terminal as an input read before, which "
                              "can be read only once"),
              std::string::npos)
        << result.Err;
  }
  // A regular file behind standard input is read whole under each name.
  const std::string rule = Native("rule.txt");
  // The stream is a temporary object, destroyed at the end of this statement, so the file is
  // written and closed before the child starts. The edge tests rely on this in many places.
  std::ofstream(rule, std::ios::binary) << "abcdef+\r\n";
  // The shell replaces standard input by the file and then itself by the tool: $0 is the tool's
  // path and $1 the file's. The quotes keep paths with blanks whole.
  const TChildResult regular = RunChild("/bin/sh", {"-c",
                                                    "exec \"$0\" forecast --json --db - "
                                                    "--db /dev/stdin abc < \"$1\"",
                                                    Cli, rule});
  EXPECT_EQ(regular.ExitCode, 0) << regular.Err;
  // 14 is twice 7, so both names gave the phrase. Had the second reading gone on where the first
  // one stopped, at the end of the file, the weight would be 7.
  EXPECT_NE(regular.Out.find(R"("symbol": "d", "weight": 14)"), std::string::npos) << regular.Out;
}

// An output file that cannot take the output is never left half done without a word: a read-only
// file is refused before anything runs and stays as it was, also for root; a write that fails
// midway (here beyond the process's file size limit, as on a full disk) ends the command with
// status 3 and the file's name and the system's reason.
TEST_F(CliEdgeTest, AnOutputFileThatCannotBeWrittenIsRefusedOrFailsByName) {
  const std::string db = Native("db.txt");
  std::ofstream(db, std::ios::binary) << "abcdef+\r\nab+\r\nabcxyz\r\n";
  const std::string readOnly = Native("read-only.jsonl");
  std::ofstream(readOnly, std::ios::binary) << "kept\n";
  // Takes away the owner's right to write as well, which root could override; the tool is expected
  // to respect the mark itself.
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  const TChildResult refused =
      RunChild(Cli, {"evaluate", "--db", db, "--test", db, "--details", readOnly});
  EXPECT_EQ(refused.ExitCode, 2) << refused.Err;
  EXPECT_EQ(refused.Err, "sentoria-cli: cannot write " + readOnly +
                             ": it is read-only (its owner may not write it)\n");
  // Read back after the refusal, since opening a file for writing could already have emptied it.
  std::ifstream kept(readOnly, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept\n");
  // The limit is 512 bytes; the signal that a write beyond it would send is ignored, so that the
  // write fails instead.
  const std::string details = Native("details.jsonl");
  // Both the limit and the ignored signal survive exec, so they hold for the tool that takes the
  // shell's place. "$0" is the tool and "$@" its arguments. --top 100 makes the lines long enough
  // to pass 512 bytes.
  const TChildResult failed = RunChild(
      "/bin/sh", {"-c", R"(trap '' XFSZ; ulimit -f 1; exec "$0" "$@")", Cli, "evaluate", "--db", db,
                  "--test", db, "--split", "1", "--top", "100", "--details", details});
  EXPECT_EQ(failed.ExitCode, 3) << failed.Err;
  EXPECT_NE(failed.Err.find("cannot write " + details + ": File too large"), std::string::npos)
      << failed.Err;
}

// An output file that is one of the command's inputs under any name is refused before anything
// runs, and the input stays as it was.
TEST_F(CliEdgeTest, AnOutputThatIsAnInputIsRefusedBeforeAnythingRuns) {
  const std::string db = Native("db.txt");
  const std::string test = Native("test.txt");
  const std::string content = "abcdef+\r\nab+\r\n";
  std::ofstream(db, std::ios::binary) << content;
  std::ofstream(test, std::ios::binary) << content;
  // One symbolic and one hard link, so a comparison of the names, or even of the resolved paths,
  // would not be enough for the second: only the identity of the file tells that it is the same.
  ASSERT_EQ(symlink(db.c_str(), Native("link to db").c_str()), 0);
  ASSERT_EQ(link(test.c_str(), Native("test again.txt").c_str()), 0);
  // The last case gives the test phrases through standard input, which has no name of its own, so
  // the message calls it that.
  const struct {
    std::string Test;     // the --test argument
    std::string Details;  // the --details argument
    std::string Input;    // the input it is, as the message names it
  } cases[] = {
      {test, db, "the input " + db},
      {test, test, "the input " + test},
      {test, Native("link to db"), "the input " + db},
      {test, Native("test again.txt"), "the input " + test},
      {"-", test, "standard input"},  // standard input comes from the test file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Details);
    // Each run has the test file as standard input, although just the last case reads it. $1 to $4
    // are the database, the test argument, the details and the redirected file.
    const TChildResult result =
        RunChild("/bin/sh",
                 {"-c", R"(exec "$0" evaluate --json --db "$1" --test "$2" --details "$3" < "$4")",
                  Cli, db, c.Test, c.Details, test});
    EXPECT_EQ(result.ExitCode, 2) << result.Err;
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "sentoria-cli: cannot write " + c.Details + ": it is the same file as " +
                              c.Input + ", which writing would overwrite\n");
    // Checks both files after each case, so damage done by one would be seen at once and not be
    // blamed on a later one.
    for (const std::string& input : {db, test}) {
      std::ifstream file(input, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), content) << input;
    }
  }
}

// A NUL byte ends the text of a Windows-1251 file, never unseen: standard error names the file, its
// line and the bytes left unread. In UTF-8 it is no text: the file is refused by that line.
TEST_F(CliEdgeTest, ANulByteEndsAFilesTextWithAWarningOrIsRefusedInUtf8) {
  const std::string file = Native("nul.txt");
  // The suffix s makes a string with its length, so the NUL and all after it are written; a plain
  // literal would end at "cd". After the NUL come "ef+", "gh+" and "ij", with two line ends 5 + 5
  // + 2 = 12 bytes, the number in the warning.
  std::ofstream(file, std::ios::binary) << "ab+\r\ncd\0ef+\r\ngh+\r\nij"s;
  const std::string rule = Native("rule.txt");
  std::ofstream(rule, std::ios::binary) << "abcdef+\r\n";
  // One command for each kind of input: database, questions, questionnaire and test phrases. The
  // rule in the second and fourth is a clean file and must not be mentioned.
  const std::vector<std::string> commands[] = {
      {"forecast", "--json", "--db", file, "ab"},
      {"forecast", "--json", "--db", rule, "--questions", file},
      {"anketa", file, "--json"},
      {"evaluate", "--db", rule, "--test", file, "--json"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front() + " " + command[2]);
    const TChildResult cp1251 = RunChild(Cli, command);
    EXPECT_EQ(cp1251.ExitCode, 0) << cp1251.Err;
    // The whole of standard error is compared, so the warning has to come exactly once and nothing
    // else beside it.
    EXPECT_EQ(cp1251.Err, "sentoria-cli: warning: " + file +
                              ": line 2 ends the text at a NUL byte; the 12 bytes after it are not "
                              "read\n");
    EXPECT_NE(cp1251.Out, "");
    std::vector<std::string> utf8Command = command;
    // The option goes right after the command's name, which must stay first.
    utf8Command.insert(utf8Command.begin() + 1, {"--encoding", "utf-8"});
    const TChildResult utf8 = RunChild(Cli, utf8Command);
    EXPECT_EQ(utf8.ExitCode, 2);
    EXPECT_EQ(utf8.Out, "");
    EXPECT_EQ(utf8.Err, "sentoria-cli: " + file + ": line 2: a NUL byte, which is not text\n");
  }
  // What was read before the NUL is what the text holds: the phrases "ab+" and "cd", one rule.
  const TChildResult loaded = RunChild(Cli, {"forecast", "--json", "--db", file, "c"});
  EXPECT_EQ(loaded.Out, R"({"question": "c", "items": [{"code": 97, "symbol": "a", "weight": 3}, )"
                        R"({"code": 98, "symbol": "b", "weight": 2}]})"
                        "\n");
  const TChildResult asked = RunChild(Cli, {"anketa", file, "--json"});
  // The two texts before the NUL make one question with its answer, so there is one object for it,
  // one for the group and one for the total.
  EXPECT_EQ(std::count(asked.Out.begin(), asked.Out.end(), '\n'), 3) << asked.Out;
}

// A file read as Windows-1251 that is well-formed UTF-8 beyond ASCII is read as it is, and
// standard error says so once for each such file, naming --encoding utf-8; read as UTF-8 nothing
// is said, nor of a shard, whose JSON is UTF-8 (here a test set's name).
TEST_F(CliEdgeTest, AFileThatLooksLikeUtf8IsReadAsItIsAndToldOncePerFile) {
  // Three lines beyond ASCII in one file, for which a single warning is expected.
  const std::string db = Native("db.txt");
  std::ofstream(db, std::ios::binary) << "кот спит+\r\nкот ест\r\nкот спит\r\n";
  const std::string test = Native("test.txt");
  std::ofstream(test, std::ios::binary) << "кот спит\r\n";
  // ASCII text is the same in both encodings, so nothing may be said about this file.
  const std::string plain = Native("plain.txt");
  std::ofstream(plain, std::ios::binary) << "abc\r\n";
  const std::string note =
      ": read as Windows-1251, but it is well-formed UTF-8 with characters beyond ASCII; if it is "
      "written in UTF-8, read it with --encoding utf-8\n";
  // The test set's name is Cyrillic on purpose. It enters the shard's JSON below and makes that
  // file look like UTF-8 beyond ASCII, the very thing the warning looks for.
  const std::vector<std::string> run = {"evaluate", "--db",        db,      "--db", plain,
                                        "--test",   "кот=" + test, "--json"};
  const TChildResult read = RunChild(Cli, run);
  EXPECT_EQ(read.ExitCode, 0) << read.Err;
  // Compared in full: two warnings in the order database, test file, and none for the plain file
  // between them.
  EXPECT_EQ(read.Err,
            "sentoria-cli: warning: " + db + note + "sentoria-cli: warning: " + test + note);
  // "кот спит" is 15 bytes as Windows-1251 symbols, 8 positions from its half on; 8 letters read
  // as UTF-8, 4 positions.
  EXPECT_NE(read.Out.find(R"("positions": 8, )"), std::string::npos) << read.Out;
  std::vector<std::string> utf8Run = run;
  utf8Run.insert(utf8Run.begin() + 1, {"--encoding", "utf-8"});
  const TChildResult utf8 = RunChild(Cli, utf8Run);
  EXPECT_EQ(utf8.ExitCode, 0) << utf8.Err;
  EXPECT_EQ(utf8.Err, "");
  EXPECT_NE(utf8.Out.find(R"("positions": 4, )"), std::string::npos) << utf8.Out;
  utf8Run.insert(utf8Run.end(), {"--shard", "1/1"});
  const TChildResult shard = RunChild(Cli, utf8Run);
  ASSERT_EQ(shard.ExitCode, 0) << shard.Err;
  const std::string shardFile = Native("shard.json");
  std::ofstream(shardFile, std::ios::binary) << shard.Out;
  // No --encoding is given here, so the shard would earn the warning if it were treated as a file
  // of phrases. The name must also come out of the merge unchanged.
  const TChildResult merged = RunChild(Cli, {"evaluate", "--merge", shardFile, "--json"});
  EXPECT_EQ(merged.ExitCode, 0) << merged.Err;
  EXPECT_EQ(merged.Err, "");
  EXPECT_NE(merged.Out.find(R"("test_set": "кот", )"), std::string::npos) << merged.Out;
}

TEST_F(CliEdgeTest, FileNamesThatAreNotUtf8OpenAsInTheShell) {
  // These bytes are not UTF-8, so no name shown to the user could hold them as they are; they have
  // to reach the system call untouched all the same.
  const std::string name = Native("\xC1\xC4 \xFF.txt");  // Windows-1251 and a stray byte
  std::ofstream(name, std::ios::binary) << "abcdef+\r\n";
  const TChildResult result = RunChild(Cli, {"forecast", "--json", "--db", name, "abc"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_NE(result.Out.find(R"("symbol": "d", "weight": 7)"), std::string::npos) << result.Out;
  // With the file gone, the same name leads to an error message, where the bytes are expected as
  // \xC1, \xC4 and \xFF. The doubled backslashes below are single ones in the output.
  std::remove(name.c_str());
  const TChildResult missing = RunChild(Cli, {"forecast", "--db", name, "abc"});
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_NE(missing.Err.find("cannot read " + Native("\\xC1\\xC4 \\xFF.txt") +
                             ": No such file or directory"),
            std::string::npos)
      << missing.Err;
}

TEST_F(CliEdgeTest, MessagesShowBadBytesEscaped) {
  // The first case holds an escape sequence that clears a terminal when printed raw, so it has to
  // come out as harmless characters. The lone byte D0 is the start of a UTF-8 character without
  // its end. C2 85 is well formed but a control character, so it is shown by its bytes too.
  const struct {
    std::vector<std::string> Arguments;
    std::string Message;
  } cases[] = {
      {{"\xFF\x1B[2J"}, "unknown command '\\xFF\\x1B[2J'"},
      {{"forecast", "--\xE9t\xE9", "abc"}, "unknown option --\\xE9t\\xE9"},
      {{"forecast", "\xD0"}, "TEXT \"\\xD0\" holds a character that Windows-1251 cannot hold"},
      {{"forecast", "a\xC2\x85"},
       "TEXT \"a\\xC2\\x85\" holds a character that Windows-1251 cannot hold"},
      {{"continue", "--max-length", "2\b", "abc"},
       "option --max-length needs a whole number of at least 1, not '2\\x08'"},
  };
  for (const auto& c : cases) {
    const TChildResult result = RunChild(Cli, c.Arguments);
    EXPECT_EQ(result.ExitCode, 2) << c.Message;
    EXPECT_NE(result.Err.find(c.Message), std::string::npos) << result.Err;
  }
}

TEST_F(CliEdgeTest, InputsThatCannotBeReadWholeAreRefused) {
  // A named pipe that nobody writes to: an ordinary opening for reading would wait without end.
  // /dev/zero, in turn, can be opened but has no end, and a directory can be opened but not read.
  const std::string fifo = Native("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::vector<std::string> Arguments;
    std::string Message;
  } cases[] = {
      {{"anketa", fifo}, "cannot read " + fifo + ": no program writes to this named pipe"},
      {{"forecast", "--db", "/dev/zero", "abc"},
       "cannot read /dev/zero: not a regular file or a pipe"},
      {{"anketa", dir.path().toStdString()},
       "cannot read " + dir.path().toStdString() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    const TChildResult result = RunChild(Cli, c.Arguments);
    // That the run comes back at all is half of the test, as a tool that waited for the pipe would
    // be stopped by the time limit.
    EXPECT_EQ(result.ExitCode, 2) << c.Message;
    EXPECT_EQ(result.Out, "");
    EXPECT_NE(result.Err.find(c.Message), std::string::npos) << result.Err;
  }
}

TEST_F(CliEdgeTest, AFailedWriteToStandardOutputEndsWithStatus4) {
  // /dev/full accepts being opened and fails each write for lack of space. The other kind of
  // output, without a path and with the flag set, is a pipe whose reader has gone, as the reason
  // expected for it shows.
  const struct {
    std::vector<std::string> Arguments;
    TChildOutput Output;
    std::string Reason;
  } cases[] = {
      {{"--help"}, {"/dev/full", false}, "No space left on device"},
      {{"selfcheck"}, {"/dev/full", false}, "No space left on device"},
      {{"selfcheck", "--summary"}, {std::nullopt, true}, "Broken pipe"},
      {{"forecast", "--json", "abc", "abd"}, {std::nullopt, true}, "Broken pipe"},
  };
  for (const auto& c : cases) {
    const TChildResult result = RunChild(Cli, c.Arguments, "", c.Output);
    EXPECT_EQ(result.ExitCode, 4) << c.Arguments.front() << ": " << result.Err;
    // The system's reason has to follow the message, since a full disk and a reader that left call
    // for different actions.
    EXPECT_NE(result.Err.find("sentoria-cli: cannot write to standard output: " + c.Reason),
              std::string::npos)
        << result.Err;
  }
}

// Once standard output fails, the work breaks off at its next check point: here the question after
// the failed write would go on for ever.
TEST_F(CliEdgeTest, AFailedWriteBreaksOffTheRunningQuestionnaire) {
  const std::string words = Native("words.txt");
  std::ofstream(words, std::ios::binary) << EndlessContinuationDataBase();
  // The same three conditions as in the SIGINT test make the question endless, so the run can end
  // only through the failed output.
  const std::vector<std::string> endless = {"--db", words, "--max-length", "2147483647",
                                            "--no-stop-on-repeat"};
  std::vector<std::string> arguments = {"anketa", "-"};
  arguments.insert(arguments.end(), endless.begin(), endless.end());
  // The comment line "first" is the write that fails; the question after it is then already being
  // continued. The time limit of 30 seconds turns a failure to notice this into Hung.
  const TChildResult result =
      RunChild(Cli, arguments, "; first\nc\nnever\n", {{}, true}, std::chrono::seconds(30));
  EXPECT_FALSE(result.Hung);
  EXPECT_EQ(result.ExitCode, 4) << result.Err;
  EXPECT_NE(result.Err.find("cannot write to standard output: Broken pipe"), std::string::npos)
      << result.Err;
}

// A reader that has left is noticed while the command computes, not at its next printed line: each
// of these would print nothing for ever, and ends with status 4 at once.
TEST_F(CliEdgeTest, AReaderGoneBeforeAnyOutputBreaksOffTheCommandWhileItComputes) {
  const std::string words = Native("words.txt");
  std::ofstream(words, std::ios::binary) << EndlessContinuationDataBase();
  const std::string test = Native("long.txt");
  {
    // The block closes the stream before the tool is started, so the long phrase is complete on
    // disk.
    std::ofstream file(test, std::ios::binary);
    for (int i = 0; i < 20000; ++i) file << "ab ca ";
    file << "\r\n";
  }
  const std::string anketa = Native("endless.anc");
  std::ofstream(anketa, std::ios::binary) << "c\nnever\n";
  const std::vector<std::string> endless = {"--max-length", "2147483647", "--no-stop-on-repeat"};
  // Not const, because the loop below appends to two of them.
  std::vector<std::string> commands[] = {
      {"continue", "--json", "--db", words, "c"},
      {"anketa", anketa, "--json", "--db", words},
      {"evaluate", "--db", words, "--test", test, "--split", "0", "--json"},
  };
  for (std::vector<std::string>& arguments : commands) {
    SCOPED_TRACE(arguments.front() + " " + arguments[2]);
    // evaluate does not know these options and would refuse them with status 2; its long test
    // phrase keeps it busy without them.
    if (arguments.front() != "evaluate")
      arguments.insert(arguments.end(), endless.begin(), endless.end());
    const TChildResult result = RunChild(Cli, arguments, "", {{}, true}, std::chrono::seconds(60));
    ASSERT_FALSE(result.Hung);
    EXPECT_EQ(result.ExitCode, 4) << result.Err;
    // Exactly one message, although several parts of the program could notice the failure.
    EXPECT_EQ(result.Err, "sentoria-cli: cannot write to standard output: Broken pipe\n");
  }
}

// Results are printed as they are made: the reader has the first question's object (or its CSV
// rows) while the second question is still being answered, and its leaving breaks that answer
// off.
TEST_F(CliEdgeTest, AQuestionnairesAnswersArePrintedAsTheyComeAndAReaderLeavingEndsTheRun) {
  // The first question is answered with "xy." and stops at the point. Then the database is
  // replaced by the endless one from within the questionnaire, so one file holds a question that
  // ends at once and one that does not end.
  std::ofstream(Native("endless.anc"), std::ios::binary)
      << ";$START_ADD\nxy.+\n;$END_ADD\nx\nxy.\n;$CLEAR\n;$START_ADD\n"
      << EndlessContinuationDataBase() << ";$END_ADD\nc\nnever\n";
  const struct {
    const char* Form;
    std::vector<std::string> FirstLines;
  } forms[] = {
      {"--json",
       {R"({"kind": "question", "group": "<Непоименованная группа вопросов>", "question": "x", )"
        R"("expected": "xy.", "answer": "xy.", "right": true, "stop": "point", "steps": [{)"
        R"("code": 121, "symbol": "y", "weight": 4}, {"code": 46, "symbol": ".", "weight": 4}]})"}},
      {"--csv",
       {"kind,number,group,question,expected,answer,asked,right,percent,stop,appended,step,code,"
        "symbol,weight",
        "question,1,<Непоименованная группа вопросов>,x,xy.,xy.,1,1,100,point,2,,,,",
        "step,1,<Непоименованная группа вопросов>,x,,,,,,,,1,121,y,4",
        "step,1,<Непоименованная группа вопросов>,x,,,,,,,,2,46,.,4"}},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.Form);
    // ReadByTest leaves the reading of standard output to the test, which can then take single
    // lines and close its end at a chosen moment.
    TChild child(Cli,
                 {"anketa", Native("endless.anc"), form.Form, "--max-length", "2147483647",
                  "--no-stop-on-repeat"},
                 {.ReadByTest = true});
    child.Feed({});
    // These lines have to arrive while the second question is still being computed. If the tool
    // held its output back until the end, they would not come, as that end is never reached.
    for (const std::string& line : form.FirstLines) EXPECT_EQ(child.ReadOutLine(), line);
    // From here on the pipe has no reader. The tool has nothing more to print, so it has to notice
    // this during its computation.
    child.CloseOut();
    const TChildResult result = child.Wait(std::chrono::seconds(60));
    ASSERT_FALSE(result.Hung);
    EXPECT_EQ(result.ExitCode, 4) << result.Err;
    EXPECT_EQ(result.Err, "sentoria-cli: cannot write to standard output: Broken pipe\n");
  }
}

// Ctrl+C at random moments of long work, a few tries each: every try must end with status 130
// (a hang, such as threads left waiting for each other, is killed by the watchdog and fails).
TEST_F(CliEdgeTest, SigintAtAnyMomentOfAForecastOrAContinuationEndsTheTool) {
  const std::string base = Native("words.txt");
  std::ofstream(base, std::ios::binary) << WordDataBaseText(150, 5);
  const std::string questions = Native("questions.txt");
  {
    std::ofstream file(questions, std::ios::binary);
    // Forty short questions keep the forecast busy for longer than the latest signal; the 12
    // symbols may end in the middle of a word, which does no harm to a question.
    for (int q = 0; q < 40; ++q) file << WordDataBaseText(1, 2, 1000 + q).substr(0, 12) << "\n";
  }
  const std::vector<std::string> commands[] = {
      {"forecast", "--json", "--threads", "15", "--db", base, "--questions", questions},
      {"continue", "--threads", "15", "--max-length", "1000", "--no-stop-on-point",
       "--no-stop-on-repeat", "--db", base, "he was"},
  };
  // A different seed in each run, so that over time many moments are tried. It is printed with a
  // failure, though the exact moment also depends on the speed of the machine.
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // The work has to last longer than these 600 ms. A command that finished earlier would end with
  // status 0, and the check for 130 would fail.
  std::uniform_int_distribution<int> moment(0, 600);  // milliseconds after the handler is set
  for (const std::vector<std::string>& arguments : commands) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      SCOPED_TRACE(arguments.front() + ", try " + std::to_string(attempt));
      TChild child(Cli, arguments);
      child.Feed({});
      // SIGINT breaks off the command only once the tool has set its handler.
      for (int wait = 0; !child.Catches(SIGINT); ++wait) {
        // 2000 rounds of 5 ms give the tool at least ten seconds to start. A signal before its
        // handler is set would kill it in the system's way, without the message that is checked
        // below.
        ASSERT_LT(wait, 2000) << "the tool never set its SIGINT handler";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
      ASSERT_EQ(kill(child.Pid(), SIGINT), 0);
      // The limit is short on purpose: after the signal there is only the current piece of work to
      // leave, and 15 threads that wait for each other would use it up.
      const TChildResult result = child.Wait(std::chrono::seconds(20));
      ASSERT_FALSE(result.Hung) << "still running 20 s after SIGINT";
      EXPECT_EQ(result.ExitCode, 130) << result.Err;
      EXPECT_EQ(result.Err, "sentoria-cli: interrupted\n");
    }
  }
}

TEST_F(CliEdgeTest, ACoreFailureInsideAQuestionnaireEndsWithStatus3) {
  // Without a closing ";$END_ADD", so the failure happens inside the adding of phrases, and on the
  // first one already.
  const std::string anketa = ";$START_ADD\n" + std::string(200000, 'a') + "\n";
  const TChildResult result = RunChild(Cli, {"anketa", "-"}, anketa);
  EXPECT_EQ(result.ExitCode, 3);
  // The reason from the core follows the questionnaire's own heading, with the "\r\n" between them
  // kept on standard error.
  EXPECT_NE(result.Err.find("При проведении анкетирования произошла ошибка:\r\nNot enough memory"),
            std::string::npos)
      << result.Err;
}
