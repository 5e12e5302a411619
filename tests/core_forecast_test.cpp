#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "core/BrainCore_u.h"
#include "core/LinkIndex.h"
#include "core/spread/ActivitySpreading.h"
#include "tests/support/WordPhrase.h"

namespace {

struct TTraining {
  const char* Text;
  int32_t Grade;
};

// Symbol -> weight of a forecast, for comparing with the figures the program is defined by.
std::map<char, double> Forecast(TTask& task, const std::string& text,
                                const TForecastOptions& options = {}) {
  std::map<char, double> weights;
  const auto expectation = task.CalcExpectations(text, options);
  for (int32_t i = 0; i < expectation->ItemCount(); ++i) {
    const TExpectationItem* item = expectation->GetItem(i);
    EXPECT_FALSE(weights.count(item->FLetter->Code())) << "one item per symbol";
    weights[item->FLetter->Code()] = item->FWeight;
  }
  return weights;
}

struct TForecastCase {
  const char* Name;
  std::vector<TTraining> Training;
  const char* Question;
  std::map<char, double> Expected;
};

class ForecastFiguresTest : public testing::TestWithParam<TForecastCase> {};

// In either order of summation (the grouped one at any size).
TEST_P(ForecastFiguresTest, GivesExactlyTheWeights) {
  const TForecastCase& c = GetParam();
  for (const TSummation summation : {TSummation::Exact, TSummation::Grouped}) {
    TTask task;
    for (const TTraining& training : c.Training)
      task.AddClause(training.Text, training.Grade, false);
    EXPECT_EQ(Forecast(task, c.Question, {.Summation = summation, .GroupedFrom = 0}), c.Expected)
        << (summation == TSummation::Exact ? "exact" : "grouped");
  }
}

const std::vector<TTraining> kRule = {{"abcdef", 1}};

INSTANTIATE_TEST_SUITE_P(
    Figures, ForecastFiguresTest,
    testing::Values(
        TForecastCase{"EmptyDatabase", {}, "abc", {}},
        TForecastCase{"FactsOnly", {{"abcdef", 0}, {"abc", 0}}, "ab", {}},
        TForecastCase{
            "EmptyText", kRule, "", {{'a', 7}, {'b', 6}, {'c', 5}, {'d', 4}, {'e', 3}, {'f', 2}}},
        TForecastCase{"Prefix", kRule, "abc", {{'d', 7}, {'e', 6}, {'f', 5}}},
        TForecastCase{
            "UnknownSymbolLinkedToB", kRule, "aXc", {{'d', 7}, {'e', 6}, {'b', 5}, {'f', 5}}},
        TForecastCase{"WholeRule", kRule, "abcdef", {}},
        TForecastCase{
            "RuleTwice", {{"abcdef", 1}, {"abcdef", 1}}, "abc", {{'d', 14}, {'e', 12}, {'f', 10}}},
        TForecastCase{
            "PenalisedRuleActsAlike", {{"abcdef", -1}}, "abc", {{'d', 7}, {'e', 6}, {'f', 5}}},
        // Activities of a rule whose first k entries are present: n at entry k, one less per step.
        TForecastCase{"ActivitiesAfterOneSymbol",
                      kRule,
                      "a",
                      {{'b', 7}, {'c', 6}, {'d', 5}, {'e', 4}, {'f', 3}}},
        TForecastCase{"ActivitiesAfterFiveSymbols", kRule, "abcde", {{'f', 7}}}),
    [](const testing::TestParamInfo<TForecastCase>& info) { return std::string(info.param.Name); });

TEST(ForecastTest, FactsLeadARuleToTheSymbolTheyLink) {
  for (const TSummation summation : {TSummation::Exact, TSummation::Grouped}) {
    SCOPED_TRACE(summation == TSummation::Exact ? "exact" : "grouped");
    TTask task;
    for (const char* fact : {"sazbt", "sczdt", "sXzYt"}) task.AddClause(fact, 0, false);
    for (const char* rule : {"wbqae", "wdqce"}) task.AddClause(rule, 1, false);
    auto expectation = task.CalcExpectations("wYq", {.Summation = summation, .GroupedFrom = 0});
    expectation->SortByWeight();
    ASSERT_GE(expectation->ItemCount(), 2);
    EXPECT_EQ(expectation->GetItem(0)->FLetter->Code(), 'X');
    EXPECT_EQ(expectation->GetItem(0)->FWeight, 12.0);
    EXPECT_EQ(expectation->GetItem(1)->FLetter->Code(), 'e');
    EXPECT_EQ(expectation->GetItem(1)->FWeight, 10.0);
  }
}

// Everything a forecast must leave as it was: phrases, entries, and every relation record but the
// letter-pair weights it may raise.
struct TSnapshot {
  std::vector<std::string> Texts;
  std::vector<std::tuple<double, bool, bool, bool, bool, bool>> Records;
  bool operator==(const TSnapshot&) const = default;
};

TSnapshot Snapshot(const TTask& task) {
  TSnapshot snapshot;
  for (int32_t c = 0; c < task.ClauseCount(); ++c)
    snapshot.Texts.push_back(task.GetClause(c)->Text());
  for (int32_t a = 0; a < task.EntryCount(); ++a)
    for (int32_t b = 0; b <= a; ++b) {
      const TEntryRelation& r = task.GetEntry(a)->Relation(b);
      snapshot.Records.emplace_back(r.Weight, r.IsPrimary, r.InPrimaryCross, r.IsLinked, r.IsTail,
                                    r.IsTopLetterPair);
    }
  return snapshot;
}

TEST(ForecastTest, LeavesPhrasesAndEntriesAsTheyWereAndKeepsNewLetters) {
  TTask task;
  for (const char* fact : {"sazbt", "sczdt", "sXzYt"}) task.AddClause(fact, 0, false);
  task.AddClause("wbqae", 1, false);
  const TSnapshot before = Snapshot(task);
  const int32_t letters = task.LetterCount();
  const auto first = Forecast(task, "wYqK");
  EXPECT_EQ(Snapshot(task), before);
  // K was new: it stays in the alphabet with no occurrences.
  ASSERT_EQ(task.LetterCount(), letters + 1);
  EXPECT_EQ(task.GetLetter(letters)->Code(), 'K');
  EXPECT_EQ(task.GetLetter(letters)->EntryCount(), 0);
  EXPECT_EQ(Forecast(task, "wYqK"), first);
}

TEST(ForecastTest, QuestionSymbolBytesInTheTextOfferNoFreedLetter) {
  TTask task;
  task.AddClause("abcdef", 1, false);
  const std::string text = std::string("a") + QuestionSymbol + "c";
  const auto expectation = task.CalcExpectations(text, {});
  std::vector<const TLetter*> alive;
  for (int32_t i = 0; i < task.LetterCount(); ++i) alive.push_back(task.GetLetter(i));
  for (int32_t i = 0; i < expectation->ItemCount(); ++i)
    EXPECT_NE(std::find(alive.begin(), alive.end(), expectation->GetItem(i)->FLetter), alive.end());
  EXPECT_GT(expectation->ItemCount(), 0);
  EXPECT_EQ(task.ClauseCount(), 1);
  for (int32_t i = 0; i < task.LetterCount(); ++i)
    EXPECT_NE(task.GetLetter(i)->Code(), QuestionSymbol);
}

TEST(ForecastTest, StoredQuestionSymbolBytesStayTheirOwnLetter) {
  TTask task;
  const std::string phrase = std::string("ab") + QuestionSymbol;
  task.AddClause(phrase, 1, false);
  const int32_t letters = task.LetterCount();
  Forecast(task, "a");
  EXPECT_EQ(task.LetterCount(), letters);
  EXPECT_EQ(task.GetClause(0)->Text(), std::string(1, StartSymbol) + phrase);
}

// ---------------------------------------------------------------------------------------------
// Memory: a phrase the budget cannot hold is refused before anything changes.

TEST(MemoryBudgetTest, RefusesAPhraseBeyondTheBudgetAndKeepsTheDatabase) {
  TTask task({.Bytes = 64 * 1024});
  int added = 0;
  try {
    for (;; ++added) task.AddClause("the quick brown fox", added % 2, false);
  } catch (const TMemoryBudgetError& error) {
    EXPECT_GT(error.NeededBytes(), 0u);
    EXPECT_EQ(error.BudgetBytes(), 64u * 1024u);
  }
  ASSERT_GT(added, 0);
  EXPECT_EQ(task.ClauseCount(), added);
  EXPECT_EQ(task.EntryCount(), added * 20);
  EXPECT_LE(task.MemoryInUse(), task.MemoryBudget());
  // A forecast is refused the same way and leaves no question behind.
  EXPECT_THROW(task.CalcExpectations("the quick brown fox jumps", {}), TMemoryBudgetError);
  EXPECT_EQ(task.ClauseCount(), added);
  EXPECT_EQ(task.EntryCount(), added * 20);
  for (int32_t i = 0; i < task.LetterCount(); ++i)
    EXPECT_NE(task.GetLetter(i)->Code(), QuestionSymbol);
}

TEST(MemoryBudgetTest, TheMessageGivesItsFiguresInKibibytesBelowAMebibyte) {
  constexpr uint64_t kMiB = 1 << 20;
  const struct {
    uint64_t Needed, Budget;
    std::string Figures;
  } cases[] = {
      {64 * 1024, 37 * 1024 + 1, "need 64 KiB more, beyond the 38 KiB"},
      {1, 0, "need 1 KiB more, beyond the 0 KiB"},
      {kMiB - 1, kMiB, "need 1024 KiB more, beyond the 1 MiB"},
      {234 * kMiB + 5, 3 * kMiB / 2, "need 234 MiB more, beyond the 1 MiB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TMemoryBudgetError(c.Needed, c.Budget).what(),
              "Not enough memory for this phrase: its relations " + c.Figures +
                  " the database may use. The database is unchanged.");
  EXPECT_STREQ(TMemoryBudgetError::Refused(300 * 1024, 679 * kMiB).what(),
               "Not enough memory for this phrase: the system gave no more beyond the 300 KiB in "
               "use, of the 679 MiB the database may use. The database is unchanged.");
}

TEST(MemoryBudgetTest, AForecastWithoutRoomForItsCachesGivesTheSameResult) {
  const auto train = [](TTask& task) {
    for (int round = 0; round < 3; ++round) {
      for (const char* fact : {"sazbt", "sczdt", "sXzYt", "sazbt zd", "s zdt ab"})
        task.AddClause(fact, 0, false);
      for (const char* rule : {"wbqae", "wdqce", "wbqce"}) task.AddClause(rule, 1, false);
    }
  };
  TTask roomy;
  train(roomy);
  const auto expected = Forecast(roomy, "wYq");
  TTask tight;
  train(tight);
  // The smallest budget that still holds the question: nothing is left for the caches.
  for (uint64_t headroom = 0;; headroom += 256) {
    tight.SetMemoryBudget(tight.MemoryInUse() + headroom);
    try {
      EXPECT_EQ(Forecast(tight, "wYq"), expected) << headroom;
      break;
    } catch (const TMemoryBudgetError&) {
    }
  }
}

// Sizes near the largest the database can count: the figure must grow with the phrase and stop
// at the largest value instead of wrapping around to a small one that the budget would admit.
TEST(MemoryBudgetTest, TheFigureForAHugePhraseNeverWrapsAround) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  constexpr uint64_t kMostSymbols = std::numeric_limits<int32_t>::max();
  const struct {
    uint64_t Entries, Clauses, Longest, Symbols;
  } cases[] = {
      {0, 0, 0, 100'000},
      {0, 0, 0, 500'000'001},
      {20, 2, 10, 500'000'001},
      {1'500'000'000, 1'000, 1'500'000, 600'000'000},
      {0, 0, 0, kMostSymbols},
      {kMostSymbols - 1, kMostSymbols - 1, kMostSymbols - 1, kMostSymbols},
  };
  uint64_t previous = 0;
  for (const auto& c : cases) {
    const uint64_t bytes = TTask::PhraseMemoryBytes(c.Entries, c.Clauses, c.Longest, c.Symbols);
    EXPECT_GE(bytes, previous) << c.Symbols;
    // At least the relation records of the new rows.
    const long double records =
        static_cast<long double>(c.Symbols) * c.Entries + c.Symbols * (c.Symbols + 1.0L) / 2;
    EXPECT_GE(static_cast<long double>(bytes),
              std::min<long double>(records * sizeof(TEntryRelation), kMax))
        << c.Symbols;
    previous = bytes;
  }
  EXPECT_EQ(TTask::PhraseMemoryBytes(0, 0, 0, kMostSymbols), kMax);
}

// The figure counts the relation rows and what the link index keeps of them.
TEST(MemoryBudgetTest, InUseFollowsTheRelationRowsAndTheLinkIndex) {
  TTask task;
  EXPECT_EQ(task.MemoryInUse(), 0u);
  task.AddClause("ab", 0, false);
  const uint64_t one = task.MemoryInUse();
  EXPECT_GE(one, (1 + 2 + 3) * sizeof(TEntryRelation) + sizeof(TClauseRelation));
  Forecast(task, "abc");
  EXPECT_EQ(task.MemoryInUse(), one);
  task.AddClause("abab", 0, false);
  EXPECT_GE(task.MemoryInUse(), one + (4 + 5 + 6 + 7 + 8) * sizeof(TEntryRelation));
}

// Exactly: every record of every row (all rows are kept this small), every phrase relation and
// every byte the link index holds, after each addition, also after one that follows a forecast;
// with text-like phrases of rules and facts, and with long words whose weights the index keeps
// aside.
TEST(MemoryBudgetTest, InUseIsTheRowsThePhraseRelationsAndTheLinkIndexExactly) {
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac", "bb a"};
  const char* const longWords[] = {
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "x"};
  struct Case {
    bool LongWords;
    int Phrases;
  };
  for (const Case c : {Case{false, 30}, Case{true, 6}}) {
    std::mt19937 random(5);
    TTask task;
    for (int phrase = 0; phrase < c.Phrases; ++phrase) {
      const std::string text =
          c.LongWords ? WordPhrase(random, longWords, 120) : WordPhrase(random, words, 24);
      task.AddClause(text, phrase % 4 == 3 ? 1 : 0, false);
      uint64_t expected = task.Links().Bytes();
      for (int32_t e = 0; e < task.EntryCount(); ++e)
        expected += static_cast<uint64_t>(e + 1) * sizeof(TEntryRelation);
      for (int32_t p = 0; p < task.ClauseCount(); ++p)
        expected += static_cast<uint64_t>(p + 1) * sizeof(TClauseRelation);
      ASSERT_EQ(task.MemoryInUse(), expected) << c.LongWords << " " << phrase;
      // The spreading's view that a forecast keeps goes with the next addition.
      if (phrase == c.Phrases / 2) Forecast(task, "ab");
    }
    EXPECT_EQ(task.Links().OverflowWeights.empty(), !c.LongWords);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Threads: the projections onto the stored phrases and the rules of a forecast run side by side
// on larger databases; the results are the same bits as on one thread.

TEST(WorkerThreadsTest, ResultsDoNotDependOnTheNumberOfThreads) {
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac"};
  std::mt19937 random(99);
  TTask single;
  TTask several;
  single.SetWorkerLimit(1);
  several.SetWorkerLimit(8);
  for (int phrase = 0; phrase < 24; ++phrase) {
    const std::string text = WordPhrase(random, words, 28);
    const int32_t grade = phrase % 3 == 2 ? 1 : 0;
    single.AddClause(text, grade, false);
    several.AddClause(text, grade, false);
  }
  ASSERT_EQ(Snapshot(single), Snapshot(several));
  for (const char* question : {"ab c", "ca ba", "b"}) {
    const auto one = single.CalcExpectations(question, {});
    const auto many = several.CalcExpectations(question, {});
    ASSERT_EQ(one->ItemCount(), many->ItemCount()) << question;
    for (int32_t i = 0; i < one->ItemCount(); ++i) {
      EXPECT_EQ(one->GetItem(i)->FLetter->Code(), many->GetItem(i)->FLetter->Code()) << question;
      EXPECT_EQ(one->GetItem(i)->FWeight, many->GetItem(i)->FWeight) << question;
    }
    // With progress reports the rules run beside the calling thread: the same result.
    const auto reported = several.CalcExpectations(question, {}, [](int32_t, int32_t) {});
    ASSERT_EQ(reported->ItemCount(), one->ItemCount()) << question;
    for (int32_t i = 0; i < one->ItemCount(); ++i)
      EXPECT_EQ(reported->GetItem(i)->FWeight, one->GetItem(i)->FWeight) << question;
    // The working state the last rule leaves behind is the same too.
    for (int32_t c = 0; c < single.ClauseCount(); ++c) {
      EXPECT_EQ(single.GetClause(c)->Activity(), several.GetClause(c)->Activity());
      for (int32_t d = 0; d <= c; ++d) {
        const TClauseRelation& a = single.GetClause(c)->Relation(d);
        const TClauseRelation& b = several.GetClause(c)->Relation(d);
        EXPECT_EQ(a.Activity, b.Activity);
        EXPECT_EQ(a.Active, b.Active);
        EXPECT_EQ(a.NextActive, b.NextActive);
      }
    }
  }
}

// Under the default worker limit a large forecast's spreading takes as many threads as other work
// leaves CPUs free, but no fewer than half the limit; a limit that is set is taken as it is. The
// members of the spreading tell how many they are.
TEST(WorkerThreadsTest, TheSpreadingFollowsTheLoadUnderTheDefaultLimitOnly) {
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac"};
  std::mt19937 random(3);
  TTask task;
  // Large enough for a look at the load: 130 phrases, 17 of them rules.
  for (int phrase = 0; phrase < 130; ++phrase)
    task.AddClause(WordPhrase(random, words, 16), phrase % 8 == 7 ? 1 : 0, false);
  unsigned members = 0;
  // Member 0 is the calling thread.
  const TSpreadHooks hooks{.AtWave = [&](unsigned member, unsigned count, int32_t, TWavePoint) {
    if (member == 0) members = count;
  }};
  task.SetSpreadHooks(&hooks);
  const unsigned usable = UsableCpuCount();
  ASSERT_EQ(task.WorkerLimit(), usable);
  Forecast(task, "ab ca");
  EXPECT_GE(members, (usable + 1) / 2);
  EXPECT_LE(members, usable);
  // A count that following the load would not give.
  const unsigned set = usable >= 4 ? 1 : usable + 2;
  task.SetWorkerLimit(set);
  Forecast(task, "ab ca");
  EXPECT_EQ(members, set);
}

// Forecasts that take again what an earlier forecast spread must give every bit that spreading
// anew gives: texts growing by a symbol, as a continuation asks them, with a phrase stored on the
// way, beside a twin database that spreads every rule anew. Looking ahead, the forecasts also
// spread the rules of the texts they take to be asked next: texts grown by the best symbol, as a
// continuation grows them, mostly are those, and texts grown otherwise mostly are not; what they
// leave in the database is what the twin's leave.
TEST(ForecastReuseTest, TakingAgainGivesWhatSpreadingAnewGives) {
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac"};
  const std::string given = "b ca bcab ac";
  for (const auto& [lookAhead, byBest] :
       {std::pair(0, false), std::pair(1, false), std::pair(3, false), std::pair(12, false),
        std::pair(3, true), std::pair(12, true)}) {
    SCOPED_TRACE(testing::Message() << lookAhead << (byBest ? " by the best symbol" : ""));
    std::mt19937 random(7);
    TTask reusing;
    TTask anew;
    const auto add = [&](const std::string& text, int32_t grade) {
      reusing.AddClause(text, grade, false);
      anew.AddClause(text, grade, false);
    };
    for (int phrase = 0; phrase < 30; ++phrase) {
      const std::string text = WordPhrase(random, words, 20);
      add(text, phrase % 3 == 2 ? 1 : 0);
    }
    TForecastReuse reuse;
    reuse.SetLookAhead(lookAhead);
    std::string text = "a";
    for (const char next : given) {
      if (text.size() == 6) add("ab ca b", 1);
      const auto taken = reusing.CalcExpectations(text, {}, {}, nullptr, &reuse);
      const auto spread = anew.CalcExpectations(text, {});
      ASSERT_EQ(taken->ItemCount(), spread->ItemCount()) << text;
      for (int32_t i = 0; i < spread->ItemCount(); ++i) {
        EXPECT_EQ(taken->GetItem(i)->FLetter->Code(), spread->GetItem(i)->FLetter->Code()) << text;
        EXPECT_EQ(taken->GetItem(i)->FWeight, spread->GetItem(i)->FWeight) << text;
      }
      for (int32_t c = 0; c < anew.ClauseCount(); ++c) {
        EXPECT_EQ(reusing.GetClause(c)->Activity(), anew.GetClause(c)->Activity()) << text;
        for (int32_t d = 0; d <= c; ++d)
          EXPECT_EQ(reusing.GetClause(c)->Relation(d).Activity,
                    anew.GetClause(c)->Relation(d).Activity)
              << text;
      }
      EXPECT_EQ(reusing.LetterCount(), anew.LetterCount()) << text;
      EXPECT_EQ(reusing.MemoryInUse(), anew.MemoryInUse()) << text;
      spread->SortByWeight();
      text.push_back(byBest && spread->ItemCount() > 0 ? spread->GetItem(0)->FLetter->Code()
                                                       : next);
    }
  }
}

// Beyond the dense row limit the stored phrases' rows go: forecasts and later additions read the
// link index alone and come out as on a twin that keeps every row.
TEST(DenseRowLimitTest, ForecastsBeyondItAreThoseOfATwinThatKeepsEveryRow) {
  const char* const words[] = {"the", "a", "sat", "on", "mat", "cat", "dog", "ran", "to", "it"};
  std::mt19937 random(3);
  TTask released;
  TTask kept;
  kept.SetDenseRowLimit(std::numeric_limits<int64_t>::max());
  const auto add = [&](const std::string& text, int32_t grade) {
    released.AddClause(text, grade, false);
    kept.AddClause(text, grade, false);
  };
  while (released.EntryCount() <= TTask::kDenseRowLimit) {
    const std::string text = WordPhrase(random, words, 26);
    add(text, released.ClauseCount() == 20 || released.ClauseCount() == 40 ? 1 : 0);
  }
  for (const char* question : {"the cat", "a dog ran"}) {
    add("the cat sat on it", 0);
    const auto one = released.CalcExpectations(question, {});
    const auto other = kept.CalcExpectations(question, {});
    ASSERT_EQ(one->ItemCount(), other->ItemCount()) << question;
    for (int32_t i = 0; i < one->ItemCount(); ++i) {
      EXPECT_EQ(one->GetItem(i)->FLetter->Code(), other->GetItem(i)->FLetter->Code()) << question;
      EXPECT_EQ(one->GetItem(i)->FWeight, other->GetItem(i)->FWeight) << question;
    }
  }
  EXPECT_LT(released.MemoryInUse() * 4, kept.MemoryInUse());
}

// A forecast reads the stored phrases and its own question alone: what earlier forecasts leave
// (the last rule's phrase activities and pair relations, letters of questions, the spreading's
// view of the links, kept rows) changes none of its bits. So an evaluation's positions may be
// measured in any order and on any number of databases. Each text is forecast first on a database
// that has forecast nothing, then after all the others in their order and backwards, with a reuse
// per text as an evaluation keeps it; texts with symbols the database does not hold among them,
// and texts long enough for the rules' spreading to leave phrase activities.
TEST(ForecastOrderTest, AForecastDoesNotDependOnTheForecastsBeforeIt) {
  static const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac"};
  const std::vector<std::string> texts = {"ab ca ba abc", "xa ba cab",  "cab zb ac ba", "b", "",
                                          "zq ab ca bac", "ca bac b ab"};
  for (const TSummation summation : {TSummation::Exact, TSummation::Grouped}) {
    SCOPED_TRACE(summation == TSummation::Exact ? "exact" : "grouped");
    const TForecastOptions options{.Summation = summation, .GroupedFrom = 0};
    const auto trained = [] {
      auto task = std::make_unique<TTask>();
      std::mt19937 random(11);
      for (int phrase = 0; phrase < 24; ++phrase)
        task->AddClause(WordPhrase(random, words, 16), phrase % 4 == 3 ? 1 : 0, false);
      return task;
    };
    // Symbol and weight bits of every item, in the forecast's own order.
    using TBits = std::vector<std::pair<char, uint64_t>>;
    const auto bits = [&options](TTask& task, const std::string& text, TForecastReuse* reuse) {
      TBits result;
      const auto expectation = task.CalcExpectations(text, options, {}, nullptr, reuse);
      for (int32_t i = 0; i < expectation->ItemCount(); ++i)
        result.emplace_back(expectation->GetItem(i)->FLetter->Code(),
                            std::bit_cast<uint64_t>(expectation->GetItem(i)->FWeight));
      return result;
    };
    std::vector<TBits> alone;
    for (const std::string& text : texts) {
      const auto task = trained();
      alone.push_back(bits(*task, text, nullptr));
    }
    for (const bool backwards : {false, true}) {
      SCOPED_TRACE(backwards ? "backwards" : "in order");
      const auto task = trained();
      for (size_t n = 0; n < texts.size(); ++n) {
        const size_t t = backwards ? texts.size() - 1 - n : n;
        TForecastReuse reuse;
        // Every prefix of the text, as an evaluation asks them, the whole text last.
        for (size_t length = 0; length < texts[t].size(); ++length)
          bits(*task, texts[t].substr(0, length), &reuse);
        EXPECT_EQ(bits(*task, texts[t], &reuse), alone[t]) << texts[t];
      }
    }
  }
}
