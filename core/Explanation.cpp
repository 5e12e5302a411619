/*
 * Answers questions about a finished explanation from its own figures: the shares of a rule's
 * value, single alignment records and a rule's profile. It can also put the items in a forecast's
 * order.
 */
#include "core/Explanation.h"

#include <algorithm>
#include <unordered_map>

#include "util/MyFunc.h"

double TExplanation::TRulePart::DirectValue() const {
  double sum = 0.0;
  for (const TDirect& direct : Direct) sum += direct.Activity;
  return SafeDivide(sum, WeightSum);
}

double TExplanation::TRulePart::FactsValue() const {
  double sum = 0.0;
  for (const TThroughFact& fact : Facts) sum += fact.Amount;
  return SafeDivide(sum, WeightSum);
}

const TEntryRelation& TExplanation::TAlignment::Record(int32_t row, int32_t column) const {
  CheckOrHalt(row >= 0 && row < Rows && column >= 0 && column < Columns,
              "TExplanation.TAlignment.Record => Wrong Index");
  // With 4 columns, row 1 and column 2 give index 6; an unchecked column 4 would read the next
  // row.
  return Records[static_cast<size_t>(row) * static_cast<size_t>(Columns) +
                 static_cast<size_t>(column)];
}

const TExplanation::TRule* TExplanation::RuleOf(int32_t phrase) const {
  // The binary search needs Rules ascending by Phrase.
  const auto found = std::lower_bound(Rules.begin(), Rules.end(), phrase,
                                      [](const TRule& rule, int32_t p) { return rule.Phrase < p; });
  return found != Rules.end() && found->Phrase == phrase ? &*found : nullptr;
}

void TExplanation::OrderItemsLike(const TExpectation& expectation) {
  std::unordered_map<char, size_t> place;
  // The place of each symbol in the forecast; an item whose symbol is not there makes at() throw.
  for (int32_t i = 0; i < expectation.ItemCount(); ++i)
    place.emplace(expectation.GetItem(i)->FLetter->Code(), static_cast<size_t>(i));
  std::sort(Items.begin(), Items.end(),
            [&](const TItem& a, const TItem& b) { return place.at(a.Code) < place.at(b.Code); });
}
