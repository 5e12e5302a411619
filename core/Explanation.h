#pragma once

// Why a forecast gives each symbol its weight, written down by the forecast while it computes them,
// so that every figure here is one the forecast itself used. It holds no pointer into the database:
// it stays valid after the database has changed or gone.

#include <cstdint>
#include <string>
#include <vector>

#include "core/BrainCore_u.h"

struct TExplanation {
  // A leading rule entry (by its position in the rule) that passed its activity straight to the
  // occurrence: Activity went to Sum and 1 to WeightSum.
  struct TDirect {
    int32_t Leading;
    double Activity;
  };
  // A leading rule entry that passed its activity through the fact (or the question) that holds the
  // occurrence: Amount = Factor × (Activity × FactActivity) went to Sum and Factor to WeightSum.
  struct TThroughFact {
    int32_t Leading;
    double Activity;
    int32_t Fact;         // phrase index
    double FactActivity;  // the fact's activity in this rule's spreading
    double Factor;        // f, from 1 to 2
    double Amount;
  };
  // One rule's part of an item: the rule's expectation of the item's occurrence, Value = Sum /
  // WeightSum (0 when the rule does not reach it), and the additions to the two accumulators in the
  // order they were made.
  struct TRulePart {
    int32_t Rule = 0;  // phrase index
    double Value = 0.0;
    double Sum = 0.0;
    double WeightSum = 0.0;
    std::vector<TDirect> Direct;
    std::vector<TThroughFact> Facts;
    // The shares of Value that came each way: that way's additions to Sum, over WeightSum.
    double DirectValue() const;
    double FactsValue() const;
  };
  // A symbol of the forecast and the occurrence whose sum over the rules is its weight (the first
  // occurrence with the largest sum).
  struct TItem {
    char Code = 0;
    double Weight = 0.0;
    int32_t Phrase = 0;    // phrase index of the occurrence
    int32_t Position = 0;  // the occurrence's place in its phrase, the start symbol at 0
    // Every rule in rule order; their Values added in this order from 0.0 give Weight exactly, in
    // either order of summation of the spreading.
    std::vector<TRulePart> Rules;
  };
  // A rule's activity profile: per entry, how far its symbol is present in the question and the
  // activity that follows; the leading entries are those that pass their activity on.
  struct TRule {
    int32_t Phrase = 0;
    std::vector<double> Presence;
    std::vector<double> Activity;
    std::vector<int32_t> Leading;  // positions, ascending
    // Every phrase's activity in this rule's spreading, the question last.
    std::vector<double> PhraseActivity;
  };
  struct TPhrase {
    std::string Text;  // start symbol included
    int32_t Grade = 0;
  };
  // The relation records of a stored phrase's entries (rows) with the question phrase's entries
  // (columns, the start symbol first, the question symbol left out), as the projection left them.
  struct TAlignment {
    int32_t Rows = 0;
    int32_t Columns = 0;
    std::vector<TEntryRelation> Records;  // row by row
    const TEntryRelation& Record(int32_t row, int32_t column) const;
  };

  std::string Question;          // the text asked, without the start symbol
  std::vector<TPhrase> Phrases;  // every phrase while the forecast ran, the question last
  std::vector<TItem> Items;      // one per symbol of the forecast
  std::vector<TRule> Rules;      // in rule order
  // Alignments[p] is stored phrase p's with the question.
  std::vector<TAlignment> Alignments;

  int32_t QuestionPhrase() const { return static_cast<int32_t>(Phrases.size()) - 1; }
  // The profile of the rule of phrase index Phrase, or none when that phrase is not a rule.
  const TRule* RuleOf(int32_t phrase) const;
  // Puts the items in the order of Expectation's, which holds the same symbols (once it is sorted,
  // say).
  void OrderItemsLike(const TExpectation& expectation);
};
