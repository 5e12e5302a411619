#include "LinkIndex.h"

#include <algorithm>

#include "ActivitySpreading.h"
#include "BrainCore_u.h"
#include "ParallelFor.h"
#include "ProjectionMatrix.h"

bool IsSecondaryLink(const TEntryRelation& relation) {
  return relation.IsLinked && !relation.InPrimaryCross;
}

// ---------------------------------------------------------------------------------------------
// Weights by recipe

namespace {

constexpr uint32_t kScoreBits = 19;
constexpr uint32_t kLengthBits = 6;
constexpr uint32_t kCountBits = 6;
constexpr uint32_t kOverflow = 1u << 31;

bool Fits(int32_t value, uint32_t bits) {
  return value >= 0 && static_cast<uint32_t>(value) < (1u << bits);
}

}  // namespace

uint32_t PackedWeightRecipe(const TWeightRecipe& recipe) {
  if (!Fits(recipe.Score, kScoreBits) || !Fits(recipe.Length, kLengthBits) ||
      !Fits(recipe.Count, kCountBits) || recipe.Count == 0)
    return ~0u;
  return static_cast<uint32_t>(recipe.Score) | static_cast<uint32_t>(recipe.Length) << kScoreBits |
         static_cast<uint32_t>(recipe.Count) << (kScoreBits + kLengthBits);
}

double WeightOf(const TWeightRecipe& recipe, double normaliser) {
  // As the projection rescales it: first Score / N, then times the length, over the count.
  const double weight = recipe.Score / normaliser;
  return weight * static_cast<double>(recipe.Length) / recipe.Count;
}

double TLinkIndex::Weight(uint32_t recipe, int32_t rows, int32_t cols) const {
  if (recipe & kOverflow) return OverflowWeights[recipe & ~kOverflow];
  const auto field = [&](uint32_t shift, uint32_t bits) {
    return static_cast<int32_t>(recipe >> shift & ((1u << bits) - 1));
  };
  return WeightOf({field(0, kScoreBits), field(kScoreBits, kLengthBits),
                   field(kScoreBits + kLengthBits, kCountBits)},
                  WeightNormaliser(rows, cols));
}

uint64_t TLinkIndex::Bytes() const {
  uint64_t bytes = OverflowWeights.capacity() * sizeof(double);
  for (const auto& [letter, maxima] : SecondaryMax) bytes += maxima.capacity() * sizeof(double);
  const auto lists = [&](const auto& perEntry) {
    for (const auto& list : perEntry) bytes += sizeof(list) + list.capacity() * sizeof(list[0]);
  };
  lists(SecondaryPartners);
  lists(TopFactPartners);
  lists(PrimaryRulePartners);
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Storing a phrase's records

namespace {

// What the rows of one new entry add to the index.
struct TNewEntryLinks {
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

// Room for Added more elements, growing by a quarter at least, so that lists that grow a little
// with every stored phrase are copied rarely and waste little.
template <class T>
void ReserveMore(std::vector<T>& list, size_t added) {
  // Most lists get nothing from a phrase: those are not even looked at.
  if (added == 0 || list.size() + added <= list.capacity()) return;
  list.reserve(std::max(list.size() + added, list.capacity() + list.capacity() / 4));
}

}  // namespace

// Extends the link index by the records of the phrase just stored: those in its entries' rows.
// Everything that can fail (memory) happens before the index changes, so a failure leaves the
// index as it was and the caller removes the phrase again.
void TTask::CommitClause(TClause* clause, const std::vector<TSecondaryLink>& secondaryLinks) {
  TLinkIndex& links = *FLinks;
  const size_t entries = static_cast<size_t>(EntryCount());
  const uint64_t bytesBefore = links.Bytes();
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
  FMemoryInUse += bytesAfter - bytesBefore;
  // The spreading's view of the links lacks the new phrase now.
  if (FSpreadGraph) FMemoryInUse -= FSpreadGraph->Bytes();
  FSpreadGraph.reset();
  ++FGeneration;
}
