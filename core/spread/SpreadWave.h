#pragma once

// One wave of the activity spreading, as one member of the gang does it: every active phrase
// pair, in order, passes its share of activity to the earlier phrase pairs that its links reach,
// and this member adds those shares to the pairs it owns. Up to kMaxLanes rules spread side by
// side, one in each lane of a pair's activity; the lanes stand in vectors of four.
//
// The kernel of an instruction set is SpreadSource<TLaneOps, Count> for Count from 1 to
// kMaxVectors, with the lanes of that instruction set. The file of each instruction set includes
// this header with its own lanes and compiles its kernel for that instruction set alone
// (SpreadKernel.h).

#include <cstddef>
#include <cstdint>

namespace spread_wave {

constexpr int kVectorLanes = 4;
constexpr int kMaxVectors = 8;
constexpr int kMaxLanes = kVectorLanes * kMaxVectors;

// Four lanes of a pair's activities, aligned for a vector.
struct alignas(32) TLanes {
  double Lane[kVectorLanes];
};

// The points of a letter pair's secondary links that reach pairs this member owns. A point (p, q)
// reaches a pair (X, Y), X <= Y, when p < X and q < Y; it stands for the pair of its two phrases,
// (p, q) or (q, p), by that pair's place among this member's pairs (Local).
//
// The points stand by the column of the pair they stand for (its second phrase, the later one of
// p and q), one column after another in the order of this member's columns: in each, first the
// upper points (p <= q) by p, then the lower ones (p > q) by q. Every point of a column before X
// reaches (X, Y) (then p < X and q < X <= Y), so that those form the beginning of the letter
// pair's points up to the column of X. In a column from X on only upper points can reach
// (X, Y): those with p < X (a beginning of the column's upper points) in the columns before Y.
// A letter pair's columns with upper points each tell where those stand, and its column slots
// (one per column of this member, and one more for the end) where each column's points begin and
// which of those columns with upper points is its own or the next one, so that a walk along them
// needs no search.
struct TPoint {
  uint32_t Local;
  int32_t First;  // p
};
struct TColumn {
  uint32_t Begin;  // its first upper point
  uint32_t End;
};
struct TColumnSlot {
  uint32_t Begin;   // its first point
  uint32_t Column;  // the first column with upper points from this one on
};
struct TLetterPairPoints {
  int32_t FirstOfAll;  // the smallest first phrase of the points (one more than any if none)
  uint32_t SlotBegin;  // its column slots
};

// A link of an active pair: the letter pair of its two entries, the number of points of that
// letter pair it reaches (the work it makes a wave, per vector of lanes), and the share of the
// pair's activity that it passes to each phrase pair it reaches.
struct TLink {
  int32_t LetterPair;
  uint32_t Points;
  double Share;
};

// An active phrase pair of the wave: its phrases (First <= Second), its links, and the rules
// (lanes, as bits; never none) for which it is active.
struct TActive {
  int32_t First;
  int32_t Second;
  uint32_t LinkBegin;
  uint32_t LinkEnd;
  uint32_t Mask;
};

// A member's part of the wave's active pairs, in order, with their activities, Vectors times four
// per pair (zero in the lanes where a pair is not active).
struct TActiveList {
  const TActive* Active;
  const double* Values;
  uint32_t Count;
};

struct TWave {
  // The vectors of four lanes per pair (1 to kMaxVectors).
  uint32_t Vectors;
  // The wave's active pairs, by member: the pairs (X, Y) of a second phrase Y belong to the member
  // ColumnMember[Y]. They are spread in order, by X and then by Y; Next is this member's place in
  // each member's list meanwhile.
  const TActiveList* Lists;
  uint32_t Members;
  const uint32_t* ColumnMember;
  int32_t Phrases;
  uint32_t* Next;
  const TLink* Links;
  // This member's points, by letter pair, with their column slots; and for each phrase, the
  // number of this member's columns before it (the first column slot not before it).
  const TLetterPairPoints* LetterPairs;
  const TColumnSlot* Slots;
  const TPoint* Points;
  const TColumn* Columns;
  const uint32_t* ColumnsBefore;
  // This member's pairs' activities: a plane per vector, each with four lanes per pair, so that
  // the pairs' vectors a wave adds to lie close together.
  double* Activity;
  size_t PlaneLanes;  // the lanes of a plane: four per pair
  // The lanes (as bits) in which the wave reached this member's points. A walk along a letter
  // pair's points of the columns before X marks only the last point it reached, in EarlyReached:
  // every point of the letter pair before it was reached in the same lanes; a walk along the
  // upper points of a later column, in ColumnReached, for the points of that column before it.
  uint32_t* EarlyReached;
  uint32_t* ColumnReached;
};

// Lanes.Load, Lanes.Multiply(share, vector) and Lanes.AddTo(double* four, vector) are the
// operations on four lanes; every product and sum is one correctly rounded operation per lane.
// The grouped order's kernels (GroupedSweep.h) use Lanes.Store(double* four, vector) and
// Lanes.Add(vector, vector) too.

// Adds the vectors Share, one to each of Planes, to the four lanes of the pair at Local.
template <class TLaneOps, int Count, class TVector>
[[gnu::always_inline]] inline void AddAt(double* __restrict const* planes, const TVector* share,
                                         uint32_t local) {
  const size_t at = static_cast<size_t>(local) * kVectorLanes;
  for (int v = 0; v < Count; ++v) TLaneOps::AddTo(planes[v] + at, share[v]);
}

// Adds Shares (Count vectors, from the vector FirstVector on) to every pair that this member's
// points of one letter pair reach from the pair (First, Second).
template <class TLaneOps, int Count, class TVector>
[[gnu::always_inline]] inline void AddToReached(const TWave& wave, const TLetterPairPoints& pair,
                                                const int32_t first, const int32_t second,
                                                const TVector* const shares,
                                                const uint32_t firstVector, const uint32_t mask) {
  TVector share[Count];
  for (int v = 0; v < Count; ++v) share[v] = shares[v];
  double* __restrict planes[Count];
  for (int v = 0; v < Count; ++v) planes[v] = wave.Activity + (firstVector + v) * wave.PlaneLanes;
  const TPoint* const points = wave.Points;
  const TColumnSlot* const columnSlots = wave.Slots + pair.SlotBegin;
  const uint32_t fromColumn = wave.ColumnsBefore[first];
  const uint32_t toColumn = wave.ColumnsBefore[second];
  const uint32_t earlyBegin = columnSlots[0].Begin;
  const uint32_t earlyEnd = columnSlots[fromColumn].Begin;
  for (uint32_t at = earlyBegin; at < earlyEnd; ++at)
    AddAt<TLaneOps, Count>(planes, share, points[at].Local);
  if (earlyEnd != earlyBegin) wave.EarlyReached[earlyEnd - 1] |= mask;
  const TColumn* const columnsEnd = wave.Columns + columnSlots[toColumn].Column;
  for (const TColumn* column = wave.Columns + columnSlots[fromColumn].Column; column < columnsEnd;
       ++column) {
    uint32_t at = column->Begin;
    for (; at < column->End && points[at].First < first; ++at)
      AddAt<TLaneOps, Count>(planes, share, points[at].Local);
    if (at != column->Begin) wave.ColumnReached[at - 1] |= mask;
  }
}

// Spreads one active pair: only the vectors that hold one of its active lanes change anything (a
// zero added leaves an activity as it is), so only those are added. Inlined into the function of
// one instruction set that calls it (see TSpreadSource).
template <class TLaneOps, int Count>
[[gnu::always_inline]] inline void SpreadSource(const TWave& wave, const TActive& source,
                                                const double* values, uint32_t firstVector) {
  using TVector = decltype(TLaneOps::Load(nullptr));
  TVector value[Count];
  for (int v = 0; v < Count; ++v)
    value[v] = TLaneOps::Load(values + (firstVector + v) * kVectorLanes);
  for (uint32_t l = source.LinkBegin; l < source.LinkEnd; ++l) {
    const TLink link = wave.Links[l];
    const TLetterPairPoints& pair = wave.LetterPairs[link.LetterPair];
    if (pair.FirstOfAll >= source.First) continue;
    TVector share[Count];
    for (int v = 0; v < Count; ++v) share[v] = TLaneOps::Multiply(link.Share, value[v]);
    AddToReached<TLaneOps, Count>(wave, pair, source.First, source.Second, share, firstVector,
                                  source.Mask);
  }
}

// SpreadSource for one instruction set and from one to kMaxVectors vectors: a kernel.
using TSpreadSource = void (*)(const TWave&, const TActive&, const double* values,
                               uint32_t firstVector);
using TKernel = TSpreadSource[kMaxVectors];

}  // namespace spread_wave
