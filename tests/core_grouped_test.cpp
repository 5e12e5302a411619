// The grouped summation order of the forecasts' activity spreading: the same forecasts as the
// exact order up to the tolerance, the same bits on every number of threads, and what a forecast
// keeps for the next one never crosses from one order to the other.

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "ActivitySpreading.h"
#include "BrainCore_u.h"
#include "Continuation.h"
#include "GroupedTolerance.h"
#include "WordPhrase.h"

namespace {

// A database that sums in the given order, the grouped one at any size.
void UseOrder(TTask& task, TSummation summation) {
  task.SetSummation(summation);
  task.SetGroupedSummationFrom(0);
}

// Text-like phrases of short words, a rule every RuleEvery-th.
void TrainWords(TTask& task, uint32_t seed, int32_t phrases, int32_t ruleEvery) {
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac", "dab", "ed", "a", "bed"};
  std::mt19937 random(seed);
  for (int32_t phrase = 0; phrase < phrases; ++phrase)
    task.AddClause(WordPhrase(random, words, 14), phrase % ruleEvery == ruleEvery - 1 ? 1 : 0,
                   false);
}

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
  UseOrder(grouped, TSummation::Grouped);
  for (TTask* task : {&exact, &grouped}) {
    task->SetWorkerLimit(8);
    TrainWords(*task, database.Seed, database.Phrases, database.RuleEvery);
  }
  int32_t differingBits = 0;
  for (const char* question : {"ab c", "dab ba", "ca", "", "bed a"}) {
    SCOPED_TRACE(question);
    const auto fromExact = exact.CalcExpectations(question);
    const auto fromGrouped = grouped.CalcExpectations(question);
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

}  // namespace
