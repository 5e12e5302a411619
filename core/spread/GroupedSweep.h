#pragma once

// The two parts of the grouped summation's kernel (GroupedWave.h): the sweep that sums, for the
// points of a part of one letter pair's list, the shares of every active pair that reaches them,
// and the adding of those sums to the pairs a member owns. Like the exact wave's kernel
// (SpreadWave.h), they use nothing but their arguments and the lane operations they are given,
// and the file of each instruction set compiles them with its own lanes (SpreadKernel.h).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/spread/SpreadWave.h"

namespace grouped_wave {

using spread_wave::kMaxVectors;
using spread_wave::kVectorLanes;

// A link of a phrase pair (First <= Second) among the links of its letter pair, which stand in
// the order of their pairs, with the share it passes on.
struct TLetterPairLink {
  int32_t First;
  int32_t Second;
  double Share;
};

// Per phrase pair: the wave it is active in (plus one; 0 for none yet), with its lanes and its
// activities then (four lanes per vector, from the first vector of lanes on).
struct TSlotActive {
  uint32_t Wave;
  uint32_t Mask;
  const double* Values;
};

// A part of one letter pair's list of points (First, Second), sorted: the points Begin to End (of
// the list's Block), each reached by the active pairs whose first phrase is greater than the
// point's first phrase and whose second phrase is greater than the point's second. Its sums are
// kept for the vectors of lanes FirstVector on (Vectors of them), in the chunk's buffers from
// MaskAt and ValueAt on. The links beyond the first phrase Top (that of the block's last point)
// are summed in rows when Rows says so: the block and the graph decide that, never the active
// pairs, so that a rule's sums are the same whatever rules spread beside it.
struct TUnit {
  int32_t LetterPair;
  uint32_t Block;
  uint32_t Begin;
  uint32_t End;
  uint32_t FirstVector;
  uint32_t Vectors;
  int32_t MostSecond;  // the largest second phrase of the letter pair's active pairs
  int32_t Top;
  bool Rows;
  size_t MaskAt;   // in points
  size_t ValueAt;  // in vectors of four lanes
};

// A link of an active pair gathered for a sweep: the pair's phrases and lanes, where its
// activities are, and the link's share.
struct TFetched {
  int32_t First;
  int32_t Second;
  uint32_t Mask;
  const double* Values;
  double Share;
};
constexpr int kBatch = 64;

// A member's working memory for the sweep: a batch of the active pairs' links, with their
// shares; a Fenwick tree over second phrases (node i of 1 to Phrases holding the links whose
// second phrase counts Phrases - i from the last; node 0 holds nothing); and a row per second
// phrase for the links that reach every point of a unit in their first phrase.
struct TScratch {
  int32_t Phrases;
  TFetched* Batch;                  // kBatch
  spread_wave::TLanes* BatchLanes;  // kBatch links' shares of up to kMaxVectors vectors
  uint32_t* NodeMask;               // Phrases + 1
  spread_wave::TLanes* NodeLanes;   // Phrases + 1 nodes of up to kMaxVectors vectors
  uint32_t* RowMask;                // Phrases
  spread_wave::TLanes* RowLanes;    // Phrases rows of up to kMaxVectors vectors
};

// What a sweep reads: the points of the unit's letter pair; the links of its pairs in their order,
// up to the last pair whose first phrase is an active one's; which pairs are active in the wave
// (Wave plus one; the pair (X, Y) at RowBase[X] + Y); and where it writes: the lanes reached per
// point, and the sums in the reached points.
struct TSweep {
  const std::pair<int32_t, int32_t>* Points;
  const TLetterPairLink* LinksBegin;
  const TLetterPairLink* LinksEnd;
  const TSlotActive* SlotActive;
  const int64_t* RowBase;
  uint32_t Wave;
  uint32_t* Masks;
  spread_wave::TLanes* Values;
};

// The sums of the unit's points. The active pairs' links are taken in one fixed order, by falling
// first phrase, then by falling second phrase (a pair's links in falling order), so that the sums
// come out the same whichever member sweeps the unit. When the unit sums in rows, the links beyond
// every point of its block in their first phrase reach a point when their second phrase is beyond
// the point's: they are summed per second phrase, and the rows then from the last second phrase
// down.
// The other links go into the tree as the points fall below their first phrase, and a point reads
// the sum of those beyond its second phrase. All terms are positive, and no sum is taken from
// another: a point's sum is the tree's nodes it reads, in their order, and then its row, each
// added to 0.
template <class TLaneOps, int Count>
[[gnu::always_inline]] inline void SweepUnit(const TSweep& sweep, const TUnit& unit,
                                             TScratch& scratch) {
  using TVector = decltype(TLaneOps::Load(nullptr));
  const int32_t phrases = scratch.Phrases;
  const auto* const points = sweep.Points;
  const int32_t top = unit.Top;
  // The active pairs' links from the last one down, a batch at a time: gathering a batch reads
  // the activities of many pairs, far apart in memory, at once.
  const auto activeOf = [&](const TLetterPairLink& link) -> const TSlotActive& {
    return sweep.SlotActive[sweep.RowBase[link.First] + link.Second];
  };
  const TLetterPairLink* scan = sweep.LinksEnd;
  // A link whose first phrase is not beyond the unit's first point's reaches none of its points,
  // nor does any link before it.
  const int32_t lowestFirst =
      unit.Begin < unit.End ? points[unit.Begin].first : std::numeric_limits<int32_t>::max();
  int taken = 0;
  int gathered = 0;
  const auto gather = [&] {
    constexpr ptrdiff_t kAhead = 16;
    taken = 0;
    gathered = 0;
    // First the links of active pairs, fetching their activities; then their shares.
    while (gathered < kBatch && scan != sweep.LinksBegin && (scan - 1)->First > lowestFirst) {
      if (scan - sweep.LinksBegin > kAhead) __builtin_prefetch(&activeOf(*(scan - 1 - kAhead)));
      const TLetterPairLink& link = *--scan;
      const TSlotActive& active = activeOf(link);
      if (active.Wave != sweep.Wave) continue;
      const double* const values = active.Values + unit.FirstVector * kVectorLanes;
      for (int v = 0; v < Count; v += 2) __builtin_prefetch(values + v * kVectorLanes);
      scratch.Batch[gathered++] = {link.First, link.Second, active.Mask, values, link.Share};
    }
    for (int k = 0; k < gathered; ++k) {
      const TFetched& link = scratch.Batch[k];
      double* const share = scratch.BatchLanes[static_cast<size_t>(k) * Count].Lane;
      for (int v = 0; v < Count; ++v)
        TLaneOps::Store(
            share + v * kVectorLanes,
            TLaneOps::Multiply(link.Share, TLaneOps::Load(link.Values + v * kVectorLanes)));
    }
  };
  // The first phrase of the next active pair's link, or -1 when none is left.
  const auto nextFirst = [&]() -> int32_t {
    if (taken == gathered) gather();
    return taken == gathered ? -1 : scratch.Batch[taken].First;
  };
  const auto shareOf = [&](int k) {
    return scratch.BatchLanes[static_cast<size_t>(k) * Count].Lane;
  };

  // The links beyond the block's first phrases, summed per second phrase instead of going into
  // the tree.
  const bool rows = unit.Rows;
  if (rows) {
    for (int32_t second = 0; second < phrases; ++second) {
      scratch.RowMask[second] = 0;
      double* const row = scratch.RowLanes[static_cast<size_t>(second) * Count].Lane;
      for (int v = 0; v < Count; ++v) TLaneOps::Store(row + v * kVectorLanes, TVector{});
    }
    for (; nextFirst() > top; ++taken) {
      const TFetched& link = scratch.Batch[taken];
      const double* const share = shareOf(taken);
      double* const row = scratch.RowLanes[static_cast<size_t>(link.Second) * Count].Lane;
      for (int v = 0; v < Count; ++v)
        TLaneOps::AddTo(row + v * kVectorLanes, TLaneOps::Load(share + v * kVectorLanes));
      scratch.RowMask[link.Second] |= link.Mask;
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

  // The tree starts empty in every unit.
  const uint32_t nodes = static_cast<uint32_t>(phrases);
  for (uint32_t i = 0; i <= nodes; ++i) {
    scratch.NodeMask[i] = 0;
    double* const lanes = scratch.NodeLanes[static_cast<size_t>(i) * Count].Lane;
    for (int v = 0; v < Count; ++v) TLaneOps::Store(lanes + v * kVectorLanes, TVector{});
  }
  const auto node = [&](uint32_t i) {
    return scratch.NodeLanes[static_cast<size_t>(i) * Count].Lane;
  };
  const auto insert = [&](int k) {
    const TFetched& link = scratch.Batch[k];
    TVector share[Count];
    for (int v = 0; v < Count; ++v) share[v] = TLaneOps::Load(shareOf(k) + v * kVectorLanes);
    for (uint32_t i = nodes - static_cast<uint32_t>(link.Second); i <= nodes; i += i & (~i + 1)) {
      scratch.NodeMask[i] |= link.Mask;
      double* const lanes = node(i);
      for (int v = 0; v < Count; ++v) TLaneOps::AddTo(lanes + v * kVectorLanes, share[v]);
    }
  };

  for (uint32_t at = unit.End; at-- > unit.Begin;) {
    const int32_t first = points[at].first;
    const int32_t second = points[at].second;
    for (; nextFirst() > first; ++taken) insert(taken);
    uint32_t mask = 0;
    TVector sum[Count] = {};
    if (second < unit.MostSecond) {
      for (uint32_t i = static_cast<uint32_t>(phrases - 1 - second); i > 0; i -= i & (~i + 1)) {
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

// A point of a letter pair's list that reaches a pair of this member: its place in its block of
// the list (a block has at most 65536 points).
struct TIncoming {
  uint16_t Offset;
};

// The member's pairs: their activities, a plane per vector of four lanes per pair, and the lanes
// in which the wave reached each.
struct TMemberPairs {
  double* Activity;
  size_t PlaneLanes;
  uint32_t* Reached;
};

// Where the pair of each point stands: the pair (X, Y) of a second phrase Y at ColumnLocal[Y] + X
// among the member's pairs.
struct TPairPlaces {
  const uint32_t* ColumnLocal;
  uint32_t Of(const std::pair<int32_t, int32_t>& point) const {
    const auto [first, second] = point;
    return first <= second ? ColumnLocal[second] + static_cast<uint32_t>(first)
                           : ColumnLocal[first] + static_cast<uint32_t>(second);
  }
};

// Adds the unit's sums to the member's pairs that the points of its block reach (Begin to End of
// the list Points, those of the member at the offsets from Begin on), and marks the lanes
// reached.
template <class TLaneOps, int Count>
[[gnu::always_inline]] inline void ApplyUnit(const TUnit& unit, const TIncoming* begin,
                                             const TIncoming* end,
                                             const std::pair<int32_t, int32_t>* points,
                                             TPairPlaces places, const uint32_t* masks,
                                             const spread_wave::TLanes* values,
                                             const TMemberPairs& pairs) {
  masks += unit.MaskAt;
  values += unit.ValueAt;
  points += unit.Begin;
  const uint32_t length = unit.End - unit.Begin;
  double* planes[Count];
  for (int v = 0; v < Count; ++v)
    planes[v] = pairs.Activity + (unit.FirstVector + v) * pairs.PlaneLanes;
  // The pairs lie far apart in memory: those a few points further on are fetched meanwhile.
  constexpr ptrdiff_t kAhead = 12;
  for (const TIncoming* at = begin; at != end; ++at) {
    const uint32_t k = at->Offset;
    if (k >= length) break;
    if (end - at > kAhead && at[kAhead].Offset < length) {
      const uint32_t later = at[kAhead].Offset;
      const size_t place = static_cast<size_t>(later) * Count;
      for (int v = 0; v < Count; v += 2) __builtin_prefetch(values[place + v].Lane);
      const size_t local = static_cast<size_t>(places.Of(points[later])) * kVectorLanes;
      for (int v = 0; v < Count; ++v) __builtin_prefetch(planes[v] + local, 1);
    }
    const uint32_t mask = masks[k];
    if (mask == 0) continue;
    const uint32_t pair = places.Of(points[k]);
    pairs.Reached[pair] |= mask;
    const double* const sums = values[static_cast<size_t>(k) * Count].Lane;
    const size_t local = static_cast<size_t>(pair) * kVectorLanes;
    for (int v = 0; v < Count; ++v)
      TLaneOps::AddTo(planes[v] + local, TLaneOps::Load(sums + v * kVectorLanes));
  }
}

// SweepUnit and ApplyUnit for one instruction set and from one to kMaxVectors vectors: a kernel.
using TSweepUnit = void (*)(const TSweep&, const TUnit&, TScratch&);
using TApplyUnit = void (*)(const TUnit&, const TIncoming*, const TIncoming*,
                            const std::pair<int32_t, int32_t>*, TPairPlaces, const uint32_t*,
                            const spread_wave::TLanes*, const TMemberPairs&);
struct TKernel {
  TSweepUnit Sweep[kMaxVectors];
  TApplyUnit Apply[kMaxVectors];
};

}  // namespace grouped_wave
