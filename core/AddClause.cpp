// Adding a phrase: its entries with their relation rows, its projection onto every stored phrase
// (Projection.cpp), and what its records say stored in the link index.

#include <algorithm>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/spread/ActivitySpreading.h"
#include "core/BrainCore_u.h"
#include "core/LinkIndex.h"
#include "util/MyFunc.h"
#include "util/ParallelFor.h"
#include "core/ProjectionMatrix.h"

TClause* TTask::AddClause(const std::string& text, int32_t grade, bool asQuestion) {
  return RefusingMemoryAs([&] { return AddClauseOrFail(text, grade, asQuestion); });
}

TClause* TTask::AddClauseOrFail(const std::string& text, int32_t grade, bool asQuestion) {
  const bool hasStart = !text.empty() && text.front() == StartSymbol;
  const size_t length = text.size() + (hasStart ? 0 : 1);
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw std::overflow_error("Integer overflow: the phrase is too long");
  ReleaseStoredRows();
  ReserveMemoryFor(static_cast<int32_t>(length));

  TClause* clause = new TClause(this, grade);
  try {
    // The projection writes every record of the new rows.
    FRows.Prepare(length, static_cast<size_t>(EntryCount()) + 1, FWorkerLimit);
    if (!hasStart) new TEntry(clause, FindOrAddLetter(StartSymbol));
    for (const char symbol : text) new TEntry(clause, FindOrAddLetter(symbol));
    FRows.DropPrepared();
    TProjectionOutcome outcome = ProjectNewClause(clause, asQuestion);
    if (asQuestion)
      FProjectedUncommitted = clause;
    else
      CommitClause(clause, outcome);
  } catch (...) {
    FRows.DropPrepared();
    RemoveLastClause();
    throw;
  }
  return clause;
}

void TTask::ReleaseStoredRows() {
  if (EntryCount() <= FDenseRowLimit) return;
  const int32_t stored = static_cast<int32_t>(FLinks->SecondaryPartners.size());
  const uint64_t records = FRows.Release(
      stored, [&](int32_t entry) -> auto& { return GetEntry(entry)->FRelations; });
  FMemoryInUse -= records * sizeof(TEntryRelation);
}

void TTask::RemoveLastClause() {
  TClause* last = FClauses->Last();
  if (last == FProjectedUncommitted) FProjectedUncommitted = nullptr;
  delete last;
}

void TTask::InheritStoredLetterPairWeights(std::vector<TEntryRelation>& row,
                                           const TLetter* letter) const {
  // Older occurrences in stored phrases: their secondary links are in the link index.
  const std::vector<double>* maxima = FLinks->SecondaryMaxima(letter);
  if (!maxima) return;
  const size_t count = std::min(maxima->size(), row.size());
  for (size_t k = 0; k < count; ++k)
    if ((*maxima)[k] > row[k].LetterPairWeight) row[k].LetterPairWeight = (*maxima)[k];
}

void TTask::InheritOwnPhraseLetterPairWeights(TEntry* entry) {
  // Older occurrences in the entry's own phrase have links only once that phrase is projected,
  // which happens for the forecast's question-symbol entry alone.
  if (entry->FClause != FProjectedUncommitted) return;
  auto& row = entry->FRelations;
  const TObjectList<TEntry>& occurrences = entry->FLetter->Entries();
  for (int32_t o = 0; o + 1 < occurrences.Count(); ++o) {
    TEntry* older = occurrences[o];
    if (older->FClause != entry->FClause) continue;
    for (int32_t k = 0; k < EntryCount(); ++k) {
      const TEntryRelation& relation = older->Relation(k);
      TEntryRelation& own = row[static_cast<size_t>(k)];
      if (!relation.InPrimaryCross && relation.IsLinked && relation.Weight > own.LetterPairWeight)
        own.LetterPairWeight = relation.Weight;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Storing what a phrase's records say

// Storing what a phrase's records say

namespace {

// Room for Added more elements, growing by a quarter at least, so that lists that grow a little
// with every stored phrase are copied rarely and waste little. Gives the bytes the list grew by.
template <class T>
uint64_t ReserveMore(std::vector<T>& list, size_t added) {
  // Most lists get nothing from a phrase: those are not even looked at.
  if (added == 0 || list.size() + added <= list.capacity()) return 0;
  const size_t before = list.capacity();
  list.reserve(std::max(list.size() + added, before + before / 4));
  return (list.capacity() - before) * sizeof(T);
}

// The elements of a thread's list that Range names. An empty range does not look at the list,
// which its thread may be filling meanwhile.
template <class T>
std::span<T> Items(std::vector<TProjectionOutcome::TPart>& parts,
                   std::vector<T> TProjectionOutcome::TPart::*list,
                   const TProjectionOutcome::TRange& range) {
  if (range.Begin == range.End) return {};
  std::vector<T>& items = parts[range.Part].*list;
  return {items.data() + range.Begin, static_cast<size_t>(range.End - range.Begin)};
}

// Calls Visit(row, count) for each run of items of one Row.
template <class T, class Visit>
void ForEachRow(std::span<const T> items, Visit visit) {
  for (size_t begin = 0; begin < items.size();) {
    size_t end = begin + 1;
    while (end < items.size() && items[end].Row == items[begin].Row) ++end;
    visit(items[begin].Row, end - begin);
    begin = end;
  }
}

}  // namespace

uint64_t TTask::ReserveStoredLinkRoom(TProjectionOutcome& outcome, int32_t stored, bool isRule) {
  TLinkIndex& links = *FLinks;
  const TProjectionOutcome::TStored& found = outcome.Stored[static_cast<size_t>(stored)];
  auto& parts = outcome.Parts;
  uint64_t bytes = 0;
  const auto room = [&](auto& perEntry) {
    return [&](int32_t row, size_t added) {
      bytes += ReserveMore(perEntry[static_cast<size_t>(row)], added);
    };
  };
  ForEachRow<TSecondaryLink>(Items(parts, &TProjectionOutcome::TPart::Links, found.Links),
                             room(links.SecondaryPartners));
  ForEachRow<TEntryPair>(Items(parts, &TProjectionOutcome::TPart::Primaries, found.Primaries),
                         room(links.PrimaryRulePartners));
  // A fact's top letter pairs go to the rules' entries' lists.
  if (!isRule)
    ForEachRow<TEntryPair>(Items(parts, &TProjectionOutcome::TPart::Tops, found.Tops),
                           room(links.TopFactPartners));
  return bytes;
}

void TTask::CommitClause(TClause* clause, TProjectionOutcome& outcome) {
  TLinkIndex& links = *FLinks;
  const size_t entries = static_cast<size_t>(EntryCount());
  const int32_t first = clause->GetEntry(0)->FTaskIndex;
  const int32_t count = clause->EntryCount();
  const bool isRule = clause->Grade() != 0;
  const auto at = [](int32_t entry) { return static_cast<size_t>(entry); };
  const auto letterOf = [&](int32_t entry) { return (*FEntries)[entry]->FLetter; };

  // The phrase's pairs with itself, from its records: (Row, Col) with Row <= Col, by Col, then
  // by Row.
  std::vector<TEntryPair> ownLinks;
  std::vector<TEntryPair> ownPrimaries;
  std::vector<int32_t> ownLinkEnds(static_cast<size_t>(count), 0);
  std::vector<int32_t> ownPrimaryEnds(static_cast<size_t>(count), 0);
  const auto countEnds = [&](std::vector<int32_t>& ends, int32_t row, int32_t col) {
    ++ends[at(col - first)];
    if (row != col) ++ends[at(row - first)];
  };
  for (const TEntry* entry : clause->Entries())
    for (int32_t k = first; k <= entry->FTaskIndex; ++k) {
      const TEntryRelation& relation = entry->FRelations[at(k)];
      if (IsSecondaryLink(relation)) {
        ownLinks.push_back({k, entry->FTaskIndex});
        countEnds(ownLinkEnds, k, entry->FTaskIndex);
      }
      if (isRule && relation.IsPrimary && letterOf(k) == entry->FLetter) {
        ownPrimaries.push_back({k, entry->FTaskIndex});
        countEnds(ownPrimaryEnds, k, entry->FTaskIndex);
      }
    }

  // Room first: the index grows by Bytes, also when this fails on the way.
  uint64_t bytes = 0;
  struct TCounted {
    TTask& Task;
    const uint64_t& Bytes;
    ~TCounted() { Task.FMemoryInUse += Bytes; }
  } counted{*this, bytes};
  std::vector<std::vector<double>*> maximaOfSlot(static_cast<size_t>(outcome.Slots.Count()),
                                                 nullptr);
  for (int32_t s = 0; s < outcome.Slots.Count(); ++s)
    if (outcome.LinkedSlots[static_cast<size_t>(s)])
      maximaOfSlot[static_cast<size_t>(s)] =
          &links.SecondaryMax[outcome.Slots.Letter(static_cast<uint16_t>(s))];
  for (const TEntryPair& link : ownLinks) {
    links.SecondaryMax[letterOf(link.Row)];
    links.SecondaryMax[letterOf(link.Col)];
  }
  for (auto& [letter, maxima] : links.SecondaryMax) {
    bytes += ReserveMore(maxima, entries - std::min(entries, maxima.size()));
    maxima.resize(entries, 0.0);
  }
  const auto grow = [&](auto& perEntry) {
    bytes += (entries - perEntry.size()) * sizeof(perEntry[0]);
    perEntry.resize(entries);
  };
  grow(links.SecondaryPartners);
  grow(links.TopFactPartners);
  grow(links.PrimaryRulePartners);
  for (int32_t j = 0; j < count; ++j) {
    const size_t self = at(first + j);
    bytes += ReserveMore(links.SecondaryPartners[self],
                         static_cast<size_t>(outcome.ColumnLinks[at(j)] + ownLinkEnds[at(j)]));
    if (isRule)
      bytes +=
          ReserveMore(links.TopFactPartners[self], static_cast<size_t>(outcome.ColumnTops[at(j)]));
    bytes +=
        ReserveMore(links.PrimaryRulePartners[self],
                    static_cast<size_t>(outcome.ColumnPrimaries[at(j)] + ownPrimaryEnds[at(j)]));
  }
  bytes += ReserveMore(links.OverflowWeights, outcome.OverflowLinks);
  // The stored entries' lists have their room from the projection (ReserveStoredLinkRoom).
  auto& parts = outcome.Parts;
  const int32_t storedCount = static_cast<int32_t>(outcome.Stored.size());
  for (const TProjectionOutcome::TPart& part : parts) bytes += part.RoomBytes;
  uint64_t items = 0;
  for (const int32_t column : outcome.ColumnLinks) items += static_cast<uint64_t>(column);
  constexpr uint64_t kItemsPerWorker = 1 << 12;
  const unsigned workers =
      static_cast<unsigned>(std::clamp<uint64_t>(items / kItemsPerWorker, 1, FWorkerLimit));
  // Weights without a packed recipe are numbered in the order they are kept aside below.
  uint32_t overflow = static_cast<uint32_t>(links.OverflowWeights.size());
  for (const TProjectionOutcome::TStored& stored : outcome.Stored)
    for (TSecondaryLink& link : Items(parts, &TProjectionOutcome::TPart::Links, stored.Links))
      if (link.Recipe == ~0u) link.Recipe = overflow++ | (1u << 31);

  // Then the entries, which cannot fail. Every list gets its partners in ascending order: the
  // stored entries' lists the new entries, in order; the new entries' lists the stored entries'
  // partners phrase by phrase, then their own phrase's.
  ParallelFor(storedCount, workers, [&](int32_t p, unsigned) {
    const TProjectionOutcome::TStored& stored = outcome.Stored[at(p)];
    for (const TSecondaryLink& link :
         Items(parts, &TProjectionOutcome::TPart::Links, stored.Links)) {
      links.SecondaryPartners[at(link.Row)].push_back({link.Col, link.Recipe});
      KeepMax((*maximaOfSlot[link.ColSlot])[at(link.Row)], link.Weight);
    }
    for (const TEntryPair& pair :
         Items(parts, &TProjectionOutcome::TPart::Primaries, stored.Primaries))
      links.PrimaryRulePartners[at(pair.Row)].push_back(pair.Col);
    if (!isRule)
      for (const TEntryPair& pair : Items(parts, &TProjectionOutcome::TPart::Tops, stored.Tops))
        links.TopFactPartners[at(pair.Row)].push_back(pair.Col);
  });
  for (const TProjectionOutcome::TStored& stored : outcome.Stored) {
    for (const TSecondaryLink& link :
         Items(parts, &TProjectionOutcome::TPart::Links, stored.Links)) {
      if (link.Recipe & (1u << 31)) links.OverflowWeights.push_back(link.Weight);
      links.SecondaryPartners[at(link.Col)].push_back({link.Row, link.Recipe});
      KeepMax((*maximaOfSlot[link.RowSlot])[at(link.Col)], link.Weight);
    }
    for (const TEntryPair& pair :
         Items(parts, &TProjectionOutcome::TPart::Primaries, stored.Primaries))
      links.PrimaryRulePartners[at(pair.Col)].push_back(pair.Row);
    if (isRule)
      for (const TEntryPair& pair : Items(parts, &TProjectionOutcome::TPart::Tops, stored.Tops))
        links.TopFactPartners[at(pair.Col)].push_back(pair.Row);
  }
  // Links within one phrase keep no weight: nothing reads it.
  for (const TEntryPair& link : ownLinks) {
    links.SecondaryPartners[at(link.Col)].push_back({link.Row, 0});
    if (link.Row != link.Col) links.SecondaryPartners[at(link.Row)].push_back({link.Col, 0});
    const double weight = (*FEntries)[link.Col]->FRelations[at(link.Row)].Weight;
    KeepMax(links.SecondaryMax.find(letterOf(link.Col))->second[at(link.Row)], weight);
    KeepMax(links.SecondaryMax.find(letterOf(link.Row))->second[at(link.Col)], weight);
  }
  for (const TEntryPair& pair : ownPrimaries) {
    links.PrimaryRulePartners[at(pair.Col)].push_back(pair.Row);
    if (pair.Row != pair.Col) links.PrimaryRulePartners[at(pair.Row)].push_back(pair.Col);
  }
  links.LongestClause = std::max(links.LongestClause, clause->EntryCount());
  FRows.SetPoolLimit(static_cast<size_t>(links.LongestClause) + 2);
  // The spreading's view of the links lacks the new phrase now.
  if (FSpreadGraph) FMemoryInUse -= FSpreadGraph->Bytes();
  FSpreadGraph.reset();
  ++FGeneration;
}
