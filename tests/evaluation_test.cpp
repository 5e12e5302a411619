#include "Evaluation.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <vector>

#include "Baselines.h"
#include "Continuation.h"
#include "EvaluationOutput.h"
#include "PhraseCommands.h"
#include "Ranking.h"
#include "WordPhrase.h"

// The evaluation of forecasts: ranks with ties, the baselines' predictions, the learning curve,
// and what a break leaves.

namespace {

using TForecast = std::vector<TScoredSymbol>;

struct TRankCase {
  const char* Name;
  TForecast Forecast;
  char Symbol;
  TRank SharingTies;
  TRank InOrder;
};

TEST(EvaluationRank, EqualWeightsShareTheBestRankOfTheirGroupAndAStrictOrderDoesNot) {
  const TForecast tiedSecond = {{'d', 7}, {'f', 5}, {'b', 5}, {'e', 3}};
  const TRankCase cases[] = {
      {"best", tiedSecond, 'd', {1, 1}, {1, 1}},
      {"tied, listed second", tiedSecond, 'f', {2, 2}, {2, 1}},
      {"tied, listed third", tiedSecond, 'b', {2, 2}, {3, 1}},
      {"after a tie", tiedSecond, 'e', {4, 1}, {4, 1}},
      {"not in the forecast", tiedSecond, 'Z', {0, 0}, {0, 0}},
      {"empty forecast", {}, 'a', {0, 0}, {0, 0}},
      {"all tied", {{'x', 2}, {'y', 2}, {'z', 2}}, 'z', {1, 3}, {3, 1}},
  };
  for (const TRankCase& c : cases) {
    EXPECT_EQ(RankSharingTies(c.Forecast, c.Symbol), c.SharingTies) << c.Name;
    EXPECT_EQ(RankInOrder(c.Forecast, c.Symbol), c.InOrder) << c.Name;
  }
}

// A forecast as text "symbol:weight ...", best first.
std::string Described(const TForecast& forecast) {
  std::string text;
  for (const TScoredSymbol& item : forecast) {
    if (!text.empty()) text += ' ';
    text += item.Symbol;
    text += ':' + std::to_string(item.Weight);
  }
  return text;
}

std::unique_ptr<TBaseline> Trained(const char* name, const std::vector<std::string>& phrases) {
  std::unique_ptr<TBaseline> baseline = MakeBaseline(name);
  EXPECT_NE(baseline, nullptr) << name;
  for (const std::string& phrase : phrases) baseline->Train(phrase);
  return baseline;
}

// PPM-C of order 1 with exclusion, trained on "aab", "ab" and "cccc", worked out by hand. S is the
// start-of-text symbol that begins every history. The contexts and what follows them:
//   order 0, "":  a 3, b 2, c 4
//   order 1, "S": a 2, c 1     "a": a 1, b 2     "c": c 3     ("b" is never followed)
// Prefix "" (history S): in "S", n = 3 and q = 2, so a = 2/5, c = 1/5 and the escape 2/5; in ""
//   a and c are excluded, which leaves b 2 (n = 2, q = 1): b = 2/5 * 2/3 = 4/15.
// Prefix "a" (history Sa): in "a", n = 3, q = 2: a = 1/5, b = 2/5, escape 2/5; in "" only c is
//   left (n = 4, q = 1): c = 2/5 * 4/5 = 8/25, which ranks c above a. (Without exclusion c would
//   get 2/5 * 4/12 = 2/15 and come last.)
// Prefix "ab" (history Sab): "b" was never seen, so "" decides alone without an escape
//   (n = 9, q = 3): a = 3/12, b = 2/12, c = 4/12.
// Prefix "c" (history Sc): in "c", c = 3/4, escape 1/4; in "" a and b are left (n = 5, q = 2):
//   a = 1/4 * 3/7, b = 1/4 * 2/7.
TEST(EvaluationBaseline, PpmWithEscapeCAndExclusionGivesTheHandWorkedProbabilities) {
  const std::unique_ptr<TBaseline> ppm = Trained("ppm:1", {"aab", "ab", "cccc"});
  EXPECT_EQ(ppm->Name(), "ppm:1");
  const struct {
    const char* Prefix;
    TForecast Expected;
  } cases[] = {
      {"", {{'a', 2.0 / 5}, {'b', 2.0 / 5 * (2.0 / 3)}, {'c', 1.0 / 5}}},
      {"a", {{'b', 2.0 / 5}, {'c', 2.0 / 5 * (4.0 / 5)}, {'a', 1.0 / 5}}},
      {"ab", {{'c', 4.0 / 12}, {'a', 3.0 / 12}, {'b', 2.0 / 12}}},
      {"c", {{'c', 3.0 / 4}, {'a', 1.0 / 4 * (3.0 / 7)}, {'b', 1.0 / 4 * (2.0 / 7)}}},
  };
  for (const auto& c : cases) {
    const TForecast forecast = ppm->Forecast(c.Prefix);
    ASSERT_EQ(forecast.size(), c.Expected.size()) << c.Prefix;
    for (size_t i = 0; i < forecast.size(); ++i) {
      EXPECT_EQ(forecast[i].Symbol, c.Expected[i].Symbol)
          << c.Prefix << ": " << Described(forecast);
      EXPECT_DOUBLE_EQ(forecast[i].Weight, c.Expected[i].Weight) << c.Prefix;
    }
  }
}

TEST(EvaluationBaseline, OrderTwoUsesTheLongerContextAndTheStartOfThePhrase) {
  // Trained on "abc" and "xbd": after "ab" order 2 has seen only c (1/2, escape 1/2), order 1 "b"
  // c and d, of which d is left (1/2 * 1/2, escape 1/2 * 1/2), order 0 a, b, x of the rest
  // (n = 4, q = 3): a and x 1/4 * 1/7 each, b 1/4 * 2/7.
  const std::unique_ptr<TBaseline> ppm = Trained("ppm:2", {"abc", "xbd"});
  EXPECT_EQ(
      Described(ppm->Forecast("ab")),
      Described({{'c', 0.5}, {'d', 0.25}, {'b', 0.25 * 2 / 7}, {'a', 0.25 / 7}, {'x', 0.25 / 7}}));
  // The start of the phrase is a context of its own: a phrase begins with a or x.
  const TForecast first = ppm->Forecast("");
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[0].Symbol, 'a');
  EXPECT_EQ(first[1].Symbol, 'x');
}

TEST(EvaluationBaseline, FrequentRanksBySymbolCountsAndBreaksTiesBySymbolCode) {
  const std::unique_ptr<TBaseline> frequent = Trained("frequent", {"aab", "ab", "cccc", "\xE0"});
  const std::string expected = Described({{'c', 4}, {'a', 3}, {'b', 2}, {'\xE0', 1}});
  EXPECT_EQ(Described(frequent->Forecast("")), expected);
  EXPECT_EQ(Described(frequent->Forecast("cc")), expected) << "the prefix plays no part";
  // Equal weights, the smaller code first, whichever came first in training.
  EXPECT_EQ(Described(Trained("frequent", {"ba"})->Forecast("")), Described({{'a', 1}, {'b', 1}}));
  EXPECT_EQ(Described(Trained("ppm:0", {"ba"})->Forecast("")),
            Described({{'a', 0.25}, {'b', 0.25}}));
  EXPECT_TRUE(MakeBaseline("frequent")->Forecast("").empty()) << "untrained";
}

TEST(EvaluationBaseline, OnlyTheDocumentedNamesMakeABaseline) {
  for (const char* name : {"frequent", "ppm:0", "ppm:3", "ppm:16"})
    EXPECT_NE(MakeBaseline(name), nullptr) << name;
  for (const char* name : {"", "Frequent", "ppm", "ppm:", "ppm:-1", "ppm:17", "ppm:2x", "ppm:+2"})
    EXPECT_EQ(MakeBaseline(name), nullptr) << name;
  EXPECT_THROW(CheckBaselineNames({"ppm:2", "frequent", "ppm:2"}), std::invalid_argument);
}

TEvaluationSettings Settings(std::vector<std::string> training, std::vector<std::string> test) {
  TEvaluationSettings settings;
  settings.Training = std::move(training);
  settings.Test = std::move(test);
  return settings;
}

const TModelScore& ProgramScore(const TEvaluationReport& report, size_t step = 0) {
  return report.StepScores.at(step).Models.at(0);
}

// On the rule abcdef the forecast of "aXc" is d 7, e 6, b 5, f 5 and that of "abc" d 7, e 6,
// f 5 (the core's edge cases).
TEST(Evaluation, RanksOnAHandWorkedDatabase) {
  TEvaluationSettings settings =
      Settings({"abcdef+"}, {"aXcb", "aXcd", "aXcZ", "abcdef", "abcde-", "ab"});
  settings.Split = {.Half = false, .Symbols = 3};
  settings.Top = 2;
  std::vector<std::string> details;
  TEvaluationHooks hooks;
  hooks.Details = [&](const std::string& line) { details.push_back(line); };
  const TEvaluationReport report = Evaluate(settings, hooks);
  ASSERT_EQ(report.StepScores.size(), 1u);
  const TStepScore& step = report.StepScores[0];
  EXPECT_TRUE(step.Complete);
  // aXc|b: rank 3 shared with f; aXc|d: 1; aXc|Z: none; abc|d, abcd|e, abcde|f: 1 each; abc|d
  // again (the grade mark of "abcde-" is cut off); "ab" is no longer than the split.
  EXPECT_EQ(step.Positions, 8);
  EXPECT_EQ(step.PlannedPositions, 8);
  const TModelScore& program = ProgramScore(report);
  EXPECT_EQ(program.Model, "sentoria");
  EXPECT_EQ(program.Top1, 6);
  EXPECT_EQ(program.TopK, 6);
  EXPECT_EQ(program.Tied, 1);
  EXPECT_EQ(program.Empty, 0);
  EXPECT_DOUBLE_EQ(program.ReciprocalRanks, 6 + 1.0 / 3);

  ASSERT_EQ(details.size(), 8u + 5u);
  const QJsonObject first = QJsonDocument::fromJson(QByteArray::fromStdString(details[0])).object();
  EXPECT_EQ(first["kind"].toString(), "position");
  EXPECT_EQ(first["prefix"].toString(), "aXc");
  EXPECT_EQ(first["symbol"].toString(), "b");
  const QJsonObject model = first["models"].toArray()[0].toObject();
  EXPECT_EQ(model["rank"].toInt(), 3);
  EXPECT_EQ(model["tied"].toInt(), 2);
  EXPECT_EQ(model["top"].toArray().size(), 2);
  const QJsonObject missing =
      QJsonDocument::fromJson(QByteArray::fromStdString(details[2])).object();
  EXPECT_TRUE(missing["models"].toArray()[0].toObject()["rank"].isNull());

  // The continuations of aXc, aXc, aXc (aXcd each time), abc by three symbols and abc by two.
  EXPECT_EQ(step.Continuations, 5);
  EXPECT_EQ(step.ContinuedSymbols, 1 + 1 + 1 + 3 + 2);
  EXPECT_EQ(program.Recalled, 3) << "aXcd, abcdef and abcde";
  EXPECT_EQ(program.AgreeingSymbols, 1 + 3 + 2);
  const QJsonObject continuation =
      QJsonDocument::fromJson(QByteArray::fromStdString(details[8])).object();
  EXPECT_EQ(continuation["kind"].toString(), "continuation");
  EXPECT_EQ(continuation["models"].toArray()[0].toObject()["answer"].toString(), "aXcd");
}

TEST(Evaluation, FactsAloneGiveEmptyForecastsThatMissEveryPosition) {
  TEvaluationSettings settings = Settings({"abcdef"}, {"abcdef"});
  settings.Baselines = {"frequent"};
  const TEvaluationReport report = Evaluate(settings);
  const TStepScore& step = report.StepScores.at(0);
  EXPECT_EQ(step.Positions, 3);
  const TModelScore& program = step.Models.at(0);
  EXPECT_EQ(program.Empty, 3);
  EXPECT_EQ(program.Top1, 0);
  EXPECT_EQ(program.TopK, 0);
  EXPECT_EQ(program.ReciprocalRanks, 0.0);
  EXPECT_EQ(program.Recalled, 0);
  EXPECT_EQ(program.AgreeingSymbols, 0) << "an empty forecast ends the continuation at once";
  // The baseline, scored on the same positions: each of d, e, f occurs once, as a to c do, so
  // the order by code ranks them 4, 5 and 6 of 6.
  const TModelScore& frequent = step.Models.at(1);
  EXPECT_EQ(frequent.Model, "frequent");
  EXPECT_EQ(frequent.Empty, 0);
  EXPECT_EQ(frequent.TopK, 2);
  EXPECT_DOUBLE_EQ(frequent.ReciprocalRanks, 1.0 / 4 + 1.0 / 5 + 1.0 / 6);
  EXPECT_EQ(frequent.AgreeingSymbols, 0) << "it appends a each time";
}

void ExpectSameCounts(const TStepScore& actual, const TStepScore& expected) {
  EXPECT_EQ(actual.TrainingPhrases, expected.TrainingPhrases);
  EXPECT_EQ(actual.Positions, expected.Positions);
  EXPECT_EQ(actual.Continuations, expected.Continuations);
  ASSERT_EQ(actual.Models.size(), expected.Models.size());
  for (size_t i = 0; i < actual.Models.size(); ++i) {
    const TModelScore& a = actual.Models[i];
    const TModelScore& e = expected.Models[i];
    SCOPED_TRACE(a.Model);
    EXPECT_EQ(a.Model, e.Model);
    EXPECT_EQ(a.Top1, e.Top1);
    EXPECT_EQ(a.TopK, e.TopK);
    EXPECT_EQ(a.ReciprocalRanks, e.ReciprocalRanks);
    EXPECT_EQ(a.Empty, e.Empty);
    EXPECT_EQ(a.Tied, e.Tied);
    EXPECT_EQ(a.Recalled, e.Recalled);
    EXPECT_EQ(a.AgreeingSymbols, e.AgreeingSymbols);
  }
}

TEST(Evaluation, ALearningCurveStepMeasuresWhatAnEvaluationOfItsPhrasesAloneMeasures) {
  const std::vector<std::string> training = {"sazbt", "sczdt", "wbqae+", "sXzYt", "wdqce+"};
  const std::vector<std::string> test = {"wYqXe", "sazbt", "wdqce"};
  TEvaluationSettings curve = Settings(training, test);
  curve.Steps = 2;
  curve.Baselines = {"ppm:2", "frequent"};
  std::vector<int32_t> progressSteps;
  TEvaluationHooks hooks;
  hooks.Progress = [&](const TEvaluationProgress& progress) {
    if (progressSteps.empty() || progressSteps.back() != progress.Step)
      progressSteps.push_back(progress.Step);
  };
  const TEvaluationReport report = Evaluate(curve, hooks);
  ASSERT_EQ(report.StepScores.size(), 2u);
  EXPECT_EQ(progressSteps, (std::vector<int32_t>{1, 2}));
  // Five phrases in two equal steps: the first two, then all five.
  EXPECT_EQ(report.StepScores[0].TrainingPhrases, 2);
  EXPECT_EQ(report.StepScores[1].TrainingPhrases, 5);
  TEvaluationSettings firstPart = Settings({training.begin(), training.begin() + 2}, test);
  firstPart.Baselines = curve.Baselines;
  TEvaluationSettings whole = Settings(training, test);
  whole.Baselines = curve.Baselines;
  ExpectSameCounts(report.StepScores[0], Evaluate(firstPart).StepScores.at(0));
  ExpectSameCounts(report.StepScores[1], Evaluate(whole).StepScores.at(0));
  // Only facts in the first step, rules in the second: the forecast learns.
  EXPECT_EQ(ProgramScore(report, 0).Empty, report.StepScores[0].Positions);
  EXPECT_GT(ProgramScore(report, 1).Top1, 0);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// An evaluation's forecasts take again what the ones before spread and spread, beside their own
// rules, those of the prefixes they ask next; every position's forecast (each weight, as the
// details give it) and every continuation is still that of forecasts and continuations asked one
// by one on a database trained alike, in both orders of summation.
TEST(Evaluation, EveryForecastIsThatOfTheSameQuestionsAskedOneByOne) {
  const std::vector<std::string> training = Lines(WordDataBaseText(40, 4));
  const std::vector<std::string> test = Lines(WordDataBaseText(2, 100, 7));
  for (const TSummation summation : {TSummation::Exact, TSummation::Grouped}) {
    SCOPED_TRACE(summation == TSummation::Exact ? "exact" : "grouped");
    TEvaluationSettings settings = Settings(training, test);
    settings.Top = 100;
    settings.Forecast = {.Summation = summation, .GroupedFrom = 0};
    std::vector<std::string> details;
    TEvaluationHooks hooks;
    hooks.Details = [&](const std::string& line) { details.push_back(line); };
    Evaluate(settings, hooks);

    TTask twin;
    twin.SetForecastOptions(settings.Forecast);
    for (const std::string& typed : training) {
      const TGradedPhrase phrase = SplitGrade(typed);
      twin.AddClause(phrase.Text, phrase.Grade, false);
    }
    std::vector<std::string> expected;
    for (size_t phrase = 0; phrase < test.size(); ++phrase)
      for (size_t position = test[phrase].size() / 2; position < test[phrase].size(); ++position) {
        const auto expectation = twin.CalcExpectations(test[phrase].substr(0, position));
        expectation->SortByWeight();
        TForecast forecast;
        for (int32_t i = 0; i < expectation->ItemCount(); ++i)
          forecast.push_back(
              {expectation->GetItem(i)->FLetter->Code(), expectation->GetItem(i)->FWeight});
        expected.push_back(PositionDetailJson(
            1, static_cast<int64_t>(phrase), test[phrase], position,
            {{"sentoria", RankSharingTies(forecast, test[phrase][position]), forecast}}));
      }
    for (const std::string& text : test) {
      const size_t point = text.size() / 2;
      TContinuation continuation(twin, text.substr(0, point),
                                 {.MaxLength = static_cast<int32_t>(text.size() - point),
                                  .StopOnPoint = false,
                                  .StopOnRepeat = false});
      continuation.Run();
      expected.push_back(continuation.Text());
    }
    ASSERT_EQ(details.size(), expected.size());
    const size_t positions = details.size() - test.size();
    for (size_t d = 0; d < positions; ++d) EXPECT_EQ(details[d], expected[d]);
    for (size_t d = positions; d < details.size(); ++d) {
      const QJsonObject line =
          QJsonDocument::fromJson(QByteArray::fromStdString(details[d])).object();
      EXPECT_EQ(line["models"].toArray()[0].toObject()["answer"].toString().toStdString(),
                expected[d]);
    }
  }
}

TEST(Evaluation, ABreakEndsWithWhatWasMeasuredAndTheStepMarkedIncomplete) {
  TEvaluationSettings settings = Settings({"abcdef+"}, {"abcdef", "abcdef"});
  settings.Steps = 1;
  TBreakRequest request;
  TEvaluationHooks hooks;
  hooks.Break = &request;
  hooks.Progress = [&](const TEvaluationProgress& progress) {
    if (progress.Done == 4) request.Raise();
  };
  const TEvaluationReport report = Evaluate(settings, hooks);
  EXPECT_TRUE(report.Interrupted);
  ASSERT_EQ(report.StepScores.size(), 1u);
  const TStepScore& step = report.StepScores[0];
  EXPECT_FALSE(step.Complete);
  EXPECT_EQ(step.Positions, 4);
  EXPECT_EQ(step.PlannedPositions, 6);
  EXPECT_EQ(step.Continuations, 0);
  EXPECT_EQ(ProgramScore(report).Top1, 4);
  const std::vector<std::string> json = EvaluationJsonLines(report);
  ASSERT_EQ(json.size(), 1u);
  EXPECT_NE(json[0].find(R"("positions": 4, )"), std::string::npos) << json[0];
  EXPECT_NE(json[0].find(R"("complete": false, )"), std::string::npos) << json[0];
}

TEST(Evaluation, SettingsThatCannotBeEvaluatedAreRefusedWithTheReason) {
  const struct {
    TEvaluationSettings Settings;
    std::string Message;
  } cases[] = {
      {Settings({"ab"}, {}), "the test file holds no phrase"},
      {[] {
         TEvaluationSettings s = Settings({"ab", "cd"}, {"ab"});
         s.Steps = 3;
         return s;
       }(),
       "a learning curve of 3 steps needs at least as many training phrases; there are 2"},
      {[] {
         TEvaluationSettings s = Settings({}, {"ab"});
         s.Baselines = {"ppm:x"};
         return s;
       }(),
       "unknown baseline 'ppm:x'"},
  };
  for (const auto& c : cases) {
    try {
      Evaluate(c.Settings);
      ADD_FAILURE() << "accepted: " << c.Message;
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
    }
  }
}

TEST(EvaluationOutput, JsonCsvAndTableShowTheSameFigures) {
  TEvaluationSettings settings = Settings({"abcdef+"}, {"aXcb", "aXcd", "aXcZ"});
  settings.Split = {.Half = false, .Symbols = 3};
  settings.Baselines = {"frequent"};
  const TEvaluationReport report = Evaluate(settings);
  const std::vector<std::string> json = EvaluationJsonLines(report);
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0],
            R"({"step": 1, "steps": 1, "training": 1, "test": 3, "split": 3, "top": 5, )"
            R"("positions": 3, "continuations": 3, "continued_symbols": 3, "complete": true, )"
            R"("models": [{"model": "sentoria", "top1": 0.3333333333333333, )"
            R"("topk": 0.6666666666666666, "mrr": 0.4444444444444444, "empty": 0, )"
            R"("tied": 0.3333333333333333, "recalled": 1, "recall": 0.3333333333333333, )"
            R"("agreement": 0.3333333333333333}, {"model": "frequent", "top1": 0, )"
            R"("topk": 0.6666666666666666, "mrr": 0.25, "empty": 0, "tied": 0, )"
            R"("recalled": 0, "recall": 0, "agreement": 0}]})");
  EXPECT_EQ(EvaluationCsvRows(report),
            (std::vector<std::string>{
                "step,steps,training,test,split,top,positions,continuations,continued_symbols,"
                "complete,model,top1,topk,mrr,empty,tied,recalled,recall,agreement",
                "1,1,1,3,3,5,3,3,3,1,sentoria,0.3333333333333333,0.6666666666666666,"
                "0.4444444444444444,0,0.3333333333333333,1,0.3333333333333333,0.3333333333333333",
                "1,1,1,3,3,5,3,3,3,1,frequent,0,0.6666666666666666,0.25,0,0,0,0,0"}));
  const std::vector<std::string> table = EvaluationTableLines(report);
  ASSERT_GE(table.size(), 7u);
  EXPECT_EQ(table[5].substr(0, 16), std::string(8, ' ') + "sentoria");
  for (const char* figure : {"33.3", "66.7", "0.444", "1/3"})
    EXPECT_NE(table[5].find(figure), std::string::npos) << figure << " in " << table[5];
}

}  // namespace
