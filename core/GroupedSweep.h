#pragma once

// The two kernels of the grouped summation of a wave (GroupedWave.h), for one instruction set
// each: the sweep that sums, for the points of a part of one letter pair's list, the shares of
// every active pair that reaches them, and the adding of those sums to the pairs a member owns.
//
// Included by the translation units that compile them for one instruction set each; like the exact
// wave (SpreadWave.h), they use nothing but their arguments and the lane operations they are
// given, so that code built for one instruction set never stands in for another.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "SpreadWave.h"

namespace grouped_wave {

using spread_wave::kMaxVectors;
using spread_wave::kVectorLanes;

// A link of an active pair (Source, in the list of the member Member) with the letter pair whose
// sources it stands among.
struct TSourceLink {
  const spread_wave::TActive* Source;
  uint32_t Link;
  uint32_t Member;
};

// A part of one letter pair's list of points (First, Second), sorted: the points Begin to End,
// each reached by the sources whose first phrase is greater than the point's first phrase and
// whose second phrase is greater than the point's second. Its sums are kept for the vectors of
// lanes FirstVector on (Vectors of them), in the chunk's buffers from MaskAt and ValueAt on.
struct TUnit {
  int32_t LetterPair;
  uint32_t Begin;
  uint32_t End;
  uint32_t FirstVector;
  uint32_t Vectors;
  int32_t MostSecond;  // the largest second phrase of the letter pair's sources
  size_t MaskAt;       // in points
  size_t ValueAt;      // in vectors of four lanes
};

// A member's working memory for the sweep: a Fenwick tree over second phrases (node i of 1 to
// Phrases holding the sources whose second phrase counts Phrases - i from the last), whose nodes
// are current only when their Stamp is the sweep's; and a row per second phrase for the sources
// that reach every point of a unit in their first phrase.
struct TScratch {
  int32_t Phrases;
  uint32_t Stamp;
  uint32_t* NodeStamp;             // Phrases + 1
  uint32_t* NodeMask;              // Phrases + 1
  spread_wave::TLanes* NodeLanes;  // Phrases + 1 nodes of up to kMaxVectors vectors
  uint32_t* RowMask;               // Phrases
  spread_wave::TLanes* RowLanes;   // Phrases rows of up to kMaxVectors vectors
};

// What a sweep reads: the points of the unit's letter pair, its sources in the order of their
// pairs (by first phrase, then by second; a pair's links in their order), the wave's active pairs
// by member with their activities (Stride lanes per pair), the links; and where it writes: the
// lanes reached per point, and the sums in the reached points.
struct TSweep {
  const std::pair<int32_t, int32_t>* Points;
  const TSourceLink* SourcesBegin;
  const TSourceLink* SourcesEnd;
  const spread_wave::TActiveList* Lists;
  const spread_wave::TLink* Links;
  size_t Stride;
  uint32_t* Masks;
  spread_wave::TLanes* Values;
};

// The sums of the unit's points. Every source is taken in one fixed order, by falling first
// phrase and then by falling second phrase, so that the sums come out the same whichever member
// sweeps the unit. The sources whose first phrase is beyond every point of the unit reach a point
// when their second phrase is beyond the point's: they are summed per second phrase and then from
// the last second phrase down. The others go into the tree as the points fall below their first
// phrase, and a point reads the sum of those beyond its second phrase. All terms are positive, and
// no sum is taken from another: a point's sum is the tree's nodes it reads, in their order, and
// then its row, each added to 0.
template <class TLaneOps, int Count>
void SweepUnit(const TSweep& sweep, const TUnit& unit, TScratch& scratch) {
  using TVector = decltype(TLaneOps::Load(nullptr));
  const int32_t phrases = scratch.Phrases;
  const auto* const points = sweep.Points;
  const int32_t top = points[unit.End - 1].first;
  const auto weighted = [&](const TSourceLink& link, TVector(&share)[Count]) {
    const spread_wave::TActiveList& list = sweep.Lists[link.Member];
    const double* values = list.Values +
                           static_cast<size_t>(link.Source - list.Active) * sweep.Stride +
                           unit.FirstVector * kVectorLanes;
    const double factor = sweep.Links[link.Link].Share;
    for (int v = 0; v < Count; ++v)
      share[v] = TLaneOps::Multiply(factor, TLaneOps::Load(values + v * kVectorLanes));
  };

  // The sources beyond the unit's first phrases: from the first whose first phrase is beyond top.
  const TSourceLink* beyond = sweep.SourcesEnd;
  while (beyond != sweep.SourcesBegin && (beyond - 1)->Source->First > top) --beyond;
  const bool rows = beyond != sweep.SourcesEnd;
  if (rows) {
    for (int32_t second = 0; second < phrases; ++second) {
      scratch.RowMask[second] = 0;
      double* const row = scratch.RowLanes[static_cast<size_t>(second) * Count].Lane;
      for (int v = 0; v < Count; ++v) TLaneOps::Store(row + v * kVectorLanes, TVector{});
    }
    for (const TSourceLink* link = sweep.SourcesEnd; link-- != beyond;) {
      TVector share[Count];
      weighted(*link, share);
      const int32_t second = link->Source->Second;
      double* const row = scratch.RowLanes[static_cast<size_t>(second) * Count].Lane;
      for (int v = 0; v < Count; ++v) TLaneOps::AddTo(row + v * kVectorLanes, share[v]);
      scratch.RowMask[second] |= link->Source->Mask;
    }
    // Row q becomes the sum of the rows beyond q, from the last one down.
    uint32_t mask = 0;
    TVector sum[Count] = {};
    for (int32_t second = phrases; second-- > 0;) {
      double* const row = scratch.RowLanes[static_cast<size_t>(second) * Count].Lane;
      const uint32_t own = scratch.RowMask[second];
      scratch.RowMask[second] = mask;
      for (int v = 0; v < Count; ++v) {
        const TVector value = TLaneOps::Load(row + v * kVectorLanes);
        TLaneOps::Store(row + v * kVectorLanes, sum[v]);
        if (own != 0) sum[v] = TLaneOps::Add(sum[v], value);
      }
      mask |= own;
    }
  }

  if (++scratch.Stamp == 0) {  // every stamp has been used: no node is current
    for (int32_t i = 0; i <= phrases; ++i) scratch.NodeStamp[i] = 0;
    scratch.Stamp = 1;
  }
  const uint32_t stamp = scratch.Stamp;
  const auto node = [&](uint32_t i) {
    return scratch.NodeLanes[static_cast<size_t>(i) * Count].Lane;
  };
  const auto insert = [&](const TSourceLink& link) {
    TVector share[Count];
    weighted(link, share);
    const uint32_t mask = link.Source->Mask;
    const uint32_t nodes = static_cast<uint32_t>(phrases);
    for (uint32_t i = nodes - static_cast<uint32_t>(link.Source->Second); i <= nodes;
         i += i & (~i + 1)) {
      double* const lanes = node(i);
      if (scratch.NodeStamp[i] != stamp) {
        scratch.NodeStamp[i] = stamp;
        scratch.NodeMask[i] = mask;
        for (int v = 0; v < Count; ++v) TLaneOps::Store(lanes + v * kVectorLanes, share[v]);
      } else {
        scratch.NodeMask[i] |= mask;
        for (int v = 0; v < Count; ++v) TLaneOps::AddTo(lanes + v * kVectorLanes, share[v]);
      }
    }
  };

  const TSourceLink* next = beyond;  // the sources before it are not in the tree yet
  for (uint32_t at = unit.End; at-- > unit.Begin;) {
    const int32_t first = points[at].first;
    const int32_t second = points[at].second;
    while (next != sweep.SourcesBegin && (next - 1)->Source->First > first) insert(*--next);
    uint32_t mask = 0;
    TVector sum[Count] = {};
    if (second < unit.MostSecond) {
      for (uint32_t i = static_cast<uint32_t>(phrases - 1 - second); i > 0; i -= i & (~i + 1)) {
        if (scratch.NodeStamp[i] != stamp) continue;
        const double* const lanes = node(i);
        for (int v = 0; v < Count; ++v)
          sum[v] = TLaneOps::Add(sum[v], TLaneOps::Load(lanes + v * kVectorLanes));
        mask |= scratch.NodeMask[i];
      }
      if (rows && scratch.RowMask[second] != 0) {
        const double* const row = scratch.RowLanes[static_cast<size_t>(second) * Count].Lane;
        for (int v = 0; v < Count; ++v)
          sum[v] = TLaneOps::Add(sum[v], TLaneOps::Load(row + v * kVectorLanes));
        mask |= scratch.RowMask[second];
      }
    }
    sweep.Masks[unit.MaskAt + (at - unit.Begin)] = mask;
    if (mask == 0) continue;
    double* const out =
        sweep.Values[unit.ValueAt + static_cast<size_t>(at - unit.Begin) * Count].Lane;
    for (int v = 0; v < Count; ++v) TLaneOps::Store(out + v * kVectorLanes, sum[v]);
  }
}

template <class TLaneOps>
void Sweep(const TSweep& sweep, const TUnit& unit, TScratch& scratch) {
  using TSweepUnit = void (*)(const TSweep&, const TUnit&, TScratch&);
  static constexpr TSweepUnit kSweepUnit[kMaxVectors] = {
      &SweepUnit<TLaneOps, 1>, &SweepUnit<TLaneOps, 2>, &SweepUnit<TLaneOps, 3>,
      &SweepUnit<TLaneOps, 4>, &SweepUnit<TLaneOps, 5>, &SweepUnit<TLaneOps, 6>,
      &SweepUnit<TLaneOps, 7>, &SweepUnit<TLaneOps, 8>};
  kSweepUnit[unit.Vectors - 1](sweep, unit, scratch);
}

// A point of a letter pair's list that reaches a pair of this member: its place in the list, and
// the pair's place among the member's pairs.
struct TIncoming {
  uint32_t Position;
  uint32_t Local;
};

// The member's pairs: their activities, a plane per vector of four lanes per pair, and the lanes
// in which the wave reached each.
struct TMemberPairs {
  double* Activity;
  size_t PlaneLanes;
  uint32_t* Reached;
};

// Adds the unit's sums to the member's pairs that its points reach, in the points' order (At to
// End, by position; those from the unit's Begin on), and gives the first point after the unit.
template <class TLaneOps, int Count>
const TIncoming* ApplyUnit(const TUnit& unit, const TIncoming* at, const TIncoming* end,
                           const uint32_t* masks, const spread_wave::TLanes* values,
                           const TMemberPairs& pairs) {
  masks += unit.MaskAt;
  values += unit.ValueAt;
  double* planes[Count];
  for (int v = 0; v < Count; ++v)
    planes[v] = pairs.Activity + (unit.FirstVector + v) * pairs.PlaneLanes;
  for (; at != end && at->Position < unit.End; ++at) {
    const uint32_t k = at->Position - unit.Begin;
    const uint32_t mask = masks[k];
    if (mask == 0) continue;
    pairs.Reached[at->Local] |= mask;
    const double* const sums = values[static_cast<size_t>(k) * Count].Lane;
    const size_t local = static_cast<size_t>(at->Local) * kVectorLanes;
    for (int v = 0; v < Count; ++v)
      TLaneOps::AddTo(planes[v] + local, TLaneOps::Load(sums + v * kVectorLanes));
  }
  return at;
}

template <class TLaneOps>
const TIncoming* Apply(const TUnit& unit, const TIncoming* at, const TIncoming* end,
                       const uint32_t* masks, const spread_wave::TLanes* values,
                       const TMemberPairs& pairs) {
  using TApplyUnit =
      const TIncoming* (*)(const TUnit&, const TIncoming*, const TIncoming*, const uint32_t*,
                           const spread_wave::TLanes*, const TMemberPairs&);
  static constexpr TApplyUnit kApplyUnit[kMaxVectors] = {
      &ApplyUnit<TLaneOps, 1>, &ApplyUnit<TLaneOps, 2>, &ApplyUnit<TLaneOps, 3>,
      &ApplyUnit<TLaneOps, 4>, &ApplyUnit<TLaneOps, 5>, &ApplyUnit<TLaneOps, 6>,
      &ApplyUnit<TLaneOps, 7>, &ApplyUnit<TLaneOps, 8>};
  return kApplyUnit[unit.Vectors - 1](unit, at, end, masks, values, pairs);
}

}  // namespace grouped_wave
