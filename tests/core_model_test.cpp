/*
 * Checks the phrase database through its public accessors: adding phrases creates letters, entries
 * and shared relation records, and the checks read them back by index. A second group fills a
 * forecast container by hand and checks how it merges and sorts weights, without running a
 * forecast. The last group provokes failed guards in child processes, since a failing guard ends
 * the process it runs in. Each test builds its own database, so the literal indices hold only for
 * the phrases that test adds, in that order.
 */
#include <gtest/gtest.h>

#include "core/BrainCore_u.h"

namespace {

// Builds the expected stored text. It adds the start symbol unconditionally, so pass the symbols
// without it.
std::string Phrase(const std::string& symbols) {
  return std::string(1, StartSymbol) + symbols;
}

TEST(CoreModelTest, AddingAPhraseCreatesLettersEntriesAndText) {
  TTask task;
  TClause* clause = task.AddClause("abc", 1, false);
  ASSERT_EQ(task.LetterCount(), 4);
  const std::string codes = {StartSymbol, 'a', 'b', 'c'};
  // In a fresh database one index serves for letter, entry and position in the phrase, because the
  // four symbols differ. With a repeated symbol the letter indices would fall behind the entry
  // indices.
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(task.GetLetter(i)->Code(), codes[static_cast<size_t>(i)]);
    EXPECT_EQ(task.GetLetter(i)->Index(), i);
    EXPECT_EQ(task.GetEntry(i)->TaskIndex(), i);
    EXPECT_EQ(clause->GetEntry(i), task.GetEntry(i));
  }
  EXPECT_EQ(task.ClauseCount(), 1);
  EXPECT_EQ(clause->Grade(), 1);
  EXPECT_EQ(clause->Text(), Phrase("abc"));
}

TEST(CoreModelTest, StartSymbolIsPrependedOnlyWhenMissing) {
  TTask task;
  EXPECT_EQ(task.AddClause("", 0, false)->Text(), Phrase(""));
  EXPECT_EQ(task.AddClause(Phrase("ab"), 0, false)->Text(), Phrase("ab"));
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, the b would become part of the escape.
  EXPECT_EQ(task.AddClause("a\x01"
                           "b",
                           0, false)
                ->Text(),
            Phrase("a\x01"
                   "b"));
  EXPECT_EQ(task.GetClause(0)->EntryCount(), 1);
}

TEST(CoreModelTest, SamePhraseTwiceMakesTwoPhrasesAndNoNewLetters) {
  TTask task;
  task.AddClause("ab", 0, false);
  task.AddClause("ab", -1, false);
  EXPECT_EQ(task.ClauseCount(), 2);
  EXPECT_EQ(task.LetterCount(), 3);
  // Letter 0 is the start symbol, so letter 1 is a, which occurs once in each of the two phrases.
  EXPECT_EQ(task.GetLetter(1)->EntryCount(), 2);
  EXPECT_EQ(task.GetClause(1)->Grade(), -1);
}

// Compares addresses, not values: what is written through one side must be seen from the other,
// for entries as well as for phrases. The loops include a == b.
TEST(CoreModelTest, RelationOfTwoEntriesIsOneSharedRecord) {
  TTask task;
  task.AddClause("ab", 0, false);
  task.AddClause("ba", 0, false);
  for (int32_t a = 0; a < task.EntryCount(); ++a)
    for (int32_t b = 0; b < task.EntryCount(); ++b)
      EXPECT_EQ(&task.GetEntry(a)->Relation(b), &task.GetEntry(b)->Relation(a));
  TClause* first = task.GetClause(0);
  TClause* second = task.GetClause(1);
  EXPECT_EQ(&first->Relation(1), &second->Relation(0));
}

TEST(CoreModelTest, FirstEntryStartsWithItsOwnRecordOnly) {
  // Before any projection: a lone start symbol, whose projection onto itself is checked in the
  // projection tests.
  TTask task;
  TClause* clause = new TClause(&task, 0);
  TEntry* entry = new TEntry(clause, task.FindOrAddLetter(StartSymbol));
  EXPECT_EQ(entry->TaskIndex(), 0);
  const TEntryRelation& self = entry->Relation(0);
  EXPECT_EQ(self.Weight, 1.0);
  EXPECT_EQ(self.LetterPairWeight, 0.0);
  EXPECT_FALSE(self.IsPrimary || self.InPrimaryCross || self.IsLinked || self.IsTail ||
               self.IsTopLetterPair);
}

// The same entry has a different index for each owner. Letter a occurs at positions 1 and 3 of the
// first phrase and at 1 of the second, so that last one has rank 2; the occurrence at position 3
// has index 3 in its phrase.
TEST(CoreModelTest, EntryIndexIsTheRankAmongItsLettersOccurrences) {
  TTask task;
  task.AddClause("aba", 0, false);
  task.AddClause("a", 0, false);
  TLetter* a = task.GetLetter(1);
  ASSERT_EQ(a->EntryCount(), 3);
  EXPECT_EQ(task.GetClause(1)->GetEntry(1)->Index(*a), 2);
  EXPECT_EQ(task.GetClause(0)->GetEntry(3)->Index(*task.GetClause(0)), 3);
}

TEST(CoreModelTest, SelfAddedEntriesLeaveTheirListsWhenTheLetterGoes) {
  TTask task;
  task.AddClause("ab", 0, false);
  const int32_t before = task.EntryCount();
  // A letter freed with its occurrences takes them out of the database and their phrases.
  auto expectation = task.CalcExpectations("ab", {});
  // The result is still held here, so the question's own entries and phrase must be gone although
  // the forecast lives on.
  EXPECT_EQ(task.EntryCount(), before);
  EXPECT_EQ(task.ClauseCount(), 1);
  EXPECT_EQ(task.GetClause(0)->EntryCount(), 3);
}

// ---------------------------------------------------------------------------------------------
// Forecast container

TEST(ExpectationTest, AddOrRaiseKeepsTheLargestNonZeroWeightPerLetter) {
  TTask task;
  TLetter* a = task.FindOrAddLetter('a');
  TLetter* b = task.FindOrAddLetter('b');
  TExpectation expectation;
  expectation.AddOrRaise(a, 0.0);
  EXPECT_EQ(expectation.ItemCount(), 0);
  expectation.AddOrRaise(a, 0.5);
  expectation.AddOrRaise(a, 0.25);
  EXPECT_EQ(expectation.GetItem(0)->FWeight, 0.5);
  expectation.AddOrRaise(b, 0.25);
  expectation.AddOrRaise(b, 0.5);
  EXPECT_EQ(expectation.GetItem(1)->FWeight, 0.5);
  TLetter* c = task.FindOrAddLetter('c');
  expectation.AddOrRaise(c, -0.3);
  ASSERT_EQ(expectation.ItemCount(), 3);
  EXPECT_EQ(expectation.GetItem(2)->FWeight, -0.3);
}

// The sort is not stable, and the test pins down its order of ties. Around d, a swaps with g and
// then d with e, giving g b c e and d f a. On the left b swaps with e, on the right f with a: g e
// c b, d a f. So b, c, e come out reversed while a stays before f.
TEST(ExpectationTest, SortByWeightOrdersLargestFirstAndEqualWeightsAsItsQuicksortDoes) {
  TTask task;
  TExpectation expectation;
  const std::string codes = "abcdefg";
  const double weights[] = {1.0, 3.0, 3.0, 2.0, 3.0, 1.0, 5.0};
  for (size_t i = 0; i < codes.size(); ++i)
    expectation.AddOrRaise(task.FindOrAddLetter(codes[i]), weights[i]);
  expectation.SortByWeight();
  std::string order;
  for (int32_t i = 0; i < expectation.ItemCount(); ++i)
    order.push_back(expectation.GetItem(i)->FLetter->Code());
  // Traced by hand through the partitioning: pivot d (2.0) first, then b (3.0) on the left.
  EXPECT_EQ(order, "gecbdaf");
  // Holds for any order of ties, so when only the string above fails, the tie order has changed
  // and not the sorting.
  for (int32_t i = 1; i < expectation.ItemCount(); ++i)
    EXPECT_GE(expectation.GetItem(i - 1)->FWeight, expectation.GetItem(i)->FWeight);
}

TEST(ExpectationTest, SortByWeightLeavesEmptyAndSingleListsAlone) {
  TTask task;
  TExpectation empty;
  empty.SortByWeight();
  EXPECT_EQ(empty.ItemCount(), 0);
  TExpectation single;
  single.AddOrRaise(task.FindOrAddLetter('x'), 2.0);
  single.SortByWeight();
  EXPECT_EQ(single.GetItem(0)->FLetter->Code(), 'x');
}

// ---------------------------------------------------------------------------------------------
// Guards: a failed consistency check shows its message and ends the process with exit code 1.

class GuardDeathTest : public testing::Test {
 protected:
  // In this style the child starts the test program anew and runs the test up to the guarded
  // statement, instead of going on from a fork, which is unreliable once other threads exist.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Each statement halts only its child, so the objects here stay usable for the next check. The
// indices are the nearest ones outside the range, -1 or the count itself. The texts are matched
// with case, and the forecast container's says "index" in lower case.
TEST_F(GuardDeathTest, AccessorsHaltWithTheirMessages) {
  TTask task;
  task.AddClause("ab", 0, false);
  EXPECT_EXIT(task.GetEntry(-1), testing::ExitedWithCode(1),
              "TEntriesOwner.GetEntry => Wrong Index");
  EXPECT_EXIT(task.GetEntry(task.EntryCount()), testing::ExitedWithCode(1),
              "TEntriesOwner.GetEntry => Wrong Index");
  EXPECT_EXIT(task.GetClause(task.ClauseCount()), testing::ExitedWithCode(1),
              "TTask.GetClause => Wrong Index");
  EXPECT_EXIT(task.GetLetter(task.LetterCount()), testing::ExitedWithCode(1),
              "TTask.GetLetter => Wrong Index");
  TRealArr array(3);
  EXPECT_EXIT(array.GetItem(array.HighIndex() + 1), testing::ExitedWithCode(1),
              "TRealArr.GetItem => Wrong Index");
  EXPECT_EXIT(array.SetItem(-1, 0.0), testing::ExitedWithCode(1),
              "TRealArr.SetItem => Wrong Index");
  TExpectation expectation;
  EXPECT_EXIT(expectation.GetItem(0), testing::ExitedWithCode(1),
              "TExpectation.GetItem => Wrong index");
  // Entry 0 is an occurrence of the start symbol, letter 0, so letter 1 does not own it.
  EXPECT_EXIT(task.GetEntry(0)->Index(*task.GetLetter(1)), testing::ExitedWithCode(1),
              "TEntry.Index => Wrong owner");
}

// Writes to stderr because that is the output a death test matches; anything recorded in memory
// would be lost with the child.
void RecordingHook(const std::string& message) {
  std::fprintf(stderr, "hook: %s\n", message.c_str());
}

TEST_F(GuardDeathTest, TheHookShowsTheMessageBeforeTheProcessEnds) {
  // Set before the death test, so that the child, which runs the test from its beginning, has the
  // hook too. The "hook: " prefix shows that the message came through it.
  SetGuardHook(&RecordingHook);
  EXPECT_EXIT(CheckOrHalt(false, "some message"), testing::ExitedWithCode(1), "hook: some message");
  // The hook outlives the test unless it is taken out here.
  SetGuardHook(nullptr);
  // Runs in the test process itself: if a passing check halted, the whole test program would end.
  CheckOrHalt(true, "never shown");
}

}  // namespace
