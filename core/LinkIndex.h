#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

class TLetter;

// What the stored phrases' relation records say about secondary links and top letter pairs,
// indexed so that adding a phrase and forecasting need not rescan the whole database. A record
// between two stored phrases never changes once the later of them is stored, so the index is
// extended phrase by phrase as each one is stored; the forecast's question phrase never enters it.
struct TLinkIndex {
  // Per letter, per entry k: the largest Weight of a secondary link (IsLinked outside every
  // primary cross) between an occurrence of the letter and entry k; missing slots are 0.
  std::unordered_map<const TLetter*, std::vector<double>> SecondaryMax;
  // Per entry (by TaskIndex): the entries it has a secondary link with, ascending, and the link's
  // Weight.
  struct TSecondaryPartner {
    int32_t Entry;
    double Weight;
  };
  std::vector<std::vector<TSecondaryPartner>> SecondaryPartners;
  // Per entry: the entries it shares a top letter pair with (IsTopLetterPair), ascending.
  std::vector<std::vector<int32_t>> TopPartners;
  // Per entry of a rule: the entries of rules with the same letter that it is a primary pair
  // with, itself included when it is, ascending.
  std::vector<std::vector<int32_t>> PrimaryRulePartners;
  // The number of entries of the longest stored phrase.
  int32_t LongestClause = 0;

  const std::vector<double>* SecondaryMaxima(const TLetter* letter) const {
    const auto found = SecondaryMax.find(letter);
    return found == SecondaryMax.end() ? nullptr : &found->second;
  }
};

// A record that is linked outside every primary cross. Between two stored phrases this is the
// same as linked, not primary and not a tail (tails exist only towards a question).
struct TEntryRelation;
bool IsSecondaryLink(const TEntryRelation& relation);
