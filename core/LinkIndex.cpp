/*
 * Packs the three figures behind a link's weight into one 32-bit word and rebuilds the weight when
 * it is read. Reading repeats the projection's operations in the same order, since another order
 * could round differently. Figures too large for their fields are looked up in a side table.
 */
#include "core/LinkIndex.h"

#include <algorithm>

#include "core/Relations.h"

bool IsSecondaryLink(const TEntryRelation& relation) {
  return relation.IsLinked && !relation.InPrimaryCross;
}

// ---------------------------------------------------------------------------------------------
// Weights by recipe

namespace {

constexpr uint32_t kScoreBits = 19;
constexpr uint32_t kLengthBits = 6;
constexpr uint32_t kCountBits = 6;
// The fields fill bits 0 to 30, so a packed recipe never sets this bit.
constexpr uint32_t kOverflow = 1u << 31;

bool Fits(int32_t value, uint32_t bits) {
  return value >= 0 && static_cast<uint32_t>(value) < (1u << bits);
}

}  // namespace

uint32_t PackedWeightRecipe(const TWeightRecipe& recipe) {
  // A zero count is refused because WeightOf divides by it.
  if (!Fits(recipe.Score, kScoreBits) || !Fits(recipe.Length, kLengthBits) ||
      !Fits(recipe.Count, kCountBits) || recipe.Count == 0)
    return ~0u;
  // Score 100, Length 2, Count 1 give 100 + 2 * 2^19 + 2^25 = 34603108.
  return static_cast<uint32_t>(recipe.Score) | static_cast<uint32_t>(recipe.Length) << kScoreBits |
         static_cast<uint32_t>(recipe.Count) << (kScoreBits + kLengthBits);
}

double WeightOf(const TWeightRecipe& recipe, double normaliser) {
  // As the projection rescales it: first Score / N, then times the length, over the count.
  const double weight = recipe.Score / normaliser;
  return weight * static_cast<double>(recipe.Length) / recipe.Count;
}

double TLinkIndex::Weight(uint32_t recipe, int32_t rows, int32_t cols) const {
  // The low 31 bits index OverflowWeights, so ~0u must be replaced before it gets here.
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
    // Capacity includes reserved room; sizeof never evaluates list[0], so empty lists are fine.
    for (const auto& list : perEntry) bytes += sizeof(list) + list.capacity() * sizeof(list[0]);
  };
  lists(SecondaryPartners);
  lists(TopFactPartners);
  lists(PrimaryRulePartners);
  return bytes;
}
