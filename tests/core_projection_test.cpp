/*
 * Builds small phrase databases and checks the relation records that adding a phrase leaves
 * between its entries and those of the phrases before it. The first tests fix hand-worked
 * pairings, including the tails that a question leaves against a rule. Random match matrices then
 * compare two ways of computing the chains, cell by cell, and the last tests rebuild from the
 * records what the link index should hold. Phrases must go in before records or the index are
 * read, stored phrase first, since several outcomes depend on which of the two came earlier.
 * Doubles are compared for exact equality throughout.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/BrainCore_u.h"
#include "core/CheckedInt.h"
#include "core/LinkIndex.h"
#include "tests/support/LiteralChains.h"
#include "core/ProjectionMatrix.h"
#include "tests/support/WordPhrase.h"

namespace {

// The relation record of entry I of the stored phrase with entry J of the new phrase.
const TEntryRelation& Pair(TClause* stored, int32_t i, TClause* added, int32_t j) {
  // Relation is addressed by the partner's index in the whole task, not by its position in the
  // phrase. Positions count the start symbol as 0, so the first letter of a text is entry 1.
  return stored->GetEntry(i)->Relation(added->GetEntry(j)->TaskIndex());
}

TEST(ProjectionTest, IdenticalPhrasesPairEqualPositionsWithWeightOne) {
  TTask task;
  TClause* stored = task.AddClause("abcab", 0, false);
  TClause* added = task.AddClause("abcab", 0, false);
  // Five letters and the start symbol make 6 entries a side, so 36 pairs are checked. The repeated
  // a and b must not become primary off the diagonal: stored position 1 and new position 4 both
  // hold a, yet are only a cross pair.
  for (int32_t i = 0; i < stored->EntryCount(); ++i)
    for (int32_t j = 0; j < added->EntryCount(); ++j) {
      const TEntryRelation& pair = Pair(stored, i, added, j);
      EXPECT_TRUE(pair.InPrimaryCross) << i << "," << j;
      EXPECT_EQ(pair.IsPrimary, i == j) << i << "," << j;
      if (i == j) {
        EXPECT_EQ(pair.Weight, 1.0) << i;
      }
    }
}

TEST(ProjectionTest, StartSymbolAloneIsOnePrimaryPairOfWeightOne) {
  TTask task;
  TClause* first = task.AddClause("", 0, false);
  TClause* second = task.AddClause("", 0, false);
  // The second round compares the added phrase with itself, so the record on its own diagonal is
  // held to the same result as the one between two phrases.
  for (TClause* stored : {first, second}) {
    const TEntryRelation& pair = Pair(stored, 0, second, 0);
    EXPECT_EQ(pair.Weight, 1.0);
    EXPECT_TRUE(pair.IsPrimary && pair.InPrimaryCross && pair.IsLinked);
  }
}

TEST(ProjectionTest, NewSymbolPairsWithTheFirstOfTwoEqualStoredSymbols) {
  TTask task;
  TClause* stored = task.AddClause("aa", 0, false);
  TClause* added = task.AddClause("a", 0, false);
  EXPECT_TRUE(Pair(stored, 1, added, 1).IsPrimary);
  EXPECT_EQ(Pair(stored, 1, added, 1).Weight, 201.0 / 304.0);
  // The equally good match with the second a is frozen: it ends as a mere cross pair.
  EXPECT_FALSE(Pair(stored, 2, added, 1).IsPrimary);
  // The pair shares the new a with the primary pair (1, 1), which puts it in that pair's cross
  // although it lost the match.
  EXPECT_TRUE(Pair(stored, 2, added, 1).InPrimaryCross);
}

TEST(ProjectionTest, StoredSymbolPairsWithTheSecondOfTwoEqualNewSymbols) {
  TTask task;
  TClause* stored = task.AddClause("a", 0, false);
  TClause* added = task.AddClause("aa", 0, false);
  // The mirror of the test before: among equal stored symbols the first wins, among equal new
  // symbols the last. Reversing a scan or changing how ties are broken would upset one of the two
  // tests.
  EXPECT_TRUE(Pair(stored, 1, added, 2).IsPrimary);
  EXPECT_FALSE(Pair(stored, 1, added, 1).IsPrimary);
}

TEST(ProjectionTest, CandidatesWithoutAPrimaryPairBelowThemAreExcluded) {
  TTask task;
  TClause* stored = task.AddClause("ab", 0, false);
  TClause* added = task.AddClause("cd", 0, false);
  EXPECT_TRUE(Pair(stored, 0, added, 0).IsPrimary);
  // Only the start symbols match here, so no primary pair follows (1, 1) or (2, 2) to enclose
  // them.
  EXPECT_FALSE(Pair(stored, 1, added, 1).IsLinked);
  EXPECT_FALSE(Pair(stored, 2, added, 2).IsLinked);
  EXPECT_FALSE(Pair(stored, 1, added, 1).InPrimaryCross);
}

TEST(ProjectionTest, SymbolBetweenTwoPrimaryPairsBecomesASecondaryLink) {
  TTask task;
  TClause* stored = task.AddClause("abc", 0, false);
  TClause* added = task.AddClause("aXc", 0, false);
  // Position 2 holds b and X, enclosed by the primary pairs of a at (1, 1) and c at (3, 3). It
  // shares no row or column with either, hence linked but outside the crosses.
  const TEntryRelation& secondary = Pair(stored, 2, added, 2);
  EXPECT_TRUE(secondary.IsLinked);
  EXPECT_FALSE(secondary.InPrimaryCross);
  // Its weight becomes the letter-pair weight of b and X, and the top one of the two phrases.
  EXPECT_EQ(secondary.LetterPairWeight, secondary.Weight);
  EXPECT_TRUE(secondary.IsTopLetterPair);
}

TEST(ProjectionTest, QuestionSymbolNeverMatches) {
  TTask task;
  const std::string question(1, QuestionSymbol);
  TClause* stored = task.AddClause(question, 0, false);
  TClause* added = task.AddClause(question, 0, false);
  EXPECT_TRUE(Pair(stored, 0, added, 0).IsPrimary);
  // Any ordinary symbol repeated like this would be primary on the diagonal; equality of the two
  // symbols must not count as a match here.
  EXPECT_FALSE(Pair(stored, 1, added, 1).IsPrimary);
  EXPECT_LT(Pair(stored, 1, added, 1).Weight, Pair(stored, 0, added, 0).Weight);
}

TEST(ProjectionTest, QuestionOntoARuleMarksTheTailsAfterTheAlignedParts) {
  TTask task;
  TClause* rule = task.AddClause("abcdef", 1, false);
  TClause* question = task.AddClause("abXY", 0, true);
  // Aligned: start, a, b. Tail: rule rows c..f against question columns X, Y.
  for (int32_t i = 0; i < rule->EntryCount(); ++i)
    for (int32_t j = 0; j < question->EntryCount(); ++j) {
      // With the start symbol at 0, a and b take positions 1 and 2 in both phrases. That leaves
      // rule rows 3 to 6 and question columns 3 to 4, 8 tail pairs out of 35.
      const bool tail = i >= 3 && j >= 3;
      EXPECT_EQ(Pair(rule, i, question, j).IsTail, tail) << i << "," << j;
      if (tail) {
        EXPECT_TRUE(Pair(rule, i, question, j).IsLinked);
      }
    }
}

TEST(ProjectionTest, NoTailWhenTheLastSymbolIsAligned) {
  TTask task;
  TClause* rule = task.AddClause("abc", 1, false);
  TClause* question = task.AddClause("abXc", 0, true);
  // The X at question position 3 lies between aligned symbols, and c ends both phrases, so nothing
  // is left over after the last aligned pair.
  for (int32_t i = 0; i < rule->EntryCount(); ++i)
    for (int32_t j = 0; j < question->EntryCount(); ++j)
      EXPECT_FALSE(Pair(rule, i, question, j).IsTail);
}

TEST(ProjectionTest, OrdinaryPhrasesNeverGetTails) {
  std::mt19937 random(7);
  TTask task;
  for (int n = 0; n < 12; ++n) {
    std::string text;
    // The length is drawn once, when the loop starts; 0 is possible and gives a phrase of the
    // start symbol alone.
    for (int k = std::uniform_int_distribution<int>(0, 6)(random); k > 0; --k)
      text.push_back("abc "[std::uniform_int_distribution<int>(0, 3)(random)]);
    task.AddClause(text, std::uniform_int_distribution<int>(-1, 1)(random), false);
  }
  // Taking b up to and including a visits each pair of entries once, with pairs inside one phrase
  // and an entry with itself among them.
  for (int32_t a = 0; a < task.EntryCount(); ++a)
    for (int32_t b = 0; b <= a; ++b) EXPECT_FALSE(task.GetEntry(a)->Relation(b).IsTail);
}

// ---------------------------------------------------------------------------------------------
// The chains by running maxima against the literal whole-rectangle computation.

TEST(ProjectionChainsTest, RunningMaximaGiveTheWholeRectangleValues) {
  std::mt19937 random(2026);
  for (int round = 0; round < 300; ++round) {
    const int32_t rows = std::uniform_int_distribution<int32_t>(1, 14)(random);
    const int32_t cols = std::uniform_int_distribution<int32_t>(1, 14)(random);
    // Sparse and dense matches, as short and long alphabets give them.
    const double density = std::uniform_real_distribution<double>(0.05, 0.9)(random);
    TProjectionMatrix fast;
    TProjectionMatrix literal;
    fast.Reset(rows, cols);
    literal.Reset(rows, cols);
    // One draw feeds both matrices, so they start from the same matches. At the largest size, 196
    // cells, the density range gives roughly 10 to 176 matches.
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j)
        fast(i, j).Match = literal(i, j).Match = std::bernoulli_distribution(density)(random);
    ComputeChains(fast);
    ComputeChainsLiterally(literal);
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) {
        const TProjectionCell& a = fast(i, j);
        const TProjectionCell& b = literal(i, j);
        // A failed ASSERT ends the whole test, so the message names the first differing cell and
        // its round.
        ASSERT_EQ(a.Before, b.Before) << round << ": " << i << "," << j;
        ASSERT_EQ(a.After, b.After) << round << ": " << i << "," << j;
        ASSERT_EQ(a.Through, b.Through) << round << ": " << i << "," << j;
        ASSERT_EQ(a.WeightedBefore, b.WeightedBefore) << round << ": " << i << "," << j;
        ASSERT_EQ(a.WeightedAfter, b.WeightedAfter) << round << ": " << i << "," << j;
        ASSERT_EQ(a.Score, b.Score) << round << ": " << i << "," << j;
      }
  }
}

TEST(CheckedIntTest, OverflowRaisesInsteadOfWrapping) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(CheckedAdd(kMax - 1, 1), kMax);
  EXPECT_THROW(CheckedAdd(kMax, 1), std::overflow_error);
  // 46340 is the largest number whose square fits: 46341 squared is 2147488281, which is 4634
  // above the maximum.
  EXPECT_THROW(CheckedMul(46341, 46341), std::overflow_error);
  EXPECT_EQ(CheckedMul(46340, 46340), 2147395600);
}

}  // namespace

// What the link index keeps of a stored phrase's records gives back exactly what the records say:
// every secondary link with its weight (worked out again from how the projection made it), the
// top letter pairs of rules with facts, and the primary pairs of rules' entries of one letter.
TEST(LinkIndexTest, KeepsWhatTheRecordsSay) {
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac", "bb a"};
  std::mt19937 random(5);
  TTask task;
  for (int phrase = 0; phrase < 24; ++phrase) {
    const std::string text = WordPhrase(random, words, 14);
    // Phrases 1, 4, 7 and so on up to 22 become rules: 8 rules among 16 facts, so the lists
    // between rules and from rules to facts both get material.
    task.AddClause(text, phrase % 3 == 1 ? 1 : 0, false);
  }
  const TLinkIndex& links = task.Links();
  int32_t weighed = 0;
  for (int32_t a = 0; a < task.EntryCount(); ++a) {
    const TEntry& entry = *task.GetEntry(a);
    // The expected lists are filled in ascending entry order and compared as whole vectors, so the
    // index must keep its partners in that order too, without duplicates.
    std::vector<int32_t> secondary;
    std::vector<int32_t> topFacts;
    std::vector<int32_t> primaryRules;
    for (int32_t b = 0; b < task.EntryCount(); ++b) {
      const TEntry& other = *task.GetEntry(b);
      const TEntryRelation& relation = entry.Relation(b);
      const bool sameClause = entry.Clause() == other.Clause();
      const bool rule = entry.Clause()->Grade() != 0;
      const bool otherRule = other.Clause()->Grade() != 0;
      if (relation.IsLinked && !relation.InPrimaryCross) secondary.push_back(b);
      if (relation.IsTopLetterPair && rule && !otherRule && !sameClause) topFacts.push_back(b);
      // Partners in the entry's own phrase count here, unlike in the list of facts above.
      if (relation.IsPrimary && rule && otherRule && entry.Letter() == other.Letter())
        primaryRules.push_back(b);
    }
    std::vector<int32_t> indexed;
    for (const TLinkIndex::TSecondaryPartner& partner :
         links.SecondaryPartners[static_cast<size_t>(a)]) {
      // Recorded before the skip below, so partners within the same phrase are still checked for
      // presence, though not for weight.
      indexed.push_back(partner.Entry);
      const TEntry& other = *task.GetEntry(partner.Entry);
      if (other.Clause() == entry.Clause()) continue;
      // The stored figure alone does not give the weight: the lengths of both phrases go in with
      // it, this entry's phrase first.
      EXPECT_EQ(
          links.Weight(partner.Weight, entry.Clause()->EntryCount(), other.Clause()->EntryCount()),
          entry.Relation(partner.Entry).Weight)
          << a << " " << partner.Entry;
      ++weighed;
    }
    EXPECT_EQ(indexed, secondary) << a;
    EXPECT_EQ(links.TopFactPartners[static_cast<size_t>(a)], topFacts) << a;
    EXPECT_EQ(links.PrimaryRulePartners[static_cast<size_t>(a)], primaryRules) << a;
  }
  // Guards against an empty success: with hardly any secondary links between phrases, the weight
  // comparison above would prove little.
  EXPECT_GT(weighed, 100);
}

// A weight whose figures do not fit a recipe is kept exactly beside it.
TEST(LinkIndexTest, RecipesOfLargeFiguresKeepTheWeightAside) {
  // All bits set marks figures that cannot be packed. Raising only the second figure from 40 to 64
  // is enough to cross the limit, and so is a large first figure beside small ones.
  EXPECT_NE(PackedWeightRecipe({3901, 40, 31}), ~0u);
  EXPECT_EQ(PackedWeightRecipe({3901, 64, 31}), ~0u);
  EXPECT_EQ(PackedWeightRecipe({1 << 19, 4, 3}), ~0u);
  TTask task;
  // Both texts are 141 characters long, 142 entries with the start symbol; the long equal runs
  // drive the figures past what a recipe holds.
  const std::string longWords = std::string(70, 'a') + " " + std::string(70, 'b');
  task.AddClause(longWords, 0, false);
  task.AddClause(std::string(69, 'a') + " x " + std::string(69, 'b'), 0, false);
  // Shows that some weight really was kept aside; without this the loop below could pass on packed
  // recipes alone.
  EXPECT_FALSE(task.Links().OverflowWeights.empty());
  for (int32_t a = 0; a < task.EntryCount(); ++a)
    for (const TLinkIndex::TSecondaryPartner& partner :
         task.Links().SecondaryPartners[static_cast<size_t>(a)]) {
      const TEntry& entry = *task.GetEntry(a);
      const TEntry& other = *task.GetEntry(partner.Entry);
      if (other.Clause() == entry.Clause()) continue;
      // The lookup is the same call for packed weights and for those kept aside, so a reader of
      // the index need not tell them apart.
      EXPECT_EQ(task.Links().Weight(partner.Weight, entry.Clause()->EntryCount(),
                                    other.Clause()->EntryCount()),
                entry.Relation(partner.Entry).Weight);
    }
}
