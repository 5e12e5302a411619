#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/Continuation.h"
#include "core/spread/ActivitySpreading.h"
#include "tests/support/DatabaseState.h"
#include "tests/support/SpreadKernels.h"

namespace {

struct TTraining {
  const char* Text;
  int32_t Grade;
};

void Train(TTask& task, const std::vector<TTraining>& training) {
  for (const TTraining& phrase : training) task.AddClause(phrase.Text, phrase.Grade, false);
}

// Facts and rules of a few short words: enough phrases that the forecast's rules run on several
// threads.
void TrainWords(TTask& task) {
  const char* words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac"};
  std::mt19937 random(5);
  for (int phrase = 0; phrase < 20; ++phrase) {
    std::string text;
    while (text.size() < 16) text += std::string(text.empty() ? "" : " ") + words[random() % 7];
    task.AddClause(text, phrase % 4 == 3 ? 1 : 0, false);
  }
}

// What the forecasts leave beside the records: every phrase's activity and phrase-pair relation,
// and the memory in use.
void ExpectSameActivities(TTask& task, TTask& twin) {
  ASSERT_EQ(task.ClauseCount(), twin.ClauseCount());
  for (int32_t c = 0; c < twin.ClauseCount(); ++c) {
    EXPECT_EQ(task.GetClause(c)->Activity(), twin.GetClause(c)->Activity()) << c;
    for (int32_t d = 0; d <= c; ++d) {
      const TClauseRelation& relation = task.GetClause(c)->Relation(d);
      const TClauseRelation& other = twin.GetClause(c)->Relation(d);
      EXPECT_EQ(relation.Activity, other.Activity) << c << " " << d;
      EXPECT_EQ(relation.Active, other.Active) << c << " " << d;
      EXPECT_EQ(relation.NextActive, other.NextActive) << c << " " << d;
    }
  }
  EXPECT_EQ(task.MemoryInUse(), twin.MemoryInUse());
}

// Counts the spreadings of a database's forecasts as they start; they spread on Kernel.
struct TSpreadingCount {
  explicit TSpreadingCount(const spread_wave::TNamedKernel& kernel)
      : Hooks{.AtWave =
                  [this](unsigned member, unsigned, int32_t wave, TWavePoint point) {
                    if (member == 0 && wave == 0 && point == TWavePoint::Start) ++Spreadings;
                  },
              .Kernel = kernel.Name} {}
  std::atomic<int> Spreadings{0};
  TSpreadHooks Hooks;
};

struct TContinuationCase {
  const char* Name;
  std::vector<TTraining> Training;
  const char* Text;
  TContinuationLimits Limits;
  std::string Answer;
  TContinuationStop Stop;
};

class ContinuationCaseTest : public testing::TestWithParam<TContinuationCase> {};

TEST_P(ContinuationCaseTest, StopsWhereItsRuleSays) {
  const TContinuationCase& c = GetParam();
  TTask task;
  Train(task, c.Training);
  TContinuation continuation(task, c.Text, c.Limits, {});
  continuation.Run();
  EXPECT_EQ(continuation.Text(), c.Answer);
  ASSERT_TRUE(continuation.Stop());
  EXPECT_EQ(*continuation.Stop(), c.Stop);
  std::string appended;
  for (const TContinuationStep& step : continuation.Steps()) appended += step.Symbol;
  EXPECT_EQ(c.Text + appended, c.Answer);
}

const std::vector<TTraining> kRule = {{"abcdef", 1}};
constexpr TContinuationLimits kDefaults;
constexpr TContinuationLimits kTwoSymbols{.MaxLength = 2};
constexpr TContinuationLimits kOneSymbol{.MaxLength = 1};
constexpr TContinuationLimits kNoStops{.StopOnPoint = false, .StopOnRepeat = false};

INSTANTIATE_TEST_SUITE_P(
    Cases, ContinuationCaseTest,
    testing::Values(
        TContinuationCase{"RuleToItsEnd", kRule, "abc", kDefaults, "abcdef",
                          TContinuationStop::Empty},
        TContinuationCase{"MaxLength", kRule, "abc", kTwoSymbols, "abcde",
                          TContinuationStop::Length},
        TContinuationCase{"EmptyText", kRule, "", kDefaults, "abcdef", TContinuationStop::Empty},
        TContinuationCase{"EmptyDatabase", {}, "abc", kDefaults, "abc", TContinuationStop::Empty},
        TContinuationCase{"Point", {{"ab.cd", 1}}, "a", kDefaults, "ab.", TContinuationStop::Point},
        TContinuationCase{
            "PointNotAStop", {{"ab.cd", 1}}, "a", kNoStops, "ab.cd", TContinuationStop::Empty},
        // The length is looked at first.
        TContinuationCase{"LengthBeforePoint",
                          {{"ab.cd", 1}},
                          "ab",
                          kOneSymbol,
                          "ab.",
                          TContinuationStop::Length},
        // Only appended symbols count: the question's own b does not.
        TContinuationCase{
            "Repeat", {{"abbbbc", 1}}, "ab", kDefaults, "abbbb", TContinuationStop::Repeat},
        TContinuationCase{
            "RepeatNotAStop", {{"abbbbc", 1}}, "ab", kNoStops, "abbbbc", TContinuationStop::Empty},
        // A start-of-text symbol inside the rule comes next after "ab".
        TContinuationCase{"StartSymbolLeads",
                          {{"ab\x01"
                            "cd",
                            1}},
                          "a",
                          kDefaults,
                          "ab",
                          TContinuationStop::Start},
        // The text is taken as it is: its "+" is a symbol of it.
        TContinuationCase{"GradeMarkIsText",
                          {{"ab+cd", 1}},
                          "ab+",
                          kDefaults,
                          "ab+cd",
                          TContinuationStop::Empty}),
    [](const testing::TestParamInfo<TContinuationCase>& info) {
      return std::string(info.param.Name);
    });

// Phrases of words with rules among them (two graded "-"), on which a continuation's look ahead
// often guesses wrong, so that its steps come back to links of the last rule that were kept many
// steps before.
const std::vector<TTraining> kWordsAndRules = {{"mir net net mir dom", 0},
                                               {"net ez dom abc ba net", 0},
                                               {"mir cc", 0},
                                               {"da net ez cc dom ez", 0},
                                               {"mir ba", 1},
                                               {"ab ca", 0},
                                               {"ab net cab net dom ca", 0},
                                               {"net ab ez ba", 0},
                                               {"da mir ba cc", 0},
                                               {"mir b ab", 1},
                                               {"dom ba", 0},
                                               {"da ba ab ez", -1},
                                               {"ab net da", 0},
                                               {"da ba dom ez ca", 0},
                                               {"cab ba b cab", 1},
                                               {"da ba", 0},
                                               {"ab ab", 0},
                                               {"abc ez mir ca net", 0},
                                               {"da ez da", 0},
                                               {"ca ab b dom b", 1},
                                               {"ca abc", 0},
                                               {"ez dom ba ab abc ca", 0},
                                               {"dom cab", 0},
                                               {"ba ba ba ca dom", 0},
                                               {"dom cab", 1},
                                               {"dom net abc dom", 0},
                                               {"abc da abc ez abc b", 0},
                                               {"ca cc ca abc cc ez", 0},
                                               {"ez da net", 0},
                                               {"ab ba ba ab mir", 1},
                                               {"ca cc cc da", 0},
                                               {"net b mir abc cc ba", 0},
                                               {"mir ez dom dom ba", 0},
                                               {"cc ab ba", 0},
                                               {"ca ab ab abc b", 1}};

TEST(ContinuationTest, EachStepIsTheBestSymbolOfAWholeForecast) {
  const struct {
    const char* Text;
    bool Words;  // trained by TrainWords, else on kWordsAndRules
    TContinuationLimits Limits;
  } cases[] = {
      {"ca", true, kNoStops}, {"mir net ", false, kDefaults}, {"dom abc ba ", false, kDefaults}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TTask task;
    TTask twin;
    for (TTask* database : {&task, &twin})
      if (c.Words)
        TrainWords(*database);
      else
        Train(*database, kWordsAndRules);
    TContinuation continuation(task, c.Text, c.Limits, {});
    continuation.Run();

    std::string text = c.Text;
    for (const TContinuationStep& step : continuation.Steps()) {
      const auto items = ForecastItems(twin, text, true);
      ASSERT_FALSE(items.empty()) << text;
      EXPECT_EQ(step.Symbol, items.front().first) << text;
      EXPECT_EQ(step.Weight, items.front().second) << text;
      text += step.Symbol;
    }
    EXPECT_EQ(continuation.Text(), text);
    // The forecast that stopped it, and everything the forecasts left in the database.
    const TContinuationStop stop = *continuation.Stop();
    if (stop == TContinuationStop::Length) {
      EXPECT_EQ(continuation.Steps().size(), static_cast<size_t>(c.Limits.MaxLength));
    } else if (stop == TContinuationStop::Empty || stop == TContinuationStop::Start) {
      const auto items = ForecastItems(twin, text, true);
      EXPECT_TRUE(items.empty() || items.front().first == StartSymbol);
    }
    EXPECT_EQ(StateOf(task), StateOf(twin));
    ExpectSameActivities(task, twin);
  }
}

// The continuation of Text without stops on points and repeats, by forecasts that each spread
// only the rules they need anew: its steps.
std::vector<TContinuationStep> StepByStep(TTask& task, std::string text, size_t maxLength) {
  TForecastReuse reuse;
  std::vector<TContinuationStep> steps;
  while (steps.size() < maxLength) {
    const auto forecast = task.CalcExpectations(text, {}, {}, nullptr, &reuse);
    forecast->SortByWeight();
    if (forecast->ItemCount() == 0 || forecast->GetItem(0)->FLetter->Code() == StartSymbol) break;
    steps.push_back({forecast->GetItem(0)->FLetter->Code(), forecast->GetItem(0)->FWeight});
    text += steps.back().Symbol;
  }
  return steps;
}

void ExpectSameSteps(const std::vector<TContinuationStep>& steps,
                     const std::vector<TContinuationStep>& expected) {
  ASSERT_EQ(steps.size(), expected.size());
  for (size_t s = 0; s < steps.size(); ++s) {
    EXPECT_EQ(steps[s].Symbol, expected[s].Symbol) << s;
    EXPECT_EQ(steps[s].Weight, expected[s].Weight) << s;
  }
}

// The look ahead on each of the spreading's kernels.
class ContinuationOnEachKernel : public TKernelTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, ContinuationOnEachKernel, testing::ValuesIn(EveryKernel()),
                         KernelInstanceName);

// A continuation's step spreads, beside its own rules, those that the steps it takes to come next
// need, so that those steps spread nothing: fewer spreadings than a continuation whose steps spread
// only their own rules, and the same steps, bit for bit, and the same database after them.
TEST_P(ContinuationOnEachKernel, LookingAheadSpreadsLessAndLeavesWhatStepByStepSpreadingLeaves) {
  TTask task;
  TTask twin;
  TrainWords(task);
  TrainWords(twin);
  TSpreadingCount lookingAhead(Kernel());
  TSpreadingCount stepByStep(Kernel());
  task.SetSpreadHooks(&lookingAhead.Hooks);
  twin.SetSpreadHooks(&stepByStep.Hooks);
  TContinuation continuation(task, "ca", kNoStops, {});
  continuation.Run();
  ExpectSameSteps(continuation.Steps(), StepByStep(twin, "ca", 20));
  EXPECT_GE(continuation.Steps().size(), 10u);
  EXPECT_LT(lookingAhead.Spreadings, stepByStep.Spreadings);
  EXPECT_EQ(StateOf(task), StateOf(twin));
  ExpectSameActivities(task, twin);
}

// Forecasts told the texts they ask next, as an evaluation asks the prefixes of a phrase (one of
// them with a letter the database does not have yet, and then texts that are no prefixes), spread
// those texts' rules beside their own: fewer spreadings than forecasts that only take again what
// the ones before kept, and each forecast, and the database after them, what forecasts asked one
// by one without reuse give, bit for bit.
TEST_P(ContinuationOnEachKernel,
       ForecastsToldTheirNextTextsSpreadLessAndGiveTheBitsOfSeparateForecasts) {
  const std::vector<std::string> texts = {
      "c",        "ca",        "ca ",       "ca a",       "ca ab", "ca ab ", "ca ab b",
      "ca ab ba", "ca ab ba ", "ca ab baq", "ca ab baq ", "b",     "ab c",   "ab ca"};
  TTask task;
  TTask reusing;
  TTask twin;
  TSpreadingCount toldAhead(Kernel());
  TSpreadingCount reusingOnly(Kernel());
  TSpreadingCount separate(Kernel());
  for (auto [database, count] : {std::pair{&task, &toldAhead}, std::pair{&reusing, &reusingOnly},
                                 std::pair{&twin, &separate}}) {
    TrainWords(*database);
    database->SetSpreadHooks(&count->Hooks);
  }
  TForecastReuse reuse;
  TForecastReuse reuseOnly;
  for (size_t t = 0; t < texts.size(); ++t) {
    SCOPED_TRACE(texts[t]);
    reuse.SetNextTexts({texts.begin() + static_cast<ptrdiff_t>(t) + 1, texts.end()});
    const auto told = task.CalcExpectations(texts[t], {}, {}, nullptr, &reuse);
    reusing.CalcExpectations(texts[t], {}, {}, nullptr, &reuseOnly);
    const auto alone = twin.CalcExpectations(texts[t], {});
    ASSERT_EQ(told->ItemCount(), alone->ItemCount());
    for (int32_t i = 0; i < told->ItemCount(); ++i) {
      EXPECT_EQ(told->GetItem(i)->FLetter->Code(), alone->GetItem(i)->FLetter->Code());
      EXPECT_EQ(told->GetItem(i)->FWeight, alone->GetItem(i)->FWeight);
    }
    EXPECT_EQ(StateOf(task), StateOf(twin));
    ExpectSameActivities(task, twin);
  }
  EXPECT_EQ(separate.Spreadings, static_cast<int>(texts.size()));
  EXPECT_LT(toldAhead.Spreadings, reusingOnly.Spreadings);
}

// Under the smallest budget in which a forecast fits, looking ahead gives way: the longer texts
// ahead and their rules' spreading do not fit beside it.
TEST(ContinuationTest, UnderATightBudgetTheLookAheadGivesWay) {
  for (uint64_t headroom = 0;; headroom += 256) {
    TTask twin;
    TrainWords(twin);
    twin.SetMemoryBudget(twin.MemoryInUse() + headroom);
    TForecastReuse reuse;
    std::vector<std::pair<char, double>> expected;
    try {
      expected = ForecastItems(twin, "ca b");
    } catch (const TMemoryBudgetError&) {
      continue;
    }
    SCOPED_TRACE(headroom);
    TTask task;
    TrainWords(task);
    task.SetMemoryBudget(task.MemoryInUse() + headroom);
    TForecastReuse lookingAhead;
    lookingAhead.SetLookAhead(5);
    const auto forecast = task.CalcExpectations("ca b", {}, {}, nullptr, &lookingAhead);
    std::vector<std::pair<char, double>> items;
    for (int32_t i = 0; i < forecast->ItemCount(); ++i)
      items.emplace_back(forecast->GetItem(i)->FLetter->Code(), forecast->GetItem(i)->FWeight);
    EXPECT_EQ(items, expected);
    EXPECT_EQ(StateOf(task), StateOf(twin));
    ExpectSameActivities(task, twin);
    break;
  }
}

TEST(ContinuationTest, OfEqualWeightsTheFirstInTheSortedForecastWins) {
  const std::vector<TTraining> training = {{"abXd", 1}, {"abYe", 1}};
  TTask twin;
  Train(twin, training);
  const auto items = ForecastItems(twin, "ab", true);
  ASSERT_GE(items.size(), 2u);
  ASSERT_EQ(items[0].second, items[1].second) << "the case needs a tie at the top";

  TTask task;
  Train(task, training);
  TContinuation continuation(task, "ab", kOneSymbol, {});
  continuation.Run();
  ASSERT_EQ(continuation.Steps().size(), 1u);
  EXPECT_EQ(continuation.Steps()[0].Symbol, items[0].first);
  EXPECT_EQ(continuation.Steps()[0].Weight, items[0].second);
}

TEST(ContinuationTest, ReportsProgressAfterEveryStep) {
  TTask task;
  Train(task, kRule);
  std::vector<int32_t> done;
  TContinuation continuation(task, "abc", kDefaults, {});
  continuation.Run([&](int32_t stepsDone, int32_t maxLength) {
    EXPECT_EQ(maxLength, 20);
    done.push_back(stepsDone);
  });
  // After each of the three symbols and after the empty forecast; a forecast that happens to
  // take long may report in between.
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  for (const int32_t steps : {1, 2, 3})
    EXPECT_NE(std::find(done.begin(), done.end(), steps), done.end()) << steps;
  EXPECT_GE(std::count(done.begin(), done.end(), 3), 2);
}

TEST(ContinuationTest, RefusesAMaximumLengthBelowOne) {
  TTask task;
  for (const int32_t maxLength : {0, -1})
    EXPECT_THROW(TContinuation(task, "abc", {.MaxLength = maxLength}, {}), std::invalid_argument);
}

// Interrupted continuations and forecasts leave the database exactly as finished forecasts do:
// a twin database where they finished then learns and forecasts to the same bits.

void ExpectTwinsAgree(TTask& task, TTask& twin) {
  EXPECT_EQ(StateOf(task), StateOf(twin));
  ExpectSameActivities(task, twin);
  task.AddClause("ab cab", 1, false);
  twin.AddClause("ab cab", 1, false);
  EXPECT_EQ(StateOf(task), StateOf(twin));
  EXPECT_EQ(ForecastItems(task, "b ca"), ForecastItems(twin, "b ca"));
}

TEST(InterruptTest, AnInterruptedForecastLeavesWhatAFinishedOneLeaves) {
  const struct {
    const char* Name;
    unsigned Workers;
    bool WithProgress;
  } configurations[] = {{"one thread", 1, false},
                        {"several threads", 8, false},
                        {"several threads beside the waiting caller", 8, true}};
  for (const auto& configuration : configurations) {
    SCOPED_TRACE(configuration.Name);
    TTask task;
    TTask twin;
    for (TTask* database : {&task, &twin}) {
      database->SetWorkerLimit(configuration.Workers);
      TrainWords(*database);
    }
    // The working state of an earlier forecast stays in the interrupted one's database.
    task.CalcExpectations("b", {});
    twin.CalcExpectations("b", {});
    TBreakRequest breakRequest;
    task.SetBreakRequest(&breakRequest);
    breakRequest.Raise();
    const TTask::TForecastProgress progress =
        configuration.WithProgress ? [](int32_t, int32_t) {} : TTask::TForecastProgress();
    EXPECT_THROW(task.CalcExpectations("ca bK", {}, progress), TInterrupted);
    breakRequest.Clear();
    twin.CalcExpectations("ca bK", {});
    ExpectTwinsAgree(task, twin);
  }
}

TEST(InterruptTest, AnInterruptedContinuationKeepsItsStepsAndLeavesWhatFinishedForecastsLeave) {
  TTask task;
  TTask twin;
  TrainWords(task);
  TrainWords(twin);
  TBreakRequest breakRequest;
  task.SetBreakRequest(&breakRequest);
  TContinuation continuation(task, "ca", kNoStops, {});
  // Raised after the second step: the third forecast breaks off after its question's projection.
  EXPECT_THROW(continuation.Run([&](int32_t done, int32_t) {
    if (done == 2) breakRequest.Raise();
  }),
               TInterrupted);
  ASSERT_EQ(continuation.Steps().size(), 2u);
  EXPECT_FALSE(continuation.Stop());
  const std::string& text = continuation.Text();
  const std::string appended = {continuation.Steps()[0].Symbol, continuation.Steps()[1].Symbol};
  EXPECT_EQ(text, "ca" + appended);
  breakRequest.Clear();
  for (const std::string& asked : {text.substr(0, 2), text.substr(0, 3), text})
    twin.CalcExpectations(asked, {});
  ExpectTwinsAgree(task, twin);
}

// A break while a step spreads the rules of the steps ahead besides its own (in the first
// spreading, the first step's, and in the next one) leaves what the break of that step's plain
// forecast leaves, after the forecasts of the steps before.
TEST(InterruptTest, ABreakWhileLookingAheadLeavesWhatAPlainForecastsBreakLeaves) {
  for (const int brokenSpreading : {1, 2}) {
    SCOPED_TRACE(brokenSpreading);
    TTask task;
    TTask twin;
    TBreakRequest breakRequest;
    int spreadings = 0;  // the continuation's that reach a second wave
    bool armed = false;  // the twin breaks at the start of its spreading
    const TSpreadHooks hooks{
        .AtWave = [&](unsigned member, unsigned, int32_t wave, TWavePoint point) {
          if (member != 0 || point != TWavePoint::Start) return;
          if (armed ? wave == 0 : wave == 1 && ++spreadings == brokenSpreading)
            breakRequest.Raise();
        }};
    for (TTask* database : {&task, &twin}) {
      TrainWords(*database);
      database->SetBreakRequest(&breakRequest);
      database->SetSpreadHooks(&hooks);
    }
    TContinuation continuation(task, "ca", kNoStops, {});
    EXPECT_THROW(continuation.Run(), TInterrupted);
    EXPECT_EQ(spreadings, brokenSpreading);
    if (brokenSpreading > 1) {
      EXPECT_FALSE(continuation.Steps().empty());
    }
    breakRequest.Clear();
    std::string text = "ca";
    for (const TContinuationStep& step : continuation.Steps()) {
      twin.CalcExpectations(text, {});
      text += step.Symbol;
    }
    EXPECT_EQ(continuation.Text(), text);
    armed = true;
    EXPECT_THROW(twin.CalcExpectations(text, {}), TInterrupted);
    armed = false;
    breakRequest.Clear();
    ExpectTwinsAgree(task, twin);
  }
}

}  // namespace
