// The grouped summation order of the forecasts' activity spreading: the same forecasts as the
// exact order up to the tolerance, the same bits on every number of threads, and what a forecast
// keeps for the next one never crosses from one order to the other.

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/Continuation.h"
#include "core/LinkIndex.h"
#include "core/spread/ActivitySpreading.h"
#include "tests/support/GroupedTolerance.h"
#include "tests/support/WordPhrase.h"

namespace {

// The options of forecasts that sum in the given order, the grouped one at any size.
TForecastOptions InOrder(TSummation summation) {
  return {.Summation = summation, .GroupedFrom = 0};
}

// Text-like phrases of short words, a rule every RuleEvery-th.
void TrainWords(TTask& task, uint32_t seed, int32_t phrases, int32_t ruleEvery) {
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac", "dab", "ed", "a", "bed"};
  std::mt19937 random(seed);
  for (int32_t phrase = 0; phrase < phrases; ++phrase)
    task.AddClause(WordPhrase(random, words, 14), phrase % ruleEvery == ruleEvery - 1 ? 1 : 0,
                   false);
}

// Questions for them, some of which spread far.
const char* const kQuestions[] = {"ab c", "dab ba", "ca", "", "bed a"};

uint64_t Bits(double value) {
  return std::bit_cast<uint64_t>(value);
}

// Every phrase's activity and every phrase pair's relation, as the last rule's spreading left
// them.
struct TWorkingFields {
  std::vector<double> Activity;
  std::vector<TClauseRelation> Pairs;
};

TWorkingFields WorkingFieldsOf(const TTask& task) {
  TWorkingFields fields;
  for (int32_t c = 0; c < task.ClauseCount(); ++c) {
    fields.Activity.push_back(task.GetClause(c)->Activity());
    for (int32_t d = 0; d <= c; ++d) fields.Pairs.push_back(task.GetClause(c)->Relation(d));
  }
  return fields;
}

struct TLargerDatabase {
  const char* Name;
  uint32_t Seed;
  int32_t Phrases;
  int32_t RuleEvery;
};
void PrintTo(const TLargerDatabase& database, std::ostream* os) {
  *os << database.Name;
}

class GroupedLargerTest : public testing::TestWithParam<TLargerDatabase> {};

// Every weight within the tolerance, the sorted tables the same at the four decimals shown (but
// for near ties, which the test names), and the same pairs reached by the last rule, with
// activities within the tolerance.
TEST_P(GroupedLargerTest, ForecastsStayWithinTheToleranceOfTheExactOrder) {
  const TLargerDatabase& database = GetParam();
  TTask exact;
  TTask grouped;
  for (TTask* task : {&exact, &grouped}) {
    task->SetWorkerLimit(8);
    TrainWords(*task, database.Seed, database.Phrases, database.RuleEvery);
  }
  int32_t differingBits = 0;
  for (const char* question : kQuestions) {
    SCOPED_TRACE(question);
    const auto fromExact = exact.CalcExpectations(question, {});
    const auto fromGrouped = grouped.CalcExpectations(question, InOrder(TSummation::Grouped));
    ASSERT_EQ(FirstWeightBeyondTolerance(*fromExact, *fromGrouped), "");
    fromExact->SortByWeight();
    fromGrouped->SortByWeight();
    const TTableAgreement tables = CompareTables(*fromExact, *fromGrouped);
    ASSERT_NE(tables, TTableAgreement::Different);
    if (tables == TTableAgreement::NearTiesOnly)
      std::printf("%s \"%s\": the tables differ only in near ties\n", database.Name, question);

    const TWorkingFields a = WorkingFieldsOf(exact);
    const TWorkingFields b = WorkingFieldsOf(grouped);
    for (size_t c = 0; c < a.Activity.size(); ++c) {
      ASSERT_TRUE(WithinGroupedTolerance(a.Activity[c], b.Activity[c])) << "phrase " << c;
      if (Bits(a.Activity[c]) != Bits(b.Activity[c])) ++differingBits;
    }
    for (size_t p = 0; p < a.Pairs.size(); ++p) {
      ASSERT_EQ(a.Pairs[p].Activity == 0.0, b.Pairs[p].Activity == 0.0) << "pair " << p;
      ASSERT_TRUE(WithinGroupedTolerance(a.Pairs[p].Activity, b.Pairs[p].Activity)) << "pair " << p;
    }
  }
  // The orders are not the same: the grouped one rounds some phrase activities otherwise.
  EXPECT_GT(differingBits, 0);
}

// The third has more rules than spread side by side: two groups of lanes.
INSTANTIATE_TEST_SUITE_P(Databases, GroupedLargerTest,
                         testing::Values(TLargerDatabase{"SixtyPhrases", 1, 60, 4},
                                         TLargerDatabase{"HundredTwentyPhrases", 2, 120, 6},
                                         TLargerDatabase{"TwoGroupsOfRules", 3, 70, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The grouped order's bits depend on the database alone: on one thread, two or seven, and when
// the calling thread waits beside the rules, every weight, phrase activity and pair activity is
// the same.
TEST(GroupedSummationTest, TheSameBitsOnEveryNumberOfThreads) {
  const unsigned threads[] = {1, 2, 7};
  std::vector<std::unique_ptr<TTask>> tasks;
  for (const unsigned workers : threads) {
    tasks.push_back(std::make_unique<TTask>());
    tasks.back()->SetWorkerLimit(workers);
    TrainWords(*tasks.back(), 4, 90, 5);
  }
  const TForecastOptions grouped = InOrder(TSummation::Grouped);
  for (const char* question : kQuestions) {
    SCOPED_TRACE(question);
    const auto one = tasks[0]->CalcExpectations(question, grouped);
    const TWorkingFields oneFields = WorkingFieldsOf(*tasks[0]);
    for (size_t t = 1; t < tasks.size(); ++t) {
      SCOPED_TRACE(threads[t]);
      const auto many =
          t == 1 ? tasks[t]->CalcExpectations(question, grouped)
                 : tasks[t]->CalcExpectations(question, grouped, [](int32_t, int32_t) {});
      ASSERT_EQ(one->ItemCount(), many->ItemCount());
      for (int32_t i = 0; i < one->ItemCount(); ++i) {
        EXPECT_EQ(one->GetItem(i)->FLetter->Code(), many->GetItem(i)->FLetter->Code());
        EXPECT_EQ(Bits(one->GetItem(i)->FWeight), Bits(many->GetItem(i)->FWeight));
      }
      const TWorkingFields fields = WorkingFieldsOf(*tasks[t]);
      for (size_t c = 0; c < oneFields.Activity.size(); ++c)
        ASSERT_EQ(Bits(oneFields.Activity[c]), Bits(fields.Activity[c])) << "phrase " << c;
      for (size_t p = 0; p < oneFields.Pairs.size(); ++p)
        ASSERT_EQ(Bits(oneFields.Pairs[p].Activity), Bits(fields.Pairs[p].Activity))
            << "pair " << p;
    }
  }
}

// Below the phrases from which the grouped order sums in its own way it gives the exact order's
// bits; from there on its own.
TEST(GroupedSummationTest, SmallDatabasesAreSpreadAsInTheExactOrder) {
  TTask exact;
  TTask below;
  TTask from;
  for (TTask* task : {&exact, &below, &from}) TrainWords(*task, 1, 60, 4);
  int32_t differingBits = 0;
  for (const char* question : kQuestions) {
    exact.CalcExpectations(question, {});
    below.CalcExpectations(question, {.Summation = TSummation::Grouped, .GroupedFrom = 61});
    from.CalcExpectations(question, {.Summation = TSummation::Grouped, .GroupedFrom = 60});
    const TWorkingFields a = WorkingFieldsOf(exact);
    const TWorkingFields b = WorkingFieldsOf(below);
    const TWorkingFields c = WorkingFieldsOf(from);
    for (size_t phrase = 0; phrase < a.Activity.size(); ++phrase) {
      EXPECT_EQ(Bits(a.Activity[phrase]), Bits(b.Activity[phrase]));
      if (Bits(a.Activity[phrase]) != Bits(c.Activity[phrase])) ++differingBits;
    }
  }
  EXPECT_GT(differingBits, 0);
}

// A database whose forecasts differ between the orders in some bits of the phrase activities.
class GroupedReuseTest : public testing::Test {
 protected:
  void SetUp() override {
    for (TTask* task : {&FExact, &FGrouped, &FBoth}) TrainWords(*task, 6, 48, 4);
  }
  // The weights, phrase activities and pair activities of the forecast of Text in Order, on Both
  // (which keeps what it spreads in Reuse) and on the database that forecasts in that order alone
  // (Exact or Grouped).
  void ExpectAsSpreadAnew(const std::string& text, TSummation order, TForecastReuse& reuse) {
    SCOPED_TRACE(text);
    TTask& alone = order == TSummation::Exact ? FExact : FGrouped;
    const auto taken = FBoth.CalcExpectations(text, InOrder(order), {}, nullptr, &reuse);
    const auto anew = alone.CalcExpectations(text, InOrder(order));
    ASSERT_EQ(taken->ItemCount(), anew->ItemCount());
    for (int32_t i = 0; i < anew->ItemCount(); ++i)
      EXPECT_EQ(Bits(taken->GetItem(i)->FWeight), Bits(anew->GetItem(i)->FWeight));
    const TWorkingFields a = WorkingFieldsOf(FBoth);
    const TWorkingFields b = WorkingFieldsOf(alone);
    for (size_t c = 0; c < a.Activity.size(); ++c) {
      EXPECT_EQ(Bits(a.Activity[c]), Bits(b.Activity[c])) << "phrase " << c;
      if (Bits(a.Activity[c]) !=
          Bits(WorkingFieldsOf(order == TSummation::Exact ? FGrouped : FExact).Activity[c]))
        FOrdersDiffer = true;
    }
    for (size_t p = 0; p < a.Pairs.size(); ++p)
      EXPECT_EQ(Bits(a.Pairs[p].Activity), Bits(b.Pairs[p].Activity)) << "pair " << p;
  }

  TTask FExact;
  TTask FGrouped;
  TTask FBoth;
  bool FOrdersDiffer = false;
};

// Texts growing by a symbol, as a continuation asks them, in one order and then in the other:
// what a forecast keeps is taken again in the same order only, so each comes out as spread anew.
TEST_F(GroupedReuseTest, WhatIsKeptIsTakenAgainInItsOwnOrderOnly) {
  TForecastReuse reuse;
  const TSummation orders[] = {TSummation::Grouped, TSummation::Grouped, TSummation::Exact,
                               TSummation::Exact,   TSummation::Grouped, TSummation::Exact};
  std::string text = "ab";
  for (const TSummation order : orders) {
    // The other database forecasts the text too, so that the orders can be told apart.
    const TSummation other = order == TSummation::Exact ? TSummation::Grouped : TSummation::Exact;
    (order == TSummation::Exact ? FGrouped : FExact).CalcExpectations(text, InOrder(other));
    ExpectAsSpreadAnew(text, order, reuse);
    text += " c"[text.size() % 2];
  }
  EXPECT_TRUE(FOrdersDiffer);
}

// A continuation in the grouped order takes again, step by step, what it spread in the step
// before: each step's weight is the one of the forecast of its text asked alone.
TEST_F(GroupedReuseTest, AContinuationInTheGroupedOrderStepsAsSeparateForecasts) {
  TContinuation continuation(FGrouped, "ab c",
                             {.MaxLength = 8, .StopOnPoint = false, .StopOnRepeat = false},
                             InOrder(TSummation::Grouped));
  continuation.Run();
  ASSERT_EQ(continuation.Steps().size(), 8u);
  std::string text = "ab c";
  for (const TContinuationStep& step : continuation.Steps()) {
    auto expectation = FBoth.CalcExpectations(text, InOrder(TSummation::Grouped));
    expectation->SortByWeight();
    EXPECT_EQ(expectation->GetItem(0)->FLetter->Code(), step.Symbol) << text;
    EXPECT_EQ(Bits(expectation->GetItem(0)->FWeight), Bits(step.Weight)) << text;
    text += step.Symbol;
  }
}

// The spreading's view of a database's stored links, with a question as the last phrase, as a
// forecast makes it.
std::unique_ptr<TSpreadGraph> GraphOf(const TTask& task) {
  auto graph = std::make_unique<TSpreadGraph>(task.ClauseCount() + 1);
  const auto& partners = task.Links().SecondaryPartners;
  for (size_t a = 0; a < partners.size(); ++a) {
    const TEntry& entry = *task.GetEntry(static_cast<int32_t>(a));
    for (const TLinkIndex::TSecondaryPartner& partner : partners[a]) {
      const TEntry& other = *task.GetEntry(partner.Entry);
      graph->AddStoredLink(entry.Clause()->Index(), entry.Letter(), other.Clause()->Index(),
                           other.Letter());
    }
  }
  graph->FinishStoredLinks();
  return graph;
}

// A start of Rule as a question with the symbols of Question would give it: a link of every
// symbol of the rule with every symbol of the question.
TRuleStart StartOf(const TTask& task, const TSpreadGraph& graph, int32_t rule,
                   const std::string& question) {
  std::vector<TSpreadGraph::TLetterPair> letters;
  for (const TEntry* entry : task.GetClause(rule)->Entries())
    for (const char symbol : question)
      letters.push_back({entry->Letter(), task.FindLetter(symbol)});
  return {rule, graph.RuleLinks(rule, letters)};
}

// In the grouped order every rule's activities are those it has when spread alone, whatever
// rules (or other starts of the same rule) spread beside it: what a forecast keeps of a rule is
// the same bits a later forecast would spread, and so is a start spread ahead for a text to come.
TEST(GroupedSummationTest, EachStartSpreadsAsAlone) {
  TTask task;
  TrainWords(task, 4, 90, 5);
  const std::unique_ptr<TSpreadGraph> graph = GraphOf(task);
  std::vector<TRuleStart> starts;
  for (int32_t c = 0; c < task.ClauseCount(); ++c)
    if (task.GetClause(c)->Grade() != 0) {
      starts.push_back(StartOf(task, *graph, c, "ab"));
      // Every third rule a second time, with other links, as a look ahead spreads it.
      if (c % 3 == 0) starts.push_back(StartOf(task, *graph, c, "c d"));
    }
  ASSERT_GT(starts.size(), 20u);
  ASSERT_LE(starts.size(), 32u);
  for (const unsigned workers : {1u, 5u}) {
    const TSpreadOptions options{.Workers = workers, .Summation = TSummation::Grouped};
    const TSpreadResult together = SpreadRuleActivities(*graph, starts, options);
    for (size_t s = 0; s < starts.size(); ++s) {
      const TSpreadResult alone = SpreadRuleActivities(*graph, {starts[s]}, options);
      for (size_t c = 0; c < alone.ClauseActivity[0].size(); ++c)
        ASSERT_EQ(Bits(together.ClauseActivity[s][c]), Bits(alone.ClauseActivity[0][c]))
            << "start " << s << " of rule " << starts[s].Rule << ", phrase " << c;
    }
  }
}

// The grouped order's working memory counts in the budget: a forecast that does not fit is
// refused before its spreading starts, and leaves the database as it was; given the room, it
// runs.
TEST(GroupedSummationTest, AForecastBeyondTheBudgetIsRefusedBeforeItSpreads) {
  TTask task;
  const TForecastOptions grouped = InOrder(TSummation::Grouped);
  TrainWords(task, 7, 60, 4);
  const auto roomy =
      task.CalcExpectations("dab ba", grouped);  // the links as the spreading walks them
  int32_t waves = 0;                             // as member 0 starts them
  const TSpreadHooks counting{[&](unsigned member, unsigned, int32_t, TWavePoint point) {
    if (member == 0 && point == TWavePoint::Start) ++waves;
  }};
  task.SetSpreadHooks(&counting);
  const uint64_t inUse = task.MemoryInUse();
  const int32_t phrases = task.ClauseCount();
  bool refused = false;
  for (uint64_t headroom = 0;; headroom += 4096) {
    task.SetMemoryBudget(inUse + headroom);
    try {
      const auto tight = task.CalcExpectations("dab ba", grouped);
      EXPECT_EQ(WeightsOf(*tight), WeightsOf(*roomy));
      break;
    } catch (const TMemoryBudgetError& error) {
      refused = true;
      EXPECT_EQ(waves, 0);
      EXPECT_EQ(error.BudgetBytes(), inUse + headroom);
      EXPECT_EQ(task.ClauseCount(), phrases);
      EXPECT_EQ(task.MemoryInUse(), inUse);
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_GT(waves, 0);
  task.SetSpreadHooks(nullptr);
}

}  // namespace
