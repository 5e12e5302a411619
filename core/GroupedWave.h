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
// The members of the spreading's gang share the work: they gather the wave's links by letter pair
// (each the active pairs of some first phrases), then sweep parts of the letter pairs' lists in
// chunks of bounded memory (each part by one member, whichever, into a buffer), and each adds the
// sums of the points that reach its own pairs. Which member does what changes no bit: every sum
// is taken in an order that depends on the wave alone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "GroupedSweep.h"
#include "SpreadWave.h"

class TGroupedWave {
 public:
  using TPoints = std::vector<std::vector<std::pair<int32_t, int32_t>>>;

  // Points: per letter pair, the phrase pairs of its links, sorted. The pairs (X, Y) of a second
  // phrase Y belong to the member ColumnMember[Y], at ColumnLocal[Y] + X among its pairs. A pair
  // has up to MostVectors vectors of lanes, and a wave at most Links links of active pairs.
  TGroupedWave(const TPoints& points, const std::vector<uint32_t>& columnMember,
               const std::vector<uint32_t>& columnLocal, unsigned members, uint32_t mostVectors,
               size_t links);
  ~TGroupedWave();
  TGroupedWave(const TGroupedWave&) = delete;
  TGroupedWave& operator=(const TGroupedWave&) = delete;

  // Makes ready what Member keeps: the points that reach its pairs, and its working memory.
  void Prepare(unsigned member);

  // A wave: the active pairs by member, in order, with their activities (Vectors vectors of four
  // lanes per pair), and the links they name.
  struct TSources {
    const spread_wave::TActiveList* Lists;
    const spread_wave::TLink* Links;
    uint32_t Vectors;
  };
  // Runs Step on this member (a failure is kept for the gang, which then stops), then meets the
  // other members; false when the gang stops there.
  using TMeet = std::function<bool(const std::function<void()>& step)>;
  // The wave for Member: adds to its pairs' activities what reaches them, and marks the lanes in
  // which the wave reached them. Every member calls it for every wave; they meet several times
  // within it. False when the gang stopped at one of those meetings.
  bool Spread(unsigned member, const TSources& sources, const grouped_wave::TMemberPairs& pairs,
              const TMeet& meet);

  // The most bytes it takes for so many points, letter pairs, links and phrases.
  static uint64_t Bytes(uint64_t points, uint64_t letterPairs, uint64_t links, int32_t phrases,
                        unsigned members, uint32_t mostVectors);

 private:
  struct TMember;
  // Per first-phrase range of a member and letter pair: the links of its active pairs gathered,
  // and their largest phrases and lanes.
  struct TRangeCount {
    uint32_t Count;
    int32_t MostFirst;
    int32_t MostSecond;
    uint32_t Mask;
  };

  // Calls Visit(active pair, member) for each active pair whose first phrase lies in Member's
  // range, in the order of the pairs.
  template <class Visit>
  void ForEachSource(TMember& me, unsigned member, const TSources& sources, Visit visit) const;
  void Count(TMember& me, unsigned member, const TSources& sources);
  void Gather(TMember& me, unsigned member, const TSources& sources);
  // Cuts the letter pairs' lists that the wave reaches into units and chunks.
  void Plan();
  void SweepChunk(TMember& me, size_t chunk, const TSources& sources);
  void ApplyChunk(TMember& me, size_t chunk, const grouped_wave::TMemberPairs& pairs);

  const TPoints& FPoints;
  const std::vector<uint32_t>& FColumnMember;
  const std::vector<uint32_t>& FColumnLocal;
  const unsigned FMemberCount;
  const uint32_t FMostVectors;
  const int32_t FPhrases;
  std::vector<int32_t> FFirstOfAll;  // per letter pair: the smallest first phrase of its points
  std::vector<int32_t> FRangeFirst;  // per member and one more: the first phrases it gathers
  std::vector<std::unique_ptr<TMember>> FMembers;
  std::vector<TRangeCount> FCounts;  // member by member, letter pair by letter pair
  // The wave's links by letter pair, each letter pair's in the order of their pairs.
  std::unique_ptr<grouped_wave::TSourceLink[]> FSources;
  std::vector<uint32_t> FSourcesBegin;    // per letter pair and one more
  std::vector<TRangeCount> FLetterPairs;  // the wave's, over all ranges
  std::vector<grouped_wave::TUnit> FUnits;
  std::vector<uint32_t> FChunkBegin;  // per chunk and one more: its first unit
  std::vector<uint32_t> FOrder;       // per chunk, its units, the largest first
  // A chunk's sums: the lanes reached per point and the sums of the points reached.
  size_t FMaskCapacity;
  size_t FValueCapacity;
  std::unique_ptr<uint32_t[]> FMasks;
  std::unique_ptr<spread_wave::TLanes[]> FValues;
  std::atomic<uint32_t> FNextUnit{0};  // of the chunk being swept, in FOrder
};
