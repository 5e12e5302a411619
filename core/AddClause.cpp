// Adding a phrase: its entries with their relation rows, its projection onto every stored phrase
// (Projection.cpp), and what its records say stored in the link index.

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ActivitySpreading.h"
#include "BrainCore_u.h"
#include "LinkIndex.h"
#include "ParallelFor.h"
#include "ProjectionMatrix.h"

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
    PrepareRows(hasStart ? text : StartSymbol + text);
    if (!hasStart) new TEntry(clause, FindOrAddLetter(StartSymbol));
    for (const char symbol : text) new TEntry(clause, FindOrAddLetter(symbol));
    FRows.DropPrepared();
    const std::vector<TSecondaryLink> secondaryLinks = ProjectNewClause(clause, asQuestion);
    if (asQuestion)
      FProjectedUncommitted = clause;
    else
      CommitClause(clause, secondaryLinks);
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

void TTask::PrepareRows(const std::string& codes) {
  const size_t first = static_cast<size_t>(EntryCount());
  constexpr int64_t kRecordsPerWorker = 1 << 14;
  const int64_t records = static_cast<int64_t>(first) * static_cast<int64_t>(codes.size());
  const unsigned workers =
      static_cast<unsigned>(std::clamp<int64_t>(records / kRecordsPerWorker, 1, FWorkerLimit));
  FRows.Prepare(codes, first + 1, workers, [&](TRowStore::TRow& row, char code) {
    if (const TLetter* letter = FindLetter(code)) {
      for (const TEntry* occurrence : letter->Entries())
        row[static_cast<size_t>(occurrence->FTaskIndex)].Weight = 1.0;
      InheritStoredLetterPairWeights(row, letter);
    }
  });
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

// What the rows of one new entry add to the index.
struct TTask::TNewEntryLinks {
  struct TSecondary {
    int32_t Partner;
    double Weight;
    uint32_t Recipe;         // packed, or ~0u when the weight is kept aside
    uint32_t PartnerLetter;  // its place in PartnerLetters
  };
  std::vector<TSecondary> Secondary;           // ascending
  std::vector<const TLetter*> PartnerLetters;  // the letters of the secondary partners, once each
  std::vector<int32_t> TopFacts;               // as a rule's entry: its fact partners, ascending
  std::vector<int32_t> TopRules;      // as a fact's entry: the rules' entries it is a partner of
  std::vector<int32_t> PrimaryRules;  // ascending
};

namespace {

// Room for Added more elements, growing by a quarter at least, so that lists that grow a little
// with every stored phrase are copied rarely and waste little.
template <class T>
void ReserveMore(std::vector<T>& list, size_t added) {
  // Most lists get nothing from a phrase: those are not even looked at.
  if (added == 0 || list.size() + added <= list.capacity()) return;
  list.reserve(std::max(list.size() + added, list.capacity() + list.capacity() / 4));
}

}  // namespace

void TTask::CommitClause(TClause* clause, const std::vector<TSecondaryLink>& secondaryLinks) {
  AppendNewLinks(clause, GatherNewLinks(clause, secondaryLinks));
}

std::vector<TTask::TNewEntryLinks> TTask::GatherNewLinks(
    TClause* clause, const std::vector<TSecondaryLink>& secondaryLinks) {
  const bool isRule = clause->Grade() != 0;
  const int32_t first = clause->GetEntry(0)->FTaskIndex;
  const int32_t count = clause->EntryCount();

  // How the projection worked out each secondary weight with another phrase, by new entry.
  std::vector<std::vector<std::pair<int32_t, TWeightRecipe>>> recipes(static_cast<size_t>(count));
  for (const TSecondaryLink& link : secondaryLinks)
    if (link.Count != 0)
      recipes[static_cast<size_t>(link.ColEntry - first)].push_back(
          {link.RowEntry, {link.Score, link.Length, link.Count}});

  // The new rows, each on its own: what they add.
  std::vector<TNewEntryLinks> added(static_cast<size_t>(count));
  ParallelFor(
      count, std::min<unsigned>(FWorkerLimit, static_cast<unsigned>(count)),
      [&](int32_t j, unsigned) {
        const TEntry& entry = *clause->GetEntry(j);
        TNewEntryLinks& own = added[static_cast<size_t>(j)];
        auto& ownRecipes = recipes[static_cast<size_t>(j)];
        std::sort(ownRecipes.begin(), ownRecipes.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        auto recipe = ownRecipes.begin();
        for (int32_t k = 0; k <= entry.FTaskIndex; ++k) {
          const TEntryRelation& relation = entry.FRelations[static_cast<size_t>(k)];
          const TEntry& other = *(*FEntries)[k];
          if (IsSecondaryLink(relation)) {
            uint32_t packed = 0;
            if (other.FClause != clause) {
              while (recipe != ownRecipes.end() && recipe->first != k) ++recipe;
              CheckOrHalt(recipe != ownRecipes.end(), "TTask.CommitClause => Lost weight recipe");
              packed = PackedWeightRecipe(recipe->second);
            }
            const auto letter = static_cast<uint32_t>(
                std::find(own.PartnerLetters.begin(), own.PartnerLetters.end(), other.FLetter) -
                own.PartnerLetters.begin());
            if (letter == own.PartnerLetters.size()) own.PartnerLetters.push_back(other.FLetter);
            own.Secondary.push_back({k, relation.Weight, packed, letter});
          }
          if (relation.IsTopLetterPair && other.FClause != clause) {
            const bool otherIsRule = other.FClause->Grade() != 0;
            if (isRule && !otherIsRule) own.TopFacts.push_back(k);
            if (!isRule && otherIsRule) own.TopRules.push_back(k);
          }
          if (isRule && relation.IsPrimary && other.FLetter == entry.FLetter &&
              other.FClause->Grade() != 0)
            own.PrimaryRules.push_back(k);
        }
      });
  return added;
}

void TTask::AppendNewLinks(TClause* clause, const std::vector<TNewEntryLinks>& added) {
  TLinkIndex& links = *FLinks;
  const size_t entries = static_cast<size_t>(EntryCount());
  const uint64_t bytesBefore = links.Bytes();
  const int32_t first = clause->GetEntry(0)->FTaskIndex;
  const int32_t count = clause->EntryCount();

  // Room first.
  std::vector<std::vector<double>*> partnerMaxima;  // of one new entry's partner letters
  partnerMaxima.reserve(static_cast<size_t>(LetterCount()));
  std::vector<int32_t> secondaryAdded(entries, 0);
  std::vector<int32_t> topAdded(entries, 0);
  std::vector<int32_t> primaryAdded(entries, 0);
  size_t overflow = 0;
  for (int32_t j = 0; j < count; ++j) {
    const TNewEntryLinks& own = added[static_cast<size_t>(j)];
    const size_t self = static_cast<size_t>(first + j);
    for (const auto& link : own.Secondary) {
      ++secondaryAdded[self];
      if (static_cast<size_t>(link.Partner) != self)
        ++secondaryAdded[static_cast<size_t>(link.Partner)];
      if (link.Recipe == ~0u) ++overflow;
    }
    if (!own.Secondary.empty()) links.SecondaryMax[clause->GetEntry(j)->FLetter];
    for (const TLetter* letter : own.PartnerLetters) links.SecondaryMax[letter];
    topAdded[self] += static_cast<int32_t>(own.TopFacts.size());
    for (const int32_t rule : own.TopRules) ++topAdded[static_cast<size_t>(rule)];
    for (const int32_t partner : own.PrimaryRules) {
      ++primaryAdded[self];
      if (static_cast<size_t>(partner) != self) ++primaryAdded[static_cast<size_t>(partner)];
    }
  }
  links.SecondaryPartners.resize(entries);
  links.TopFactPartners.resize(entries);
  links.PrimaryRulePartners.resize(entries);
  for (size_t k = 0; k < entries; ++k) {
    ReserveMore(links.SecondaryPartners[k], static_cast<size_t>(secondaryAdded[k]));
    ReserveMore(links.TopFactPartners[k], static_cast<size_t>(topAdded[k]));
    ReserveMore(links.PrimaryRulePartners[k], static_cast<size_t>(primaryAdded[k]));
  }
  ReserveMore(links.OverflowWeights, overflow);
  for (auto& [letter, maxima] : links.SecondaryMax) {
    ReserveMore(maxima, entries - std::min(entries, maxima.size()));
    maxima.resize(entries, 0.0);
  }
  const uint64_t bytesAfter = links.Bytes();

  // Then the entries, which cannot fail. The new entries come last, in order, so every partner
  // list stays ascending.
  for (int32_t j = 0; j < count; ++j) {
    const TEntry& entry = *clause->GetEntry(j);
    const int32_t self = entry.FTaskIndex;
    const TNewEntryLinks& own = added[static_cast<size_t>(j)];
    std::vector<double>* const ownMaxima =
        own.Secondary.empty() ? nullptr : &links.SecondaryMax.find(entry.FLetter)->second;
    partnerMaxima.clear();
    for (const TLetter* letter : own.PartnerLetters)
      partnerMaxima.push_back(&links.SecondaryMax.find(letter)->second);
    for (const auto& link : own.Secondary) {
      const int32_t k = link.Partner;
      std::vector<double>& otherMaxima = *partnerMaxima[link.PartnerLetter];
      if (link.Weight > (*ownMaxima)[static_cast<size_t>(k)])
        (*ownMaxima)[static_cast<size_t>(k)] = link.Weight;
      if (link.Weight > otherMaxima[static_cast<size_t>(self)])
        otherMaxima[static_cast<size_t>(self)] = link.Weight;
      uint32_t recipe = link.Recipe;
      if (recipe == ~0u) {
        recipe = static_cast<uint32_t>(links.OverflowWeights.size()) | (1u << 31);
        links.OverflowWeights.push_back(link.Weight);
      }
      links.SecondaryPartners[static_cast<size_t>(self)].push_back({k, recipe});
      if (k != self) links.SecondaryPartners[static_cast<size_t>(k)].push_back({self, recipe});
    }
    for (const int32_t fact : own.TopFacts)
      links.TopFactPartners[static_cast<size_t>(self)].push_back(fact);
    for (const int32_t rule : own.TopRules)
      links.TopFactPartners[static_cast<size_t>(rule)].push_back(self);
    for (const int32_t partner : own.PrimaryRules) {
      links.PrimaryRulePartners[static_cast<size_t>(self)].push_back(partner);
      if (partner != self) links.PrimaryRulePartners[static_cast<size_t>(partner)].push_back(self);
    }
  }
  links.LongestClause = std::max(links.LongestClause, clause->EntryCount());
  FRows.SetPoolLimit(static_cast<size_t>(links.LongestClause) + 2);
  FMemoryInUse += bytesAfter - bytesBefore;
  // The spreading's view of the links lacks the new phrase now.
  if (FSpreadGraph) FMemoryInUse -= FSpreadGraph->Bytes();
  FSpreadGraph.reset();
  ++FGeneration;
}
