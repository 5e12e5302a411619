/*
 * Keeps what each rule contributes to a forecast and turns it into an explanation once the
 * expectation is known. BeginRules lays out one record per rule, the evaluation fills them and
 * FinishRule completes each, then Explain joins them with the forecast's items. The records stay
 * in rule order throughout, and that order ties an item's parts to their rules. The byte counts
 * are upper bounds, taken so that the budget can be checked before the memory is used.
 */
#include "core/ExplanationRecorder.h"

#include <algorithm>

namespace {

// The element of Sorted (ascending by entry) for Entry, or none.
template <class T, class TEntryOf>
const T* FindByEntry(const std::vector<T>& sorted, int32_t entry, TEntryOf entryOf) {
  // Sorted must ascend by entry for this search; the pointer given back points into it and lasts
  // only as long as its elements stay put.
  const auto found =
      std::lower_bound(sorted.begin(), sorted.end(), entry,
                       [&](const T& element, int32_t e) { return entryOf(element) < e; });
  return found != sorted.end() && entryOf(*found) == entry ? &*found : nullptr;
}

// The first occurrence of the item's symbol whose summed value is the item's weight: the one
// that gave the symbol its weight, since a later occurrence raises it only with a greater value.
const TEntry& OccurrenceOf(const TExpectationItem& item, const TEntry& questionEntry) {
  // The comparison is exact, so the item's weight must be the very value held in the question
  // symbol's relation, not one computed again.
  for (const TEntry* occurrence : item.FLetter->Entries())
    if (questionEntry.Relation(occurrence->TaskIndex()).Weight == item.FWeight) return *occurrence;
  CheckOrHalt(false, "TExplanationRecorder.Explain => No occurrence of an item");
  return questionEntry;
}

TExplanation::TAlignment AlignmentOf(const TClause& stored, const TClause& question) {
  TExplanation::TAlignment alignment;
  alignment.Rows = stored.EntryCount();
  alignment.Columns = question.EntryCount() - 1;  // without the question symbol
  alignment.Records.reserve(static_cast<size_t>(alignment.Rows) *
                            static_cast<size_t>(alignment.Columns));
  // Rows outside and columns inside give the row-by-row layout that TAlignment::Record indexes.
  for (const TEntry* row : stored.Entries())
    for (int32_t column = 0; column < alignment.Columns; ++column)
      alignment.Records.push_back(question.GetEntry(column)->Relation(row->TaskIndex()));
  return alignment;
}

}  // namespace

void TExplanationRecorder::BeginRules(const std::vector<TClause*>& rules) {
  // The number of records is settled here, before the rules are evaluated: growing the vector
  // later would invalidate the references that Rule hands out.
  FRecords.assign(rules.size(), {});
  for (size_t r = 0; r < rules.size(); ++r) FRecords[r].Profile.Phrase = rules[r]->Index();
}

void TExplanationRecorder::FinishRule(TRuleRecord& record, const TRealArr& activities,
                                      const std::vector<double>& phraseActivity,
                                      const std::vector<double>& sum,
                                      const std::vector<double>& weightSum,
                                      const std::vector<std::pair<int32_t, double>>& values) {
  for (int32_t k = 0; k <= activities.HighIndex(); ++k)
    record.Profile.Activity.push_back(activities.GetItem(k));
  record.Profile.PhraseActivity = phraseActivity;
  // The weight sum, not the sum, tells whether an entry was reached, so one that received only
  // zero amounts is still recorded. Going up by index leaves Reached ascending, as FindByEntry
  // needs.
  for (size_t k = 0; k < weightSum.size(); ++k)
    if (weightSum[k] != 0.0)
      record.Reached.push_back({static_cast<int32_t>(k), sum[k], weightSum[k]});
  record.Values = values;
}

uint64_t TExplanationRecorder::RuleRecordBytes(const TClause& rule, const TTask& task) {
  // The profile (presence, activity, leading entries, every phrase's activity), and at most one
  // accumulator record and one value per entry of the database.
  const auto entries = static_cast<uint64_t>(task.EntryCount());
  // With 8-byte doubles and the usual alignment, a rule of 5 entries on a database of 3 phrases
  // and 12 entries takes 5 × 20 + 3 × 8 + 12 × 40 = 604 bytes.
  return static_cast<uint64_t>(rule.EntryCount()) * (2 * sizeof(double) + sizeof(int32_t)) +
         static_cast<uint64_t>(task.ClauseCount()) * sizeof(double) +
         entries * (sizeof(TAccumulators) + sizeof(std::pair<int32_t, double>));
}

uint64_t TExplanationRecorder::ExplanationBytes(const TTask& task, const TClause& question,
                                                const TExpectation& expectation) const {
  uint64_t bytes = 0;
  // A phrase's text has one byte per entry.
  for (int32_t p = 0; p < task.ClauseCount(); ++p)
    bytes += sizeof(TExplanation::TPhrase) + static_cast<uint64_t>(task.GetClause(p)->EntryCount());
  uint64_t additions = 0;
  for (const TRuleRecord& record : FRecords) {
    // The presence count is doubled to cover Activity, which also has one value per entry.
    bytes += sizeof(TExplanation::TRule) + record.Profile.Presence.size() * 2 * sizeof(double) +
             record.Profile.Leading.size() * sizeof(int32_t) +
             record.Profile.PhraseActivity.size() * sizeof(double);
    additions += record.Additions.size();
  }
  // Every item has a part of every rule; an addition goes into the part of at most one item.
  bytes += static_cast<uint64_t>(expectation.ItemCount()) *
           (sizeof(TExplanation::TItem) + FRecords.size() * sizeof(TExplanation::TRulePart));
  // Each addition is reckoned as a TThroughFact, the larger of the two kinds, so direct ones are
  // overestimated and the bound holds.
  bytes += additions * sizeof(TExplanation::TThroughFact);
  const auto columns = static_cast<uint64_t>(question.EntryCount() - 1);
  for (int32_t p = 0; p < question.Index(); ++p)
    bytes +=
        sizeof(TExplanation::TAlignment) +
        static_cast<uint64_t>(task.GetClause(p)->EntryCount()) * columns * sizeof(TEntryRelation);
  return bytes;
}

TExplanation TExplanationRecorder::Explain(const TTask& task, const TClause& question,
                                           const TEntry& questionEntry,
                                           const TExpectation& expectation,
                                           const std::string& text) const {
  TExplanation explanation;
  explanation.Question = text;
  for (int32_t p = 0; p < task.ClauseCount(); ++p) {
    const TClause& clause = *task.GetClause(p);
    explanation.Phrases.push_back({clause.Text(), clause.Grade()});
  }
  // The question must still be the last phrase of the task, since its closing symbol is taken off
  // the last text.
  std::string& questionText = explanation.Phrases.back().Text;
  questionText.pop_back();  // the question symbol

  for (const TRuleRecord& record : FRecords) explanation.Rules.push_back(record.Profile);

  // Per entry, the item whose occurrence it is.
  std::vector<int32_t> itemOfEntry(static_cast<size_t>(task.EntryCount()), -1);
  for (int32_t i = 0; i < expectation.ItemCount(); ++i) {
    const TExpectationItem& expected = *expectation.GetItem(i);
    const TEntry& occurrence = OccurrenceOf(expected, questionEntry);
    // An entry has one letter, so no two items of different symbols claim the same one. Entries
    // left at -1 gave no item its weight.
    itemOfEntry[static_cast<size_t>(occurrence.TaskIndex())] = i;
    TExplanation::TItem item;
    item.Code = expected.FLetter->Code();
    item.Weight = expected.FWeight;
    item.Phrase = occurrence.Clause()->Index();
    item.Position = occurrence.Index(*occurrence.Clause());
    for (const TRuleRecord& record : FRecords) {
      TExplanation::TRulePart part;
      part.Rule = record.Profile.Phrase;
      const int32_t entry = occurrence.TaskIndex();
      // A rule without a value for this occurrence keeps the part's zeros.
      if (const auto* value =
              FindByEntry(record.Values, entry, [](const auto& v) { return v.first; }))
        part.Value = value->second;
      if (const TAccumulators* reached =
              FindByEntry(record.Reached, entry, [](const TAccumulators& a) { return a.Entry; })) {
        part.Sum = reached->Sum;
        part.WeightSum = reached->WeightSum;
      }
      // A part is added even when the rule did not reach the occurrence, so that Rules[r] of every
      // item belongs to FRecords[r]; the loop over the additions below relies on it.
      item.Rules.push_back(std::move(part));
    }
    explanation.Items.push_back(std::move(item));
  }

  for (size_t r = 0; r < FRecords.size(); ++r) {
    const TRuleRecord& record = FRecords[r];
    for (const TAddition& addition : record.Additions) {
      // Only additions to an item's chosen occurrence are kept. If a letter stands at entries 4
      // and 9 and entry 9 gave the weight, the additions to entry 4 are dropped.
      const int32_t i = itemOfEntry[static_cast<size_t>(addition.Target)];
      if (i < 0) continue;
      TExplanation::TRulePart& part = explanation.Items[static_cast<size_t>(i)].Rules[r];
      // Needs FinishRule to have run for this record, as it fills both Activity and
      // PhraseActivity.
      const double activity = record.Profile.Activity[static_cast<size_t>(addition.Leading)];
      if (!addition.ThroughFact) {
        part.Direct.push_back({addition.Leading, activity});
        continue;
      }
      // The fact is the phrase that holds the target entry, so it is looked up instead of being
      // stored with each addition. Its index also selects its activity in this rule's spreading.
      const int32_t fact = task.GetEntry(addition.Target)->Clause()->Index();
      part.Facts.push_back({addition.Leading, activity, fact,
                            record.Profile.PhraseActivity[static_cast<size_t>(fact)],
                            addition.Weight, addition.Amount});
    }
  }

  // The phrases before the question are taken in index order, so Alignments[p] and Phrases[p]
  // speak of the same phrase.
  for (int32_t p = 0; p < question.Index(); ++p)
    explanation.Alignments.push_back(AlignmentOf(*task.GetClause(p), question));
  return explanation;
}
