#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/Relations.h"

class TLetter;

// What the stored phrases' relation records say, kept for what reads them after a phrase is
// stored: the secondary links (for the activity spreading, the presence of a rule's symbols in
// facts and the letter-pair weights of later occurrences), the top letter pairs of rules' entries
// with facts, and the primary pairs between rules' entries of one letter. A record between two
// stored phrases never changes once the later of them is stored, so the index is extended phrase by
// phrase as each one is stored; the forecast's question phrase never enters it. Once it holds all
// that is read again, the relation rows themselves need not be kept.
struct TLinkIndex {
  // One end of a secondary link: the partner entry and how to work out the link's Weight exactly
  // (see TWeightRecipe). Links within one phrase keep no weight: nothing reads it.
  struct TSecondaryPartner {
    int32_t Entry;
    uint32_t Weight;
  };
  // Per letter, per entry k: the largest Weight of a secondary link (IsLinked outside every
  // primary cross) between an occurrence of the letter and entry k; missing slots are 0.
  std::unordered_map<const TLetter*, std::vector<double>> SecondaryMax;
  // Per entry (by TaskIndex): its secondary links, by partner, ascending.
  std::vector<std::vector<TSecondaryPartner>> SecondaryPartners;
  // Per entry of a rule: the entries of facts it shares a top letter pair with (IsTopLetterPair),
  // ascending.
  std::vector<std::vector<int32_t>> TopFactPartners;
  // Per entry of a rule: the entries of rules with the same letter that it is a primary pair
  // with, itself included when it is, ascending.
  std::vector<std::vector<int32_t>> PrimaryRulePartners;
  // Weights that do not fit a recipe, by the number the recipe holds.
  std::vector<double> OverflowWeights;
  // The number of entries of the longest stored phrase.
  int32_t LongestClause = 0;

  const std::vector<double>* SecondaryMaxima(const TLetter* letter) const {
    const auto found = SecondaryMax.find(letter);
    return found == SecondaryMax.end() ? nullptr : &found->second;
  }
  // The Weight of a secondary link between phrases of Rows and Cols entries, from its recipe.
  double Weight(uint32_t recipe, int32_t rows, int32_t cols) const;
  // The bytes the index holds.
  uint64_t Bytes() const;
};

// How the projection worked out the Weight of a pair between two different phrases of Rows and
// Cols entries: Score / N * Length / Count, with N the score of a perfect alignment of the longer
// phrase. Small figures are packed into 31 bits; others name an exact weight kept aside (the top
// bit set).
struct TWeightRecipe {
  int32_t Score;
  int32_t Length;  // the chain length through the pair, its own match included
  int32_t Count;   // the primary matches
};
// The recipe packed, or none (~0u) when its figures do not fit.
uint32_t PackedWeightRecipe(const TWeightRecipe& recipe);
// The Weight the projection gives; Normaliser is N.
double WeightOf(const TWeightRecipe& recipe, double normaliser);
// N for phrases of Rows and Cols entries.
double WeightNormaliser(int32_t rows, int32_t cols);

// A record that is linked outside every primary cross. Between two stored phrases this is the
// same as linked, not primary and not a tail (tails exist only towards a question).
bool IsSecondaryLink(const TEntryRelation& relation);
