#include "LinkIndex.h"

#include "ActivitySpreading.h"
#include "BrainCore_u.h"

bool IsSecondaryLink(const TEntryRelation& relation) {
  return relation.IsLinked && !relation.InPrimaryCross;
}

// Extends the link index by the records of the phrase just stored: those in its entries' rows.
// Everything that can fail (memory) happens before the index changes, so a failure leaves the
// index as it was and the caller removes the phrase again.
void TTask::CommitClause(TClause* clause) {
  TLinkIndex& links = *FLinks;
  const size_t entries = static_cast<size_t>(EntryCount());

  // Room first.
  std::vector<int32_t> secondaryAdded(entries, 0);
  std::vector<int32_t> topAdded(entries, 0);
  std::vector<int32_t> primaryAdded(entries, 0);
  const auto isPrimaryRulePair = [&](const TEntry& entry, const TEntryRelation& relation,
                                     size_t k) {
    if (!relation.IsPrimary || clause->Grade() == 0) return false;
    const TEntry& other = *(*FEntries)[static_cast<int32_t>(k)];
    return other.FLetter == entry.FLetter && other.FClause->Grade() != 0;
  };
  for (const TEntry* entry : clause->Entries()) {
    const size_t own = static_cast<size_t>(entry->FTaskIndex);
    for (size_t k = 0; k <= own; ++k) {
      const TEntryRelation& relation = entry->FRelations[k];
      const int32_t ends = k == own ? 1 : 2;
      if (IsSecondaryLink(relation)) {
        ++secondaryAdded[own];
        if (ends == 2) ++secondaryAdded[k];
        links.SecondaryMax[entry->FLetter];
        links.SecondaryMax[GetEntry(static_cast<int32_t>(k))->FLetter];
      }
      if (relation.IsTopLetterPair) {
        ++topAdded[own];
        if (ends == 2) ++topAdded[k];
      }
      if (isPrimaryRulePair(*entry, relation, k)) {
        ++primaryAdded[own];
        if (ends == 2) ++primaryAdded[k];
      }
    }
  }
  links.SecondaryPartners.resize(entries);
  links.TopPartners.resize(entries);
  links.PrimaryRulePartners.resize(entries);
  for (size_t k = 0; k < entries; ++k) {
    if (secondaryAdded[k] > 0)
      links.SecondaryPartners[k].reserve(links.SecondaryPartners[k].size() +
                                         static_cast<size_t>(secondaryAdded[k]));
    if (topAdded[k] > 0)
      links.TopPartners[k].reserve(links.TopPartners[k].size() + static_cast<size_t>(topAdded[k]));
    if (primaryAdded[k] > 0)
      links.PrimaryRulePartners[k].reserve(links.PrimaryRulePartners[k].size() +
                                           static_cast<size_t>(primaryAdded[k]));
  }
  for (auto& [letter, maxima] : links.SecondaryMax) maxima.resize(entries, 0.0);

  // Then the entries, which cannot fail. The new entries come last, in order, so every partner
  // list stays ascending.
  for (const TEntry* entry : clause->Entries()) {
    const int32_t own = entry->FTaskIndex;
    for (int32_t k = 0; k <= own; ++k) {
      const TEntryRelation& relation = entry->FRelations[static_cast<size_t>(k)];
      if (IsSecondaryLink(relation)) {
        std::vector<double>& ownMaxima = links.SecondaryMax.find(entry->FLetter)->second;
        std::vector<double>& otherMaxima = links.SecondaryMax.find((*FEntries)[k]->FLetter)->second;
        if (relation.Weight > ownMaxima[static_cast<size_t>(k)])
          ownMaxima[static_cast<size_t>(k)] = relation.Weight;
        if (relation.Weight > otherMaxima[static_cast<size_t>(own)])
          otherMaxima[static_cast<size_t>(own)] = relation.Weight;
        links.SecondaryPartners[static_cast<size_t>(own)].push_back({k, relation.Weight});
        if (k != own)
          links.SecondaryPartners[static_cast<size_t>(k)].push_back({own, relation.Weight});
      }
      if (relation.IsTopLetterPair) {
        links.TopPartners[static_cast<size_t>(own)].push_back(k);
        if (k != own) links.TopPartners[static_cast<size_t>(k)].push_back(own);
      }
      if (isPrimaryRulePair(*entry, relation, static_cast<size_t>(k))) {
        links.PrimaryRulePartners[static_cast<size_t>(own)].push_back(k);
        if (k != own) links.PrimaryRulePartners[static_cast<size_t>(k)].push_back(own);
      }
    }
  }
  links.LongestClause = std::max(links.LongestClause, clause->EntryCount());
  // The spreading's view of the links lacks the new phrase now.
  if (FSpreadGraph) FMemoryInUse -= FSpreadGraph->Bytes();
  FSpreadGraph.reset();
  ++FGeneration;
}
