// The explanation of a forecast: what it says must be what the forecast computed, bit for bit,
// and asking for it must change nothing of the forecast.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/Explanation.h"
#include "tests/reference/LiteralCore.h"
#include "tests/support/GroupedTolerance.h"
#include "tests/support/WordPhrase.h"

namespace {

// Grade is passed unchanged to AddClause. In the tables here 0 stores a fact, 1 a rule and -1 a
// phrase graded negative.
struct TTraining {
  const char* Text;
  int32_t Grade;
};

// Comparing representations is stricter than comparing doubles: 0.0 and -0.0 differ here although
// == calls them equal, and a NaN matches another NaN with the same bits.
uint64_t Bits(double value) {
  return std::bit_cast<uint64_t>(value);
}

// A forecast asked with its explanation.
struct TExplained {
  std::unique_ptr<TExpectation> Expectation;
  // Filled by the forecast itself while it runs, so its figures belong to the Expectation beside
  // it and not to a second calculation.
  TExplanation Explanation;
};

// The forecast writes through the address of a member of the local result, so that address is good
// only during the call. The empty third argument means that no progress callback is given.
TExplained Explain(TTask& task, const std::string& question, const TForecastOptions& options = {}) {
  TExplained explained;
  explained.Expectation = task.CalcExpectations(question, options, {}, &explained.Explanation);
  return explained;
}

// Returns a reference into the explanation, which must therefore outlive it.
const TExplanation::TItem& ItemOf(const TExplanation& explanation, char code) {
  const auto found =
      std::find_if(explanation.Items.begin(), explanation.Items.end(),
                   [&](const TExplanation::TItem& item) { return item.Code == code; });
  // A gtest ASSERT needs a function returning void, so a missing item is reported by an exception,
  // which ends the calling test as a failure.
  if (found == explanation.Items.end()) throw std::runtime_error(std::string("no item ") + code);
  return *found;
}

// The values of the item's rules added in rule order from 0.0.
double SumOfRuleValues(const TExplanation::TItem& item) {
  // Floating-point addition is not associative, so starting at 0.0 and keeping the rule order are
  // both part of the result. Another order could change the last bits and fail the bitwise
  // comparisons with the weight.
  double sum = 0.0;
  for (const TExplanation::TRulePart& part : item.Rules) sum += part.Value;
  return sum;
}

// The explanation holds the forecast's items in its order, and each item's rule values add up to
// its weight.
void ExpectItemsAddUp(const TExplanation& explanation, const TExpectation& expectation) {
  // The later lines index the forecast with the explanation's positions, so a differing count must
  // stop here. The ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(explanation.Items.size(), static_cast<size_t>(expectation.ItemCount()));
  for (size_t i = 0; i < explanation.Items.size(); ++i) {
    const TExplanation::TItem& item = explanation.Items[i];
    const TExpectationItem& expected = *expectation.GetItem(static_cast<int32_t>(i));
    EXPECT_EQ(item.Code, expected.FLetter->Code());
    EXPECT_EQ(Bits(item.Weight), Bits(expected.FWeight)) << item.Code;
    EXPECT_EQ(Bits(SumOfRuleValues(item)), Bits(item.Weight)) << item.Code;
    // An item carries a part for every rule, in step with explanation.Rules, even where a rule
    // gives it nothing. Other checks rely on this and use one index for both lists.
    EXPECT_EQ(item.Rules.size(), explanation.Rules.size());
    // Phrase and Position must name a real occurrence of the symbol. The stored text includes the
    // start symbol at position 0, so positions count from there, and at() throws on an index
    // outside the text.
    EXPECT_EQ(explanation.Phrases.at(static_cast<size_t>(item.Phrase))
                  .Text.at(static_cast<size_t>(item.Position)),
              item.Code);
  }
}

// ---------------------------------------------------------------------------------------------
// The examples the forecast is defined by

TEST(ExplanationTest, FactsCarryXThroughBothRulesAndTheRulesCarryEDirectly) {
  // Phrases are numbered in the order they are added: the facts become 0 to 2, the rules 3 and 4,
  // and the question follows them as 5.
  TTask task;
  for (const char* fact : {"sazbt", "sczdt", "sXzYt"}) task.AddClause(fact, 0, false);
  for (const char* rule : {"wbqae", "wdqce"}) task.AddClause(rule, 1, false);
  const TExplained explained = Explain(task, "wYq");
  const TExplanation& explanation = explained.Explanation;
  ExpectItemsAddUp(explanation, *explained.Expectation);
  EXPECT_EQ(explanation.Question, "wYq");
  ASSERT_EQ(explanation.Phrases.size(), 6u);
  EXPECT_EQ(explanation.Phrases.back().Text, "\x01wYq");

  // Both rules: the first four entries present (b or d through its link with Y), the last two
  // absent, so the entry after q leads with the activity 6.
  ASSERT_EQ(explanation.Rules.size(), 2u);
  for (const TExplanation::TRule& rule : explanation.Rules) {
    SCOPED_TRACE(rule.Phrase);
    EXPECT_EQ(rule.Presence, (std::vector<double>{1, 1, 1, 1, 0, 0}));
    // Each figure equals the present entries before that position plus the absent ones from it on.
    // At position 4 that is 4 + 2 = 6, at position 5 it is 4 + 1 = 5, and at position 0 it is 0 +
    // 2 = 2.
    EXPECT_EQ(rule.Activity, (std::vector<double>{2, 3, 4, 5, 6, 5}));
    // No symbol occurs twice within either rule, so each entry has the largest activity of its
    // symbol and all six lead.
    EXPECT_EQ(rule.Leading, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(rule.PhraseActivity.at(2), 1.0) << "sXzYt";
    EXPECT_EQ(rule.PhraseActivity.back(), 1.0) << "the question";
  }

  const TExplanation::TItem& x = ItemOf(explanation, 'X');
  // Both rules give 6, and 6 + 6 = 12.
  EXPECT_EQ(x.Weight, 12.0);
  EXPECT_EQ(x.Phrase, 2);
  // Position 0 of the stored fact is the start symbol and 1 is s, which puts X at 2.
  EXPECT_EQ(x.Position, 2);
  ASSERT_EQ(x.Rules.size(), 2u);
  for (size_t r = 0; r < 2; ++r) {
    const TExplanation::TRulePart& part = x.Rules[r];
    SCOPED_TRACE(part.Rule);
    // Rule holds the phrase number and not the index in Rules, and the two rules were stored after
    // three facts.
    EXPECT_EQ(part.Rule, static_cast<int32_t>(3 + r));
    EXPECT_EQ(part.Value, 6.0);
    EXPECT_EQ(part.FactsValue(), 6.0);
    EXPECT_EQ(part.DirectValue(), 0.0);
    EXPECT_TRUE(part.Direct.empty());
    ASSERT_EQ(part.Facts.size(), 1u);
    const TExplanation::TThroughFact& fact = part.Facts[0];
    EXPECT_EQ(fact.Leading, 4) << "a, resp. c";
    EXPECT_EQ(fact.Activity, 6.0);
    EXPECT_EQ(fact.Fact, 2);
    EXPECT_EQ(fact.FactActivity, 1.0);
    EXPECT_EQ(Bits(fact.Amount), Bits(fact.Factor * 6.0));
    // With a single addition, Sum is Factor * 6 and WeightSum is Factor. Their quotient is 6
    // whatever the factor is, which is why the value above can be checked as a plain number.
    EXPECT_EQ(part.Sum, fact.Amount);
    EXPECT_EQ(part.WeightSum, fact.Factor);
  }

  // The symbol e occurs in the two rules and in no fact, so its value can only come directly. Each
  // rule gives 5, the activity of its last entry, and 5 + 5 = 10.
  const TExplanation::TItem& e = ItemOf(explanation, 'e');
  EXPECT_EQ(e.Weight, 10.0);
  for (const TExplanation::TRulePart& part : e.Rules) {
    SCOPED_TRACE(part.Rule);
    EXPECT_EQ(part.Value, 5.0);
    EXPECT_EQ(part.DirectValue(), 5.0);
    EXPECT_TRUE(part.Facts.empty());
    // Without this check the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(part.Direct.empty());
    for (const TExplanation::TDirect& direct : part.Direct) {
      EXPECT_EQ(direct.Leading, 5);
      EXPECT_EQ(direct.Activity, 5.0);
    }
  }
}

struct TFiguresCase {
  const char* Name;
  std::vector<TTraining> Training;
  const char* Question;
};

class ExplanationFiguresTest : public testing::TestWithParam<TFiguresCase> {};

// Trains two databases alike, asks one with an explanation and the other without, and compares the
// items bit by bit. A forecast leaves activities in its database, so asking both ways in one
// database would not start from equal states.
TEST_P(ExplanationFiguresTest, RuleValuesAddUpToEveryWeightAndChangeNoBit) {
  const TFiguresCase& c = GetParam();
  TTask explained;
  TTask plain;
  for (const TTraining& training : c.Training) {
    explained.AddClause(training.Text, training.Grade, false);
    plain.AddClause(training.Text, training.Grade, false);
  }
  const TExplained result = Explain(explained, c.Question);
  const auto expected = plain.CalcExpectations(c.Question, {});
  // Both forecasts are read with the same index below, so unequal counts have to end the test
  // first.
  ASSERT_EQ(result.Expectation->ItemCount(), expected->ItemCount());
  for (int32_t i = 0; i < expected->ItemCount(); ++i) {
    EXPECT_EQ(result.Expectation->GetItem(i)->FLetter->Code(),
              expected->GetItem(i)->FLetter->Code());
    EXPECT_EQ(Bits(result.Expectation->GetItem(i)->FWeight), Bits(expected->GetItem(i)->FWeight));
  }
  ExpectItemsAddUp(result.Explanation, *result.Expectation);
}

const std::vector<TTraining> kRule = {{"abcdef", 1}};

// The cases cover the edges: no phrases at all, facts without a rule, an empty question, a
// question that already holds the whole rule, and the same rule stored twice so that two equal
// parts must add up.
INSTANTIATE_TEST_SUITE_P(
    Figures, ExplanationFiguresTest,
    testing::Values(TFiguresCase{"EmptyDatabase", {}, "abc"},
                    TFiguresCase{"FactsOnly", {{"abcdef", 0}, {"abc", 0}}, "ab"},
                    TFiguresCase{"EmptyText", kRule, ""}, TFiguresCase{"Prefix", kRule, "abc"},
                    TFiguresCase{"UnknownSymbolLinkedToB", kRule, "aXc"},
                    TFiguresCase{"WholeRule", kRule, "abcdef"},
                    TFiguresCase{"RuleTwice", {{"abcdef", 1}, {"abcdef", 1}}, "abc"},
                    TFiguresCase{"PenalisedRule", {{"abcdef", -1}}, "abc"},
                    TFiguresCase{
                        "ThroughFacts",
                        {{"sazbt", 0}, {"sczdt", 0}, {"sXzYt", 0}, {"wbqae", 1}, {"wdqce", 1}},
                        "wYq"}),
    [](const testing::TestParamInfo<TFiguresCase>& info) { return std::string(info.param.Name); });

TEST(ExplanationTest, TheProfilePeaksWhereThePresentBeginningEndsAndEachRuleGivesItsPart) {
  TTask task;
  task.AddClause("abcdef", 1, false);
  // Storing the same text again makes a second rule; the two are not merged, as the count of rules
  // below confirms.
  task.AddClause("abcdef", 1, false);
  const TExplained explained = Explain(task, "abc");
  const TExplanation& explanation = explained.Explanation;
  ASSERT_EQ(explanation.Rules.size(), 2u);
  EXPECT_EQ(explanation.Rules[0].Presence, (std::vector<double>{1, 1, 1, 1, 0, 0, 0}));
  // The start symbol, a, b and c are present and d, e and f are absent. The peak is at d with 4 +
  // 3 = 7; on either side the figure drops by one per position, down to 0 + 3 = 3 at the start and
  // 4 + 1 = 5 at f.
  EXPECT_EQ(explanation.Rules[0].Activity, (std::vector<double>{3, 4, 5, 6, 7, 6, 5}));
  const TExplanation::TItem& d = ItemOf(explanation, 'd');
  EXPECT_EQ(d.Weight, 14.0);
  // The d of phrase 1 has the same sum, 7 + 7 = 14, so this also fixes how a tie is settled.
  EXPECT_EQ(d.Phrase, 0) << "the first occurrence with the largest sum";
  EXPECT_EQ(d.Position, 4);
  for (const TExplanation::TRulePart& part : d.Rules) {
    EXPECT_EQ(part.Value, 7.0);
    ASSERT_FALSE(part.Direct.empty());
    EXPECT_EQ(part.Direct[0].Leading, 4);
  }
  // The start symbol is matched in the question: it leads but offers nothing.
  EXPECT_EQ(explanation.Rules[0].Leading.front(), 0);
  // RuleOf is asked by phrase number and answers with a pointer into Rules. Here the numbers 0 and
  // 1 are the rules and 2 is the question, for which it gives null.
  EXPECT_EQ(explanation.RuleOf(1), &explanation.Rules[1]);
  EXPECT_EQ(explanation.RuleOf(2), nullptr) << "the question is no rule";
}

// The rows are the stored phrase's entries and the columns the question's, as the projection
// left them: primary along an identical beginning, tails after the aligned part of a rule.
TEST(ExplanationTest, AlignmentsHoldTheQuestionsRecordsWithEveryStoredPhrase) {
  TTask task;
  task.AddClause("abc", 0, false);
  task.AddClause("abcd", 1, false);
  const TExplained explained = Explain(task, "aX");
  const TExplanation& explanation = explained.Explanation;
  // There is one alignment per stored phrase and none of the question with itself.
  ASSERT_EQ(explanation.Alignments.size(), 2u);
  const TExplanation::TAlignment& fact = explanation.Alignments[0];
  // Both counts include the start symbol: 1 + 3 rows for "abc" and 1 + 2 columns for "aX".
  EXPECT_EQ(fact.Rows, 4);
  EXPECT_EQ(fact.Columns, 3);
  EXPECT_TRUE(fact.Record(0, 0).IsPrimary);
  EXPECT_TRUE(fact.Record(1, 1).IsPrimary);
  EXPECT_FALSE(fact.Record(1, 2).IsPrimary);
  for (int32_t row = 0; row < fact.Rows; ++row)
    for (int32_t column = 0; column < fact.Columns; ++column)
      EXPECT_FALSE(fact.Record(row, column).IsTail) << "no tails in facts";
  const TExplanation::TAlignment& rule = explanation.Alignments[1];
  EXPECT_EQ(rule.Rows, 5);
  for (int32_t row = 0; row < rule.Rows; ++row) {
    // Column 2 is X. Rows 0 and 1, the start symbol and a, belong to the identical beginning, so
    // tails can start only at row 2.
    EXPECT_EQ(rule.Record(row, 2).IsTail, row >= 2) << "b, c, d against X: row " << row;
    EXPECT_FALSE(rule.Record(row, 1).IsTail) << row;
  }
}

TEST(ExplanationTest, ItemsFollowTheSortedForecast) {
  TTask task;
  task.AddClause("abcdef", 1, false);
  TExplained explained = Explain(task, "");
  explained.Expectation->SortByWeight();
  // Sorting moves only the expectation's items. The explanation keeps the order of the forecast
  // until it is told to follow, so this call has to come after SortByWeight.
  explained.Explanation.OrderItemsLike(*explained.Expectation);
  std::string codes;
  for (const TExplanation::TItem& item : explained.Explanation.Items) codes += item.Code;
  // Only the start symbol is present in an empty question, so the activity falls along the rule,
  // from 1 + 6 = 7 at a to 1 + 1 = 2 at f.
  EXPECT_EQ(codes, "abcdef");
}

// ---------------------------------------------------------------------------------------------
// Random databases, against a twin forecast without explanation and the literal reference

// A phrase over a small alphabet, now and then of one repeated chunk, so that links and facts
// form.
std::string RandomText(std::mt19937& random, const std::string& alphabet, uint32_t maxLength) {
  // The length runs from 0 to maxLength inclusive, so empty phrases and empty questions occur as
  // well.
  const uint32_t length = random() % (maxLength + 1);
  std::string text;
  if (random() % 4 == 0) {
    // The chunk is drawn by the same function and may be empty or itself made of repeats. An empty
    // chunk gives an empty text whatever length was drawn, since the loop below could not grow it.
    const std::string chunk = RandomText(random, alphabet, 3);
    while (!chunk.empty() && text.size() < length) text += chunk;
    // Cuts the last chunk to size: chunk "ab" with length 5 grows to "ababab" and is cut to
    // "ababa". The minimum keeps resize from padding a shorter text with null characters.
    text.resize(std::min<size_t>(text.size(), length));
    return text;
  }
  for (uint32_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
  return text;
}

// TaskIndex of the entry at Position of Phrase: entries are created phrase by phrase.
int32_t TaskIndexOf(const TExplanation& explanation, int32_t phrase, int32_t position) {
  // Adds the lengths of the phrases before, start symbols included. With "\x01ab" and "\x01c"
  // stored first and second, position 1 of phrase 1 gives 3 + 1 = 4.
  int32_t index = position;
  for (int32_t p = 0; p < phrase; ++p)
    index += static_cast<int32_t>(explanation.Phrases[static_cast<size_t>(p)].Text.size());
  return index;
}

void ExpectSameRecord(const TEntryRelation& a, const literal::EntryRelation& b) {
  EXPECT_EQ(Bits(a.Weight), Bits(b.Weight));
  EXPECT_EQ(a.IsPrimary, b.IsPrimary);
  EXPECT_EQ(a.InPrimaryCross, b.InPrimaryCross);
  EXPECT_EQ(a.IsLinked, b.IsLinked);
  EXPECT_EQ(a.IsTail, b.IsTail);
  EXPECT_EQ(a.IsTopLetterPair, b.IsTopLetterPair);
}

// Every figure of the explanation against what the reference computed on its way.
void ExpectMatchesTrace(const TExplanation& explanation, const literal::ForecastTrace& trace) {
  ASSERT_EQ(explanation.Rules.size(), trace.rules.size());
  // One total per entry of the whole database, question included, indexed as TaskIndexOf counts.
  // Without rules it stays empty, and the item loop below, which indexes it, then relies on the
  // forecast offering no items.
  std::vector<double> sums(trace.rules.empty() ? 0 : trace.rules[0].value.size(), 0.0);
  for (size_t r = 0; r < trace.rules.size(); ++r) {
    const TExplanation::TRule& rule = explanation.Rules[r];
    const literal::ForecastTrace::Rule& traced = trace.rules[r];
    EXPECT_EQ(rule.Phrase, traced.index);
    ASSERT_EQ(rule.Presence.size(), traced.presence.size());
    ASSERT_EQ(rule.Activity.size(), traced.activity.size());
    for (size_t k = 0; k < rule.Presence.size(); ++k) {
      EXPECT_EQ(Bits(rule.Presence[k]), Bits(traced.presence[k])) << "rule " << r << " entry " << k;
      EXPECT_EQ(Bits(rule.Activity[k]), Bits(traced.activity[k])) << "rule " << r << " entry " << k;
    }
    // The leading entries: those with the largest activity of their symbol.
    const std::string& text = explanation.Phrases[static_cast<size_t>(rule.Phrase)].Text;
    // Worked out anew from the definition by comparing each entry with all others of its symbol.
    // The comparison is strict, so entries tied for the largest activity all lead: if a has 5, 3
    // and 5 in a rule, its first and third entries do.
    std::vector<int32_t> leading;
    for (size_t k = 0; k < text.size(); ++k) {
      bool largest = true;
      for (size_t j = 0; j < text.size(); ++j)
        if (text[j] == text[k] && traced.activity[j] > traced.activity[k]) largest = false;
      if (largest) leading.push_back(static_cast<int32_t>(k));
    }
    EXPECT_EQ(rule.Leading, leading) << "rule " << r;
    // Added in rule order from 0.0, as the weights are, so that the totals can be compared with
    // them bit for bit.
    for (size_t k = 0; k < sums.size(); ++k) sums[k] += traced.value[k];
  }

  for (const TExplanation::TItem& item : explanation.Items) {
    SCOPED_TRACE(std::string("item ") + item.Code);
    // The reference numbers entries through the whole database, while an item names its phrase and
    // the position in it.
    const int32_t entry = TaskIndexOf(explanation, item.Phrase, item.Position);
    // The first occurrence of the symbol with the largest sum.
    for (int32_t p = 0, k = 0; p < static_cast<int32_t>(explanation.Phrases.size()); ++p)
      for (const char code : explanation.Phrases[static_cast<size_t>(p)].Text) {
        if (code == item.Code) {
          EXPECT_LE(sums[static_cast<size_t>(k)], item.Weight);
          // No occurrence may exceed the weight, and those before the chosen one must stay
          // strictly below it. An equal sum after it is allowed, which makes the chosen occurrence
          // the first of the largest.
          if (k < entry) {
            EXPECT_LT(sums[static_cast<size_t>(k)], item.Weight);
          }
        }
        // Counts every entry, also those of other symbols, to stay in step with the numbering of
        // the totals.
        ++k;
      }
    EXPECT_EQ(Bits(sums[static_cast<size_t>(entry)]), Bits(item.Weight));

    // The item's parts, the reference's rules and the explanation's rules are parallel lists, so r
    // picks the same rule in all three.
    for (size_t r = 0; r < item.Rules.size(); ++r) {
      const TExplanation::TRulePart& part = item.Rules[r];
      const literal::ForecastTrace::Rule& traced = trace.rules[r];
      const TExplanation::TRule& rule = explanation.Rules[r];
      const size_t e = static_cast<size_t>(entry);
      EXPECT_EQ(part.Rule, traced.index);
      EXPECT_EQ(Bits(part.Value), Bits(traced.value[e])) << "rule " << r;
      EXPECT_EQ(Bits(part.Sum), Bits(traced.sum[e])) << "rule " << r;
      EXPECT_EQ(Bits(part.WeightSum), Bits(traced.weightSum[e])) << "rule " << r;
      // The additions, in their order, give both accumulators; each names what it came from.
      double sum = 0.0;
      double weightSum = 0.0;
      for (const TExplanation::TDirect& direct : part.Direct) {
        EXPECT_EQ(Bits(direct.Activity),
                  Bits(rule.Activity.at(static_cast<size_t>(direct.Leading))));
        sum += direct.Activity;
        // A direct addition counts with weight 1, while one through a fact counts with its Factor,
        // both in Amount and in the sum of weights.
        weightSum += 1.0;
      }
      for (const TExplanation::TThroughFact& fact : part.Facts) {
        // A fact can carry only a symbol of its own text, so the fact named is the phrase in which
        // the item's occurrence lies.
        EXPECT_EQ(fact.Fact, item.Phrase);
        EXPECT_EQ(Bits(fact.Activity), Bits(rule.Activity.at(static_cast<size_t>(fact.Leading))));
        EXPECT_EQ(Bits(fact.FactActivity),
                  Bits(rule.PhraseActivity.at(static_cast<size_t>(fact.Fact))));
        EXPECT_GE(fact.Factor, 1.0);
        EXPECT_LE(fact.Factor, 2.0);
        // The grouping matters for the last bits: the two activities are multiplied first and the
        // factor is applied to their product.
        EXPECT_EQ(Bits(fact.Amount), Bits(fact.Factor * (fact.Activity * fact.FactActivity)));
        sum += fact.Amount;
        weightSum += fact.Factor;
      }
      EXPECT_TRUE(part.Direct.empty() || part.Facts.empty()) << "an occurrence is reached one way";
      EXPECT_EQ(Bits(sum), Bits(part.Sum)) << "rule " << r;
      EXPECT_EQ(Bits(weightSum), Bits(part.WeightSum)) << "rule " << r;
      // One of the two lists is empty, so one summand should be zero and the addition loses no
      // bits.
      EXPECT_EQ(Bits(part.DirectValue() + part.FactsValue()), Bits(part.Value)) << "rule " << r;
    }
  }

  // The question is the last phrase and has no alignment. Since it is always among the phrases,
  // the subtraction cannot wrap below zero.
  ASSERT_EQ(explanation.Alignments.size(), explanation.Phrases.size() - 1);
  for (int32_t p = 0; p < static_cast<int32_t>(explanation.Alignments.size()); ++p) {
    const TExplanation::TAlignment& alignment = explanation.Alignments[static_cast<size_t>(p)];
    ASSERT_EQ(static_cast<size_t>(alignment.Columns), trace.questionRows.size());
    ASSERT_EQ(alignment.Rows,
              static_cast<int32_t>(explanation.Phrases[static_cast<size_t>(p)].Text.size()));
    for (int32_t row = 0; row < alignment.Rows; ++row)
      for (int32_t column = 0; column < alignment.Columns; ++column) {
        SCOPED_TRACE(testing::Message() << "phrase " << p << " cell " << row << "," << column);
        // The two sides are stored crosswise: the explanation has the stored phrase in its rows,
        // while the reference keeps one row per question entry and indexes it by the entry's
        // number in the whole database.
        ExpectSameRecord(alignment.Record(row, column),
                         trace.questionRows[static_cast<size_t>(column)].at(
                             static_cast<size_t>(TaskIndexOf(explanation, p, row))));
      }
  }
}

// The forecasts with and without explanation give the same items and leave the same working
// fields.
void ExpectSameForecast(const TExpectation& a, const TExpectation& b, const TTask& taskA,
                        const TTask& taskB) {
  ASSERT_EQ(a.ItemCount(), b.ItemCount());
  for (int32_t i = 0; i < a.ItemCount(); ++i) {
    EXPECT_EQ(a.GetItem(i)->FLetter->Code(), b.GetItem(i)->FLetter->Code());
    EXPECT_EQ(Bits(a.GetItem(i)->FWeight), Bits(b.GetItem(i)->FWeight));
  }
  // Goes by the first database's count and reads both, so the two must have been given the same
  // phrases.
  for (int32_t c = 0; c < taskA.ClauseCount(); ++c)
    EXPECT_EQ(Bits(taskA.GetClause(c)->Activity()), Bits(taskB.GetClause(c)->Activity()));
}

// Each seed builds a small database three times over, with the explanation, without it and as the
// reference, and puts the same questions to all three.
TEST(ExplanationRandomTest, EveryFigureIsWhatTheForecastComputedAndNoBitChanges) {
  const char* const alphabets[] = {"ab", "abc", "abcde ", "ab "};
  for (uint32_t seed = 1; seed <= 160; ++seed) {
    SCOPED_TRACE(seed);
    // The standard fixes this generator's output, and the draws are taken by remainder instead of
    // through a distribution, so a seed names the same case everywhere. Adding or moving a draw
    // changes the cases of every seed.
    std::mt19937 random(seed);
    const std::string alphabet = alphabets[seed % std::size(alphabets)];
    TTask explained;
    TTask plain;
    literal::Database reference;
    std::vector<std::string> stored;
    for (uint32_t n = 1 + random() % 8; n > 0; --n) {
      const std::string text = RandomText(random, alphabet, 8);
      // Gives -1, 0 or 1. The cast comes before the subtraction because the generator's type is
      // unsigned and 0 - 1 would wrap.
      const int32_t grade = static_cast<int32_t>(random() % 3) - 1;
      stored.push_back(text);
      explained.AddClause(text, grade, false);
      plain.AddClause(text, grade, false);
      reference.AddClause(text, grade, false);
    }
    // The three questions go to the same databases, so the later ones also start from what earlier
    // forecasts left there. All three databases must therefore be asked in the same order.
    for (int forecast = 0; forecast < 3; ++forecast) {
      const std::string& source = stored[random() % stored.size()];
      // One question in three is random and may contain X, which no stored phrase has. The others
      // are beginnings of a stored phrase, from the empty text to the whole of it.
      const std::string question = random() % 3 == 0
                                       ? RandomText(random, alphabet + "X", 5)
                                       : source.substr(0, random() % (source.size() + 1));
      SCOPED_TRACE(question);
      const TExplained result = Explain(explained, question);
      const auto expected = plain.CalcExpectations(question, {});
      ExpectSameForecast(*result.Expectation, *expected, explained, plain);
      ExpectItemsAddUp(result.Explanation, *result.Expectation);
      literal::ForecastTrace trace;
      reference.CalcExpectations(question, &trace);
      ExpectMatchesTrace(result.Explanation, trace);
      // A failed ASSERT in a helper returns only from that helper. Stopping here keeps the output
      // to the first failing question instead of repeating errors for the remaining seeds.
      if (testing::Test::HasFailure()) return;
    }
  }
}

// Large enough that the rules are evaluated on several threads, each writing its own records.
TEST(ExplanationRandomTest, RulesEvaluatedSideBySideRecordTheSameAsOnOneThread) {
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac", "dab", "ed", "a"};
  std::mt19937 random(5);
  TTask single;
  TTask several;
  single.SetWorkerLimit(1);
  several.SetWorkerLimit(8);
  for (int phrase = 0; phrase < 36; ++phrase) {
    // The text is drawn once and given to both databases; a draw for each would make them differ.
    const std::string text = WordPhrase(random, words, 12);
    // Every fourth phrase is a rule, so the 36 phrases make 9 rules and 27 facts.
    single.AddClause(text, phrase % 4 == 3 ? 1 : 0, false);
    several.AddClause(text, phrase % 4 == 3 ? 1 : 0, false);
  }
  for (const char* question : {"ab c", "dab ba", "ca"}) {
    SCOPED_TRACE(question);
    const TExplained one = Explain(single, question);
    const TExplained many = Explain(several, question);
    ExpectSameForecast(*one.Expectation, *many.Expectation, single, several);
    ExpectItemsAddUp(many.Explanation, *many.Expectation);
    ASSERT_EQ(one.Explanation.Items.size(), many.Explanation.Items.size());
    // Indexes the second explanation with the bounds of the first, which the checks before must
    // have found alike.
    for (size_t i = 0; i < one.Explanation.Items.size(); ++i)
      for (size_t r = 0; r < one.Explanation.Items[i].Rules.size(); ++r) {
        const TExplanation::TRulePart& a = one.Explanation.Items[i].Rules[r];
        const TExplanation::TRulePart& b = many.Explanation.Items[i].Rules[r];
        EXPECT_EQ(Bits(a.Sum), Bits(b.Sum));
        EXPECT_EQ(Bits(a.WeightSum), Bits(b.WeightSum));
        EXPECT_EQ(a.Direct.size(), b.Direct.size());
        EXPECT_EQ(a.Facts.size(), b.Facts.size());
      }
  }
}

// In the grouped order the explanation is that of the grouped forecast: asking for it changes no
// bit, the rules' values still add up to every weight exactly, and every weight lies within the
// tolerance of the exact order's, though the phrase activities it shows differ in their last bits.
TEST(ExplanationRandomTest, InTheGroupedOrderTheRulesValuesStillAddUpToEveryWeight) {
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac", "dab", "ed", "a"};
  std::mt19937 random(5);
  TTask explained;
  TTask plain;
  // The exact order needs a database of its own, because the forecasts leave their phrase
  // activities behind.
  TTask exact;
  const TForecastOptions groupedOrder{.Summation = TSummation::Grouped, .GroupedFrom = 0};
  for (int phrase = 0; phrase < 48; ++phrase) {
    const std::string text = WordPhrase(random, words, 14);
    for (TTask* task : {&explained, &plain, &exact})
      task->AddClause(text, phrase % 4 == 3 ? 1 : 0, false);
  }
  // Counts the activities whose bits the grouped order changed.
  int32_t differingActivities = 0;
  for (const char* question : {"ab c", "dab ba", "ca"}) {
    SCOPED_TRACE(question);
    const TExplained result = Explain(explained, question, groupedOrder);
    const auto expected = plain.CalcExpectations(question, groupedOrder);
    ExpectSameForecast(*result.Expectation, *expected, explained, plain);
    ExpectItemsAddUp(result.Explanation, *result.Expectation);
    const TExplained inExact = Explain(exact, question);
    EXPECT_EQ(FirstWeightBeyondTolerance(*inExact.Expectation, *result.Expectation), "");
    ASSERT_EQ(result.Explanation.Rules.size(), inExact.Explanation.Rules.size());
    for (size_t r = 0; r < result.Explanation.Rules.size(); ++r) {
      const std::vector<double>& grouped = result.Explanation.Rules[r].PhraseActivity;
      const std::vector<double>& exactly = inExact.Explanation.Rules[r].PhraseActivity;
      ASSERT_EQ(grouped.size(), exactly.size());
      for (size_t c = 0; c < grouped.size(); ++c) {
        EXPECT_TRUE(WithinGroupedTolerance(exactly[c], grouped[c])) << r << " " << c;
        if (Bits(exactly[c]) != Bits(grouped[c])) ++differingActivities;
      }
    }
  }
  // If grouping had silently not taken place, all comparisons above would still pass. At least one
  // differing bit shows that the two orders were really compared.
  EXPECT_GT(differingActivities, 0);
}

// The explanation's records are counted in the budget before they are made: a budget that holds
// the forecast alone refuses the explanation with the budget's error, and the database is left as
// after a finished forecast, on one thread and on several.
TEST(ExplanationBudgetTest, AnExplanationBeyondTheBudgetIsRefusedAndChangesNothing) {
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac", "dab", "ed", "a"};
  for (const unsigned workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    std::mt19937 random(7);
    TTask task;
    TTask twin;
    for (TTask* database : {&task, &twin}) database->SetWorkerLimit(workers);
    for (int phrase = 0; phrase < 30; ++phrase) {
      const std::string text = WordPhrase(random, words, 14);
      task.AddClause(text, phrase % 4 == 3 ? 1 : 0, false);
      twin.AddClause(text, phrase % 4 == 3 ? 1 : 0, false);
    }
    const std::string question = "dab ca b ab";
    // Run before the budget is measured, so that memory kept between forecasts is already part of
    // MemoryInUse and does not count as headroom.
    task.CalcExpectations(question, {});  // the caches a forecast keeps
    twin.CalcExpectations(question, {});
    // The least budget that holds the forecast itself.
    for (uint64_t headroom = 0;; headroom += 1024) {
      // The search goes up from zero in steps of 1024, so the budget found exceeds the least
      // sufficient one by less than a step. A coarser step could leave enough room for the
      // explanation, and the refusal expected below would not come.
      task.SetMemoryBudget(task.MemoryInUse() + headroom);
      try {
        task.CalcExpectations(question, {});
        break;
      } catch (const TMemoryBudgetError&) {
      }
    }
    // The twin finishes one forecast to match the successful one. The refused attempts need no
    // counterpart, because they must leave the same state as a finished forecast.
    twin.CalcExpectations(question, {});
    TExplanation explanation;
    EXPECT_THROW(task.CalcExpectations(question, {}, {}, &explanation), TMemoryBudgetError);
    EXPECT_TRUE(explanation.Items.empty());
    // Lifts the limit so that the comparison can ask for the explanation that was just refused.
    task.SetMemoryBudget(std::numeric_limits<uint64_t>::max());
    const TExplained explained = Explain(task, question);
    const TExplained expected = Explain(twin, question);
    // If the refused request had left anything behind in the items or phrase activities, this
    // comparison with the twin, which was never refused, would show it.
    ExpectSameForecast(*explained.Expectation, *expected.Expectation, task, twin);
    ExpectItemsAddUp(explained.Explanation, *explained.Expectation);
  }
}

}  // namespace
