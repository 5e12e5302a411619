#pragma once

// The grouped summation of a wave of the activity spreading (TSummation::Grouped). The exact wave
// adds every share of every active pair to every pair its links reach, one by one. Here the shares
// that reach one letter pair's points are summed per point first: the points of the letter pair's
// list, by falling first phrase, read the sum of the active pairs beyond them in both phrases from
// a Fenwick tree over second phrases, so that each point gets one sum per wave however many active
// pairs reach it. Each pair then gets, in the order of the letter pairs, one addition per point of
// each list that stands for it. The active sets and the waves are those of the exact order (the
// lanes a point is reached in are worked out alike), and the values those up to rounding.
//
// The members of the spreading's gang share the work. As a member lists its active pairs for a
// wave, it marks them in a table of all pairs; in the wave, the members sweep blocks of the letter
// pairs' lists, in chunks of bounded memory, each block by one member, whichever, into a buffer,
// reading the links of every letter pair's pairs in one fixed order; then each adds the sums of
// the points that reach its own pairs. Which member does what changes no bit: every sum is taken
// in an order that depends on the wave alone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/spread/ActivitySpreading.h"
#include "core/spread/GroupedSweep.h"
#include "core/spread/SpreadWave.h"

class TGroupedWave {
 public:
  // The spreading of rules on Graph: the links of the rules' pairs with the question are
  // RuleLinks (those of rule r of the spreading from RuleLinkBegin[r] on), a stored pair's the
  // graph's. The rules' pairs with the question spread in passes of first waves (the rules of
  // each group of lanes, in rounds when a rule stands there more than once): FirstWaves lists the
  // rules of each pass, in rule order, each rule once. The pairs (X, Y) of a second phrase Y
  // belong to the member ColumnMember[Y], at ColumnLocal[Y] + X among its pairs; a pair has up to
  // MostVectors vectors of lanes. Kernel sweeps and adds, in one instruction set.
  TGroupedWave(const TSpreadGraph& graph, const std::vector<TRuleStart>& rules,
               const std::vector<uint32_t>& ruleLinkBegin,
               const std::vector<spread_wave::TLink>& ruleLinks,
               const std::vector<std::vector<size_t>>& firstWaves,
               const std::vector<uint32_t>& columnMember, const std::vector<uint32_t>& columnLocal,
               unsigned members, uint32_t mostVectors, const grouped_wave::TKernel& kernel);
  ~TGroupedWave();
  TGroupedWave(const TGroupedWave&) = delete;
  TGroupedWave& operator=(const TGroupedWave&) = delete;

  // Makes ready what Member keeps: the points that reach its pairs, and its working memory.
  void Prepare(unsigned member);
  // Member's active pairs of the wave Wave (of the whole spreading), or of a pass of a first wave,
  // as it has just listed them, with their activities in Vectors vectors of four lanes per pair.
  void Listed(unsigned member, int32_t wave, const spread_wave::TActiveList& list,
              uint32_t vectors);

  // Runs Step on this member (a failure is kept for the gang, which then stops), then meets the
  // other members; false when the gang stops there.
  using TMeet = std::function<bool(const std::function<void()>& step)>;
  // The wave Wave for Member: adds to its pairs' activities what reaches them, and marks the lanes
  // in which the wave reached them. Every member calls it for every wave (for a first wave, for
  // each of its passes in turn: FirstWave is the pass, kLaterWave for a wave of stored pairs),
  // once every member has listed its pairs; they meet within it. False when the gang stopped at
  // one of those meetings. GoOn(part) is asked before each part of a list that the member sweeps,
  // with the part of the wave's sweeping already drawn; when it says no, the member sweeps no more
  // of the wave.
  using TGoOn = std::function<bool(double part)>;
  static constexpr size_t kLaterWave = SIZE_MAX;
  bool Spread(unsigned member, int32_t wave, size_t firstWave,
              const grouped_wave::TMemberPairs& pairs, const TMeet& meet, const TGoOn& goOn);

  // The most bytes it takes for so many points, letter pairs, links, phrases and members.
  static uint64_t Bytes(uint64_t points, uint64_t letterPairs, uint64_t links, int32_t phrases,
                        unsigned members, uint32_t mostVectors);

 private:
  struct TMemberSweep;
  // What a member's active pairs of a wave bring to a letter pair: their links with it, and the
  // largest phrases and the lanes of those pairs.
  struct TSummary {
    uint32_t Count;
    int32_t MostFirst;
    int32_t MostSecond;
    uint32_t Mask;
  };

  // The links of some pairs by letter pair, each letter pair's in the order of the pairs.
  struct TLinks {
    std::vector<grouped_wave::TLetterPairLink> Links;
    std::vector<uint32_t> Begin;  // per letter pair and one more
  };
  // Per block of a letter pair's list: the first phrase of its last point, and whether its sweeps
  // sum the links beyond that in rows.
  struct TBlock {
    int32_t Top;
    bool Rows;
  };

  // Cuts the blocks of the letter pairs' lists that the wave reaches into units, and those into
  // chunks; each member alike, from what every member listed.
  void Plan(TMemberSweep& me) const;
  void SweepChunk(TMemberSweep& me, int32_t wave, size_t chunk, const TGoOn& goOn);
  void ApplyChunk(const TMemberSweep& me, size_t chunk,
                  const grouped_wave::TMemberPairs& pairs) const;
  // The links among which those of a pair of the second phrase Second are.
  const spread_wave::TLink* LinksOf(int32_t second) const {
    return second == FQuestion ? FRuleLinks.data() : G.FLinks.data();
  }
  // Calls Visit(letter pair, link) for every link of the pairs in Pairs, in the order of the
  // pairs, and gives the links by letter pair. Pairs(visit) calls Visit(first, second, links,
  // begin, end) for each pair, in order, with its links links[begin] to links[end - 1].
  template <class Pairs>
  TLinks LinksByLetterPair(Pairs pairs) const;

  const TSpreadGraph& G;
  const grouped_wave::TKernel& FKernel;
  const int32_t FQuestion;  // the question's phrase
  const std::vector<spread_wave::TLink>& FRuleLinks;
  const std::vector<uint32_t>& FColumnMember;
  const std::vector<uint32_t>& FColumnLocal;
  const unsigned FMemberCount;
  const uint32_t FMostVectors;
  std::vector<int32_t> FFirstOfAll;     // per letter pair: the smallest first phrase of its points
  TLinks FStoredLinks;                  // of the stored pairs
  std::vector<TLinks> FFirstWaveLinks;  // per pass of a first wave: of its rules' pairs
  std::vector<uint32_t> FBlockBegin;    // per letter pair and one more: its first block
  std::vector<TBlock> FBlocks;
  std::vector<grouped_wave::TSlotActive> FSlotActive;  // per pair
  std::vector<int64_t> FRowBase;     // per first phrase X: the pair (X, Y) is at RowBase[X] + Y
  std::vector<TSummary> FSummaries;  // member by member, letter pair by letter pair
  std::vector<std::unique_ptr<TMemberSweep>> FMembers;
  // A chunk's sums: the lanes reached per point and the sums of the points reached.
  size_t FMaskCapacity;
  size_t FValueCapacity;
  std::unique_ptr<uint32_t[]> FMasks;
  std::unique_ptr<spread_wave::TLanes[]> FValues;
  std::atomic<uint32_t> FNextUnit{0};  // of the chunk being swept, in its order
};
