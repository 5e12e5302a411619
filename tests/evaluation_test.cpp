#include "commands/evaluation/Evaluation.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "commands/PhraseCommands.h"
#include "commands/evaluation/Baselines.h"
#include "commands/evaluation/EvaluationClock.h"
#include "commands/evaluation/EvaluationOutput.h"
#include "commands/evaluation/EvaluationShard.h"
#include "commands/evaluation/Natural.h"
#include "commands/evaluation/Ranking.h"
#include "core/Continuation.h"
#include "tests/support/WordPhrase.h"
#include "text/Cp1251Literal.h"

// The evaluation of forecasts: ranks with ties, the baselines' predictions, the learning curve,
// what a break leaves, and the shards that merge into one run.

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

TNatural Product(std::initializer_list<uint64_t> factors) {
  TNatural product(1);
  for (const uint64_t factor : factors) product *= factor;
  return product;
}

constexpr uint64_t kTwo53 = uint64_t{1} << 53;
constexpr uint64_t kMax64 = ~uint64_t{0};

// Fractions of products compared exactly, as a/b against c/d by a*d against c*b: equal ones that
// the products of doubles split, and distinct ones that doubles cannot tell apart.
TEST(EvaluationExactFraction, ProductsOfCountsCompareAsTheFractionsTheyAre) {
  const struct {
    const char* Name;
    std::initializer_list<uint64_t> A, B, C, D;
    std::strong_ordering Expected;
  } cases[] = {
      {"3/10 * 3/9 = 1/10", {3, 3}, {10, 9}, {1}, {10}, std::strong_ordering::equal},
      {"2/7 * 7/20 = 1/10", {2, 7}, {7, 20}, {1}, {10}, std::strong_ordering::equal},
      {"3/10 * 1/3 = 1/10", {3, 1}, {10, 3}, {1}, {10}, std::strong_ordering::equal},
      {"(2^62+1)/2^62 < 2^62/(2^62-1), both 1 as doubles",
       {(uint64_t{1} << 62) + 1},
       {uint64_t{1} << 62},
       {uint64_t{1} << 62},
       {(uint64_t{1} << 62) - 1},
       std::strong_ordering::less},
      {"(2^64-1)^2 by its prime factors",
       {kMax64, kMax64},
       {1},
       {3, 5, 17, 257, 641, 65537, 6700417, 3, 5, 17, 257, 641, 65537, 6700417},
       {1},
       std::strong_ordering::equal},
      {"one more factor of 2^64-1",
       {kMax64, kMax64, kMax64},
       {kMax64},
       {kMax64, kMax64},
       {1},
       std::strong_ordering::equal},
      {"zero", {0, kMax64}, {1}, {1}, {kMax64}, std::strong_ordering::less},
  };
  for (const auto& c : cases) {
    TNatural left = Product(c.A);
    TNatural right = Product(c.C);
    for (const uint64_t factor : c.D) left *= factor;
    for (const uint64_t factor : c.B) right *= factor;
    EXPECT_EQ(left <=> right, c.Expected) << c.Name;
  }
  EXPECT_NE(0.3 * (3.0 / 9), 0.1) << "the case that the products of doubles split";
  EXPECT_EQ(1.0 + std::ldexp(1.0, -62), 1.0) << "the case that doubles cannot tell apart";
}

TEST(EvaluationExactFraction, TheWeightIsTheNearestDoubleTiesToEven) {
  const struct {
    const char* Name;
    TNatural Numerator, Denominator;
    double Expected;
  } cases[] = {
      {"1/10 from 9/90", Product({3, 3}), Product({10, 9}), 0.1},
      {"1/3", Product({1}), Product({3}), 1.0 / 3},
      {"2^53 + 2/3 rounds down", Product({2, 3 * (kTwo53 / 2) + 1}), Product({3}),
       static_cast<double>(kTwo53)},
      {"2^53 + 4/3 rounds up", Product({4, 3 * (kTwo53 / 4) + 1}), Product({3}),
       static_cast<double>(kTwo53 + 2)},
      {"2^53 + 1 is a tie, to even", Product({3, kTwo53 + 1}), Product({3}),
       static_cast<double>(kTwo53)},
      {"2^53 + 3 is a tie, to even", Product({kTwo53 + 3, kMax64}), Product({kMax64}),
       static_cast<double>(kTwo53 + 4)},
      {"1/(2^64-1)^3", Product({1}), Product({kMax64, kMax64, kMax64}), std::ldexp(1.0, -192)},
      {"0", Product({0}), Product({7}), 0.0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NearestQuotient(c.Numerator, c.Denominator), c.Expected) << c.Name;
}

// The probabilities of i and o after "xr" are both 1/10 exactly: o's 1/10 in the context "xr",
// i's 3/10 (the escape there) * 3/9 in the context "r". As the product of doubles i came out
// smaller and ranked fourth; of equal weights the smaller code comes first.
TEST(EvaluationBaseline, PpmRanksEqualProbabilitiesAsEqualTheSmallerCodeFirst) {
  std::vector<std::string> training = {"xro", "xre", "xre", "ri", "ri", "ri", "ru", "ru", "ry"};
  training.insert(training.end(), 4, "xra");
  const TForecast forecast = Trained("ppm:2", training)->Forecast("xr");
  EXPECT_EQ(Described(forecast), Described({{'a', 0.4},
                                            {'e', 0.2},
                                            {'i', 0.1},
                                            {'o', 0.1},
                                            {'u', 1.0 / 15},
                                            {'r', 13.0 / 220},
                                            {'y', 1.0 / 30},
                                            {'x', 7.0 / 220}}));
  EXPECT_EQ(forecast[2].Weight, 0.1);
  EXPECT_EQ(forecast[3].Weight, 0.1);
  EXPECT_EQ(forecast[5].Weight, 13.0 / 220) << "1/10 * 13/22, the nearest double";

  TEvaluationSettings settings;
  settings.Training = training;
  settings.TestSets = {{"test", {"xri"}}};
  settings.Split = {.Half = false, .Symbols = 2};
  settings.Baselines = {"ppm:2"};
  std::vector<std::string> details;
  TEvaluationHooks hooks;
  hooks.Details = [&](const std::string& line) { details.push_back(line); };
  const TEvaluationReport report = Evaluate(settings, hooks);
  const TModelScore& ppm = report.StepScores.at(0).Models.at(1);
  EXPECT_DOUBLE_EQ(ppm.ReciprocalRanks, 1.0 / 3);
  EXPECT_EQ(ppm.Tied, 0);
  ASSERT_FALSE(details.empty());
  const QJsonObject model = QJsonDocument::fromJson(QByteArray::fromStdString(details[0]))
                                .object()["models"]
                                .toArray()[1]
                                .toObject();
  EXPECT_EQ(model["rank"].toInt(), 3);
  EXPECT_EQ(model["tied"].toInt(), 1) << "a strict order: the rank is the symbol's own";
}

TEST(EvaluationBaseline, OnlyTheDocumentedNamesMakeABaseline) {
  for (const char* name : {"frequent", "ppm:0", "ppm:3", "ppm:16"})
    EXPECT_NE(MakeBaseline(name), nullptr) << name;
  for (const char* name : {"", "Frequent", "ppm", "ppm:", "ppm:-1", "ppm:17", "ppm:2x", "ppm:+2"})
    EXPECT_EQ(MakeBaseline(name), nullptr) << name;
  EXPECT_THROW(CheckBaselineNames({"ppm:2", "frequent", "ppm:2"}), std::invalid_argument);
  // A model is named once, whatever the spelling of its order.
  for (const std::vector<std::string>& names : {std::vector<std::string>{"ppm:3", "ppm:03"},
                                                {"ppm:003", "frequent", "ppm:3"},
                                                {"ppm:0", "ppm:00"}})
    EXPECT_THROW(CheckBaselineNames(names), std::invalid_argument) << names.back();
  EXPECT_NO_THROW(CheckBaselineNames({"ppm:1", "ppm:10"}));
}

TEvaluationSettings Settings(std::vector<std::string> training, std::vector<std::string> test) {
  TEvaluationSettings settings;
  settings.Training = std::move(training);
  settings.TestSets = {{"test", std::move(test)}};
  return settings;
}

// The report without its costs, which differ from run to run.
TEvaluationReport WithoutCosts(TEvaluationReport report) {
  for (TStepScore& step : report.StepScores) step.Cost = {};
  return report;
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
    for (const std::string& typed : training) {
      const TGradedPhrase phrase = SplitGrade(typed);
      twin.AddClause(phrase.Text, phrase.Grade, false);
    }
    std::vector<std::string> expected;
    for (size_t phrase = 0; phrase < test.size(); ++phrase)
      for (size_t position = test[phrase].size() / 2; position < test[phrase].size(); ++position) {
        const auto expectation =
            twin.CalcExpectations(test[phrase].substr(0, position), settings.Forecast);
        expectation->SortByWeight();
        TForecast forecast;
        for (int32_t i = 0; i < expectation->ItemCount(); ++i)
          forecast.push_back(
              {expectation->GetItem(i)->FLetter->Code(), expectation->GetItem(i)->FWeight});
        expected.push_back(PositionDetailJson(
            1, "test", static_cast<int64_t>(phrase), test[phrase], position,
            {{"sentoria", RankSharingTies(forecast, test[phrase][position]), forecast}}));
      }
    for (const std::string& text : test) {
      const size_t point = text.size() / 2;
      TContinuation continuation(twin, text.substr(0, point),
                                 {.MaxLength = static_cast<int32_t>(text.size() - point),
                                  .StopOnPoint = false,
                                  .StopOnRepeat = false},
                                 settings.Forecast);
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
      {[] {
         TEvaluationSettings s = Settings({"ab"}, {"ab"});
         s.TestSets.push_back({"test", {"cd"}});
         return s;
       }(),
       "the test set name 'test' is given twice"},
      {[] {
         TEvaluationSettings s = Settings({"ab"}, {"ab"});
         s.TestSets.push_back({"held", {}});
         return s;
       }(),
       "the test set 'held' holds no phrase"},
      {[] {
         TEvaluationSettings s = Settings({"ab", "cd", "ef"}, {"ab"});
         s.Sizes = {2, 1};
         return s;
       }(),
       "a learning curve's sizes rise: 1 comes after 2"},
      {[] {
         TEvaluationSettings s = Settings({"ab", "cd"}, {"ab"});
         s.Sizes = {1, 3};
         return s;
       }(),
       "a learning curve at 3 training phrases needs as many; there are 2"},
      {[] {
         TEvaluationSettings s = Settings({"ab", "cd"}, {"ab"});
         s.Sizes = {1, 2};
         s.Steps = 2;
         return s;
       }(),
       "a learning curve is given by its steps or by its sizes, not by both"},
      {[] {
         TEvaluationSettings s = Settings({"ab"}, {"ab"});
         s.Sample = 0;
         return s;
       }(),
       "a sample needs at least 1 position, not 0"},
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
  TEvaluationReport report = Evaluate(settings);
  ASSERT_EQ(report.StepScores.size(), 1u);
  EXPECT_GT(report.StepScores[0].Cost.PeakMemory, 0u);
  report.StepScores[0].Cost = {.BuildSeconds = 0.25, .Seconds = 1.5, .PeakMemory = 4096};
  const std::vector<std::string> json = EvaluationJsonLines(report);
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0],
            R"({"step": 1, "steps": 1, "training": 1, "test_set": "test", "test": 3, )"
            R"("split": 3, "top": 5, "positions": 3, "continuations": 3, )"
            R"("continued_symbols": 3, "complete": true, "sampled": false, "of_positions": 3, )"
            R"("of_continuations": 3, "build_seconds": 0.25, "seconds": 1.5, )"
            R"("peak_memory": 4096, "models": [{"model": "sentoria", "top1": 0.3333333333333333, )"
            R"("topk": 0.6666666666666666, "mrr": 0.4444444444444444, "empty": 0, )"
            R"("tied": 0.3333333333333333, "recalled": 1, "recall": 0.3333333333333333, )"
            R"("agreement": 0.3333333333333333}, {"model": "frequent", "top1": 0, )"
            R"("topk": 0.6666666666666666, "mrr": 0.25, "empty": 0, "tied": 0, )"
            R"("recalled": 0, "recall": 0, "agreement": 0}]})");
  EXPECT_EQ(EvaluationCsvRows(report),
            (std::vector<std::string>{
                "step,steps,training,test_set,test,split,top,positions,continuations,"
                "continued_symbols,complete,sampled,of_positions,of_continuations,build_seconds,"
                "seconds,peak_memory,model,top1,topk,mrr,empty,tied,recalled,recall,agreement",
                "1,1,1,test,3,3,5,3,3,3,1,0,3,3,0.25,1.5,4096,sentoria,0.3333333333333333,"
                "0.6666666666666666,0.4444444444444444,0,0.3333333333333333,1,0.3333333333333333,"
                "0.3333333333333333",
                "1,1,1,test,3,3,5,3,3,3,1,0,3,3,0.25,1.5,4096,frequent,0,0.6666666666666666,0.25,0,"
                "0,0,0,0"}));
  const std::vector<std::string> table = EvaluationTableLines(report);
  ASSERT_GE(table.size(), 7u);
  EXPECT_EQ(table[5].substr(0, 16), std::string(8, ' ') + "sentoria");
  for (const char* figure : {"33.3", "66.7", "0.444", "1/3"})
    EXPECT_NE(table[5].find(figure), std::string::npos) << figure << " in " << table[5];
}

// Printed as it goes, each form gives the lines of the whole report, each step's part as the step
// ends (before the next one trains), the broken-off step's too.
TEST(EvaluationOutput, EachStepIsPrintedAsItEndsInTheLinesOfTheWholeReport) {
  TEvaluationSettings settings =
      Settings({"sazbt", "wbqae+", "sXzYt", "wdqce+"}, {"wYqXe", "sazbt"});
  settings.Steps = 2;
  settings.Baselines = {"ppm:2"};
  const struct {
    TEvaluationPrinter::TForm Form;
    std::vector<std::string> (*Whole)(const TEvaluationReport&);
  } forms[] = {{TEvaluationPrinter::TForm::Table, EvaluationTableLines},
               {TEvaluationPrinter::TForm::Json, EvaluationJsonLines},
               {TEvaluationPrinter::TForm::Csv, EvaluationCsvRows}};
  for (const bool broken : {false, true}) {
    for (const auto& form : forms) {
      SCOPED_TRACE(std::to_string(static_cast<int>(form.Form)) + (broken ? ", broken" : ""));
      std::vector<std::string> printed;
      TEvaluationPrinter printer(form.Form,
                                 [&](const std::string& line) { printed.push_back(line); });
      TBreakRequest request;
      std::vector<size_t> printedAtStepStart;
      TEvaluationHooks hooks;
      hooks.Break = &request;
      hooks.Progress = [&](const TEvaluationProgress& progress) {
        if (progress.Done == 1 && !progress.Continuations)
          printedAtStepStart.push_back(printed.size());
        if (broken && progress.Step == 2 && progress.Done == 3) request.Raise();
      };
      hooks.StepEnded = [&](const TEvaluationMeasures& measures) {
        printer.StepEnded(ScoreEvaluation(measures));
      };
      const TEvaluationReport report = Evaluate(settings, hooks);
      printer.Ended(report);
      ASSERT_EQ(report.Interrupted, broken);
      EXPECT_EQ(printed, form.Whole(report));
      // Step 1 was printed whole, and nothing more, before step 2 measured anything.
      ASSERT_EQ(printedAtStepStart.size(), 2u);
      TEvaluationReport firstStep = report;
      firstStep.StepScores.resize(1);
      const size_t notes = form.Form == TEvaluationPrinter::TForm::Table ? 3 : 0;
      EXPECT_EQ(printedAtStepStart[1], form.Whole(firstStep).size() - notes);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Shards

TEST(EvaluationShards, PhrasesAreDealtCostliestFirstToTheSliceWithTheLeastWorkSoFar) {
  const struct {
    std::vector<int64_t> Costs;
    int32_t Steps;
    int32_t Slices;
    std::vector<std::vector<int32_t>> Dealt;
  } cases[] = {
      // 10 to 0, 8 to 1, 4 to 1 (8 < 10); the next step goes on from 10 and 12: 10 to 0 (20 and
      // 12), 8 to 1 (20 and 20), 4 to 0 (of equal work the first).
      {{10, 0, 8, 4}, 2, 2, {{0, -1, 1, 1}, {0, -1, 1, 0}}},
      // Equal costs in the order of the phrases; more slices than phrases: the second step's
      // phrases go to the slices without work.
      {{6, 6}, 2, 3, {{0, 1}, {2, 0}}},
      {{6, 6}, 1, 1000000, {{0, 1}}},
      {{0, 0}, 2, 2, {{-1, -1}, {-1, -1}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DealTestPhrases(c.Costs, c.Steps, c.Slices), c.Dealt) << c.Costs.size();
}

// A random database of rules and facts, and test phrases with symbols it does not hold.
TEvaluationSettings RandomSettings(unsigned seed) {
  static const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac", "xb"};
  std::mt19937 random(seed);
  TEvaluationSettings settings;
  for (int phrase = 0; phrase < 12; ++phrase)
    settings.Training.push_back(WordPhrase(random, words, 12) + (phrase % 3 == 2 ? "+" : ""));
  std::vector<std::string>& test = settings.TestSets.emplace_back(TTestSet{"test", {}}).Phrases;
  for (int phrase = 0; phrase < 5; ++phrase)
    test.push_back(WordPhrase(random, words, 6 + phrase % 3 * 4) + (phrase == 1 ? " z" : ""));
  test.push_back("a");  // forecast from the empty prefix alone
  settings.Steps = 2;
  settings.Top = 3;
  settings.Baselines = {"frequent", "ppm:2"};
  return settings;
}

// Every output of the report but its costs: the table, the JSON lines and the CSV rows.
std::vector<std::string> Outputs(const TEvaluationReport& report) {
  const TEvaluationReport costless = WithoutCosts(report);
  std::vector<std::string> lines = EvaluationTableLines(costless);
  for (const std::vector<std::string>& more :
       {EvaluationJsonLines(costless), EvaluationCsvRows(costless)})
    lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

std::vector<TShardText> ShardTexts(const TEvaluationSettings& settings, int32_t count) {
  std::vector<TShardText> shards;
  // In another order than their numbers.
  for (int32_t k = count; k >= 1; --k)
    shards.push_back({"shard" + std::to_string(k),
                      ShardJson(settings, {k, count}, MeasureEvaluation(settings, {k, count}))});
  return shards;
}

// A curve at the sizes 4 and 12, a second test set, and a sample with every continuation.
TEvaluationSettings StudySettings(unsigned seed) {
  TEvaluationSettings settings = RandomSettings(seed);
  settings.Steps = 1;
  settings.Sizes = {4, 12};
  settings.TestSets.push_back({"held", {"ab ca b", "cab ac ab", "xb ba"}});
  settings.Sample = 9;
  settings.Seed = seed;
  settings.Continuations = TContinuationChoice::All;
  return settings;
}

// However many the shards, and in either summation order (the grouped one at any size), the
// merge gives the bits of one run, in every output but the costs; more shards than test phrases
// leave some without work in a step, or in every step. So too for a curve at given sizes on two
// test sets with a sample, which every shard draws alike. The merge's costs add up the shards'
// seconds and take the largest peak.
TEST(EvaluationShards, MergedShardsGiveWhatOneRunGivesBitForBit) {
  const struct {
    const char* Name;
    TEvaluationSettings Settings;
  } cases[] = {
      {"exact",
       [] {
         TEvaluationSettings settings = RandomSettings(5);
         settings.Forecast = {.Summation = TSummation::Exact, .GroupedFrom = 0};
         return settings;
       }()},
      {"grouped",
       [] {
         TEvaluationSettings settings = RandomSettings(6);
         settings.Forecast = {.Summation = TSummation::Grouped, .GroupedFrom = 0};
         return settings;
       }()},
      {"sizes, two test sets, a sample", StudySettings(7)},
  };
  for (const auto& c : cases) {
    const TEvaluationSettings& settings = c.Settings;
    const TEvaluationReport whole = Evaluate(settings);
    ASSERT_EQ(whole.StepScores.size(), 2u * settings.TestSets.size()) << c.Name;
    ASSERT_GT(whole.StepScores[settings.TestSets.size()].Models[0].Top1, 0)
        << c.Name << ": the forecast finds something";
    for (const int32_t count : {1, 2, 3, 13}) {
      SCOPED_TRACE(testing::Message() << count << " shards, " << c.Name);
      const std::vector<TShardText> shards = ShardTexts(settings, count);
      if (count == 13 && settings.TestSets.size() == 1) {
        const std::string& last = shards.front().Json;
        const std::string none = R"("positions": [], "continuations": [])";
        EXPECT_NE(last.find(none, last.find(none) + 1), std::string::npos)
            << "13 shards of 12 pieces of work (6 phrases in 2 steps): the last has none: " << last;
      }
      const TEvaluationMeasures measures = MergeShards(shards);
      const TEvaluationReport merged = ScoreEvaluation(measures);
      EXPECT_EQ(Outputs(merged), Outputs(whole));
      for (size_t step = 0; step < merged.StepScores.size(); ++step)
        for (size_t model = 0; model < merged.StepScores[step].Models.size(); ++model)
          EXPECT_EQ(std::bit_cast<uint64_t>(merged.StepScores[step].Models[model].ReciprocalRanks),
                    std::bit_cast<uint64_t>(whole.StepScores[step].Models[model].ReciprocalRanks));
      double seconds = 0.0;
      uint64_t peak = 0;
      for (const TShardText& shard : shards) {
        const QJsonObject step = QJsonDocument::fromJson(QByteArray::fromStdString(shard.Json))
                                     .object()["measures"]
                                     .toArray()[0]
                                     .toObject();
        seconds += step["seconds"].toDouble();
        peak = std::max(peak, static_cast<uint64_t>(step["peak_memory"].toInteger()));
      }
      EXPECT_DOUBLE_EQ(measures.StepMeasures[0].Cost.Seconds, seconds);
      EXPECT_EQ(measures.StepMeasures[0].Cost.PeakMemory, peak);
    }
  }
}

// The reciprocal ranks are added in the order of the positions whatever order the measures stand
// in: 1/3 + 1/7 + 1/9 + 1/3 in another order gives other bits.
TEST(EvaluationShards, TheReciprocalRanksAddUpInTheOrderOfThePositions) {
  TStepMeasures step;
  const int32_t ranks[] = {3, 7, 9, 3};
  for (const int64_t position : {3, 1, 0, 2})
    step.Positions.push_back({.Phrase = position < 2 ? 0 : 1,
                              .Position = position,
                              .Models = {{.Rank = ranks[position]}}});
  const double inOrder = 1.0 / 3 + 1.0 / 7 + 1.0 / 9 + 1.0 / 3;
  ASSERT_NE(inOrder, 1.0 / 3 + 1.0 / 7 + 1.0 / 3 + 1.0 / 9) << "a case where the order shows";
  EXPECT_EQ(ScoreStep(step, {"sentoria"}, 5).Models[0].ReciprocalRanks, inOrder);
}

// ---------------------------------------------------------------------------------------------
// Sizes, test sets and samples

// Each step of a curve at given sizes measures what an evaluation on the first phrases alone
// measures; so does each test set what an evaluation on it alone measures.
TEST(Evaluation, SizesAndTestSetsMeasureWhatSeparateRunsMeasure) {
  const std::vector<std::string> training = {"sazbt", "sczdt", "wbqae+", "sXzYt", "wdqce+"};
  TEvaluationSettings curve = Settings(training, {"wYqXe", "sazbt"});
  curve.TestSets.push_back({"other", {"wdqce", "sczd"}});
  curve.Sizes = {1, 3, 5};
  curve.Baselines = {"ppm:2", "frequent"};
  std::vector<std::string> details;
  TEvaluationHooks hooks;
  hooks.Details = [&](const std::string& line) { details.push_back(line); };
  const TEvaluationReport report = Evaluate(curve, hooks);
  ASSERT_EQ(report.StepScores.size(), 3u * 2u);
  for (size_t i = 0; i < report.StepScores.size(); ++i) {
    const TStepScore& step = report.StepScores[i];
    SCOPED_TRACE(testing::Message() << "step " << step.Step << ", test set " << step.TestSet);
    EXPECT_EQ(step.Step, static_cast<int32_t>(i / 2 + 1));
    EXPECT_EQ(step.TestSet, static_cast<int32_t>(i % 2));
    const auto size = static_cast<ptrdiff_t>(curve.Sizes[i / 2]);
    TEvaluationSettings alone =
        Settings({training.begin(), training.begin() + size}, curve.TestSets[i % 2].Phrases);
    alone.Baselines = curve.Baselines;
    ExpectSameCounts(step, Evaluate(alone).StepScores.at(0));
  }
  EXPECT_GT(ProgramScore(report, 4).Top1, 0) << "the rules of the last step forecast";
  const QJsonObject last =
      QJsonDocument::fromJson(QByteArray::fromStdString(details.back())).object();
  EXPECT_EQ(last["test_set"].toString(), "other");
  const std::vector<std::string> json = EvaluationJsonLines(report);
  EXPECT_NE(json[1].find(R"("training": 1, "test_set": "other", "test": 2, )"), std::string::npos)
      << json[1];
  const std::vector<std::string> table = EvaluationTableLines(report);
  EXPECT_EQ(table[0], Cp1251("Оценка прогноза: наборов проверочных фраз 2 (test: 2, other: 2), "
                             "разбиение: половина фразы"));
  EXPECT_EQ(table[1].substr(0, table[1].find(':')), Cp1251("Шаг 1 из 3, набор test"));
}

TEST(EvaluationPlan, ASampleIsAnyChoiceAsLikelyAndTheSameForTheSameSeed) {
  const std::vector<int64_t> sample = SampleOf(1000, 30, 7);
  ASSERT_EQ(sample.size(), 30u);
  EXPECT_TRUE(std::is_sorted(sample.begin(), sample.end()));
  EXPECT_EQ(std::adjacent_find(sample.begin(), sample.end()), sample.end()) << "no number twice";
  EXPECT_GE(sample.front(), 0);
  EXPECT_LT(sample.back(), 1000);
  EXPECT_EQ(SampleOf(1000, 30, 7), sample);
  EXPECT_NE(SampleOf(1000, 30, 8), sample);
  EXPECT_EQ(SampleOf(4, 9, 1), (std::vector<int64_t>{0, 1, 2, 3})) << "more than there are: all";
  // 3 of 10, 3000 times: each number about 900 times (the standard deviation is about 25).
  std::vector<int> drawn(10, 0);
  for (uint64_t seed = 0; seed < 3000; ++seed)
    for (const int64_t number : SampleOf(10, 3, seed)) ++drawn[static_cast<size_t>(number)];
  for (size_t number = 0; number < drawn.size(); ++number)
    EXPECT_NEAR(drawn[number], 900, 120) << number;
}

// A sample draws the positions of each test set from its split on, the same in every step; the
// continuations are those of the phrases it falls in, all, or none.
TEST(EvaluationPlan, ASampleFallsInThePhrasesFromTheirSplitAndChoosesTheContinuations) {
  TPlanSettings settings;
  settings.Sizes = {3, 6};
  settings.TestSets = {{"a", {8, 2, 9, 1}}, {"b", {40}}};
  settings.Sample = 5;
  settings.Seed = 11;
  const TEvaluationPlan plan = PlanEvaluation(settings);
  ASSERT_EQ(plan.TestSets.size(), 2u);
  EXPECT_EQ(plan.TestSets[0],
            (TTestSetInfo{
                .Name = "a", .Phrases = 4, .AllPositions = 4 + 1 + 5 + 1, .AllContinuations = 4}));
  EXPECT_EQ(plan.TestSets[1].AllPositions, 20);
  std::vector<int64_t> sampled(2, 0);
  const std::vector<int64_t> lengths[] = {{8, 2, 9, 1}, {40}};
  for (const TPhraseWork& work : plan.Work) {
    const int64_t length = lengths[work.TestSet][static_cast<size_t>(work.Phrase)];
    for (const int64_t position : work.Positions) {
      EXPECT_GE(position, length / 2);
      EXPECT_LT(position, length);
    }
    EXPECT_EQ(work.Continuation, !work.Positions.empty());
    EXPECT_EQ(work.ContinuedSymbols, length - length / 2);
    sampled[static_cast<size_t>(work.TestSet)] += std::ssize(work.Positions);
  }
  EXPECT_EQ(sampled, (std::vector<int64_t>{5, 5}));
  settings.Continuations = TContinuationChoice::All;
  const TEvaluationPlan all = PlanEvaluation(settings);
  EXPECT_EQ(std::count_if(all.Work.begin(), all.Work.end(),
                          [](const TPhraseWork& work) { return work.Continuation; }),
            4 + 1);
  for (size_t piece = 0, same = 0; piece < all.Work.size(); ++piece) {
    if (!all.Work[piece].Positions.empty()) {
      EXPECT_EQ(all.Work[piece].Positions, plan.Work[same++].Positions) << "the same sample";
    }
  }
  settings.Continuations = TContinuationChoice::None;
  for (const TPhraseWork& work : PlanEvaluation(settings).Work) EXPECT_FALSE(work.Continuation);
  settings.Sample.reset();
  settings.Continuations = TContinuationChoice::Sample;
  const TEvaluationPlan whole = PlanEvaluation(settings);
  EXPECT_FALSE(whole.Sampled);
  EXPECT_EQ(whole.Work.size(), 4u + 1u) << "every phrase longer than its split";
  EXPECT_EQ(whole.Work[0].Positions, (std::vector<int64_t>{4, 5, 6, 7}));
}

// The sample is the same on 1 and 7 threads, and its figures are those of the whole run on the
// positions and continuations it holds.
TEST(Evaluation, ASampleIsTheSameOnAnyThreadsAndScoresAsTheWholeRunOnItsPositions) {
  TEvaluationSettings settings = RandomSettings(9);
  settings.Steps = 1;
  settings.Sample = 7;
  settings.Seed = 3;
  settings.Forecast.Threads = 1;
  const TEvaluationMeasures one = MeasureEvaluation(settings, {});
  settings.Forecast.Threads = 7;
  const TEvaluationMeasures seven = MeasureEvaluation(settings, {});
  ASSERT_EQ(one.StepMeasures.size(), 1u);
  const TStepMeasures& sample = one.StepMeasures[0];
  ASSERT_EQ(sample.Positions.size(), 7u);
  EXPECT_TRUE(one.Sampled);
  const auto places = [](const TStepMeasures& step) {
    std::vector<std::pair<int64_t, int64_t>> at;
    for (const TMeasuredPosition& position : step.Positions)
      at.emplace_back(position.Phrase, position.Position);
    return at;
  };
  EXPECT_EQ(places(seven.StepMeasures[0]), places(sample));
  EXPECT_EQ(Outputs(ScoreEvaluation(seven)), Outputs(ScoreEvaluation(one)));

  settings.Sample.reset();
  TStepMeasures full = MeasureEvaluation(settings, {}).StepMeasures.at(0);
  const std::vector<std::pair<int64_t, int64_t>> chosen = places(sample);
  std::erase_if(full.Positions, [&](const TMeasuredPosition& position) {
    return std::find(chosen.begin(), chosen.end(), std::pair(position.Phrase, position.Position)) ==
           chosen.end();
  });
  std::erase_if(full.Continuations, [&](const TMeasuredContinuation& continuation) {
    return std::none_of(chosen.begin(), chosen.end(),
                        [&](const auto& place) { return place.first == continuation.Phrase; });
  });
  EXPECT_EQ(full.Continuations.size(), sample.Continuations.size());
  const TStepScore expected = ScoreStep(full, one.Models, settings.Top);
  const TStepScore actual = ScoreStep(sample, one.Models, settings.Top);
  ExpectSameCounts(actual, expected);
  EXPECT_EQ(EvaluationTableLines(ScoreEvaluation(one))[1],
            Cp1251("Шаг 1 из 1: обучающих фраз 12, позиций 7 (выборка из ") +
                std::to_string(one.TestSets[0].AllPositions) + Cp1251("), продолжений ") +
                std::to_string(sample.Continuations.size()) + Cp1251(" (из 6)"));
}

TEST(EvaluationClock, TheTimeLeftGoesOnAtThePacesSoFarAndGrowsWithThePhrases) {
  TPlanFigures figures;
  figures.Sizes = {10, 20, 40};
  figures.StepPositions = {4, 0, 4};
  figures.StepContinuedSymbols = {8, 0, 8};
  TTimeLeft clock(figures);
  EXPECT_FALSE(clock.SecondsLeft(0));
  clock.Built(0, 1.0);
  clock.Measured(0, 0, 0.5);
  clock.Measured(0, 0, 1.5);
  // Step 1: 2 positions at 1 s, 8 symbols at 1 s as well (no continuation's pace yet); step 3
  // (step 2 has no work): 4 times the phrases, built in 1 s * 4^2, its 12 forecasts at 4^3 s.
  EXPECT_DOUBLE_EQ(*clock.SecondsLeft(0), 2 + 8 + 16 + 12 * 64);
  clock.Measured(0, 8, 4.0);
  EXPECT_DOUBLE_EQ(*clock.SecondsLeft(0), 2 + 16 + (4 + 8 * 0.5) * 64);
  clock.Ended(0);
  clock.Built(2, 2.0);
  clock.Measured(2, 0, 8.0);
  // The continuation's pace is half the position's, as in step 1.
  EXPECT_DOUBLE_EQ(*clock.SecondsLeft(2), 3 * 8.0 + 8 * 4.0);
}

// The exponent of the later steps' pace comes from the last two steps measured whole.
TEST(EvaluationClock, TheLaterStepsGrowAsTheLastTwoStepsDid) {
  TPlanFigures figures;
  figures.Sizes = {10, 20, 40};
  figures.StepPositions = {1, 1, 1};
  figures.StepContinuedSymbols = {0, 0, 0};
  TTimeLeft clock(figures);
  clock.Measured(0, 0, 1.0);
  clock.Ended(0);
  clock.Measured(1, 0, 4.0);  // twice the phrases, 4 times the pace: the square
  clock.Ended(1);
  clock.Measured(2, 0, 16.0);
  EXPECT_DOUBLE_EQ(*clock.SecondsLeft(1), 16.0) << "step 3 at 4 s * 2^2";
}

TEST(Evaluation, AnEstimateTimesAFewForecastsOfEachStepWithWork) {
  TEvaluationSettings settings = StudySettings(4);
  settings.Continuations = TContinuationChoice::Sample;
  std::vector<TEvaluationProgress> progress;
  TEvaluationHooks hooks;
  hooks.Progress = [&](const TEvaluationProgress& step) { progress.push_back(step); };
  const TEvaluationEstimate estimate = EstimateEvaluation(settings, {2, 3}, hooks);
  const TEvaluationMeasures measured = MeasureEvaluation(settings, {2, 3});
  ASSERT_EQ(estimate.Steps.size(), 2u);
  int64_t positions = 0;
  for (const TStepMeasures& step : measured.StepMeasures)
    positions += static_cast<int64_t>(step.Positions.size());
  EXPECT_EQ(estimate.Plan.Positions, positions) << "the plan of the slice, which the run measures";
  for (const TStepEstimate& step : estimate.Steps) {
    EXPECT_EQ(step.TrainingPhrases, settings.Sizes[static_cast<size_t>(step.Step - 1)]);
    EXPECT_GE(step.TimedPositions, 1);
    EXPECT_LE(step.TimedPositions, kEstimateForecasts);
    EXPECT_GE(step.TimedSymbols, 1);
    EXPECT_LE(step.TimedSymbols, kEstimateForecasts);
    EXPECT_GT(step.Seconds(), 0.0);
  }
  EXPECT_GT(estimate.Steps[1].BuildSeconds, estimate.Steps[0].BuildSeconds)
      << "the build grows on to the later step";
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(progress.back().Estimating);
  EXPECT_EQ(progress.back().Done, progress.back().Total);
  EXPECT_NE(EvaluationEstimateJson(estimate).find(R"("shard": 2, "shards": 3, )"),
            std::string::npos);
}

}  // namespace
