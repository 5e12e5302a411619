#pragma once

// One wave of the activity spreading, as one member of the gang does it: every active phrase
// pair, in order, passes its share of activity to the earlier phrase pairs that its links reach,
// and this member adds those shares to the pairs it owns. Up to kMaxLanes rules spread side by
// side, one in each lane of a pair's activity; the lanes stand in vectors of four.
//
// Included by the translation units that compile the wave for one instruction set each. The
// kernel uses nothing but its arguments and the lane operations it is given, so that code built
// for one instruction set never stands in for another.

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
// Every point whose later phrase is before X reaches (X, Y) (then p < X and q < X <= Y): the
// points stand in one list by their later phrase, so that those form its beginning. The others
// that reach (X, Y) have p < X <= q < Y: they stand in columns by q, each column by p. A list and
// every column end in a point that reaches nothing, and the columns in a column that holds
// nothing, so that a walk along them needs no count.
struct TEarlyPoint {
  uint32_t Local;
  int32_t Later;  // the later phrase of the point
};
struct TColumn {
  int32_t Second;
  uint32_t Begin;  // its first point
};
struct TColumnPoint {
  uint32_t Local;
  int32_t First;
};
struct TLetterPairPoints {
  int32_t FirstOfAll;  // the smallest first phrase of the points (one more than any if none)
  uint32_t EarlyBegin;
};

// A link of an active pair: the letter pair of its two entries, and the share of the pair's
// activity that it passes to each phrase pair it reaches.
struct TLink {
  int32_t LetterPair;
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
  // This member's points, by letter pair, and for each early point the first column whose second
  // phrase is not before that point's later phrase.
  const TLetterPairPoints* LetterPairs;
  const TEarlyPoint* Early;
  const uint32_t* EarlyColumn;
  const TColumn* Columns;
  const TColumnPoint* ColumnPoints;
  // This member's pairs' activities: a plane per vector, each with four lanes per pair, so that
  // the pairs' vectors a wave adds to lie close together.
  double* Activity;
  size_t PlaneLanes;  // the lanes of a plane: four per pair
  // The lanes (as bits) in which the wave reached this member's points. A walk along a letter
  // pair's early points, or along a column, marks only the last point it reached: every point
  // before it was reached in the same lanes.
  uint32_t* EarlyReached;
  uint32_t* ColumnReached;
};

// Lanes.Load, Lanes.Multiply(share, vector) and Lanes.AddTo(double* four, vector) are the
// operations on four lanes (PlainLanes.h, AvxLanes.h); every product and sum is one correctly
// rounded operation per lane.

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
  const auto add = [&](uint32_t local) {
    const size_t at = static_cast<size_t>(local) * kVectorLanes;
    for (int v = 0; v < Count; ++v) TLaneOps::AddTo(planes[v] + at, share[v]);
  };
  const TEarlyPoint* const early = wave.Early;
  const TEarlyPoint* point = early + pair.EarlyBegin;
  for (; point->Later < first; ++point) add(point->Local);
  if (point != early + pair.EarlyBegin) wave.EarlyReached[point - early - 1] |= mask;
  const TColumnPoint* const columnPoints = wave.ColumnPoints;
  for (const TColumn* column = wave.Columns + wave.EarlyColumn[point - early];
       column->Second < second; ++column) {
    const TColumnPoint* const begin = columnPoints + column->Begin;
    const TColumnPoint* at = begin;
    for (; at->First < first; ++at) add(at->Local);
    if (at != begin) wave.ColumnReached[at - columnPoints - 1] |= mask;
  }
}

// Spreads one active pair: only the vectors that hold one of its active lanes change anything (a
// zero added leaves an activity as it is), so only those are added.
template <class TLaneOps, int Count>
void SpreadSource(const TWave& wave, const TActive& source, const double* values,
                  uint32_t firstVector) {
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

template <class TLaneOps>
void Spread(const TWave& wave) {
  using TSpreadSource = void (*)(const TWave&, const TActive&, const double*, uint32_t);
  static constexpr TSpreadSource kSpreadSource[kMaxVectors] = {
      &SpreadSource<TLaneOps, 1>, &SpreadSource<TLaneOps, 2>, &SpreadSource<TLaneOps, 3>,
      &SpreadSource<TLaneOps, 4>, &SpreadSource<TLaneOps, 5>, &SpreadSource<TLaneOps, 6>,
      &SpreadSource<TLaneOps, 7>, &SpreadSource<TLaneOps, 8>};
  const size_t stride = wave.Vectors * kVectorLanes;
  for (uint32_t m = 0; m < wave.Members; ++m) wave.Next[m] = 0;
  for (int32_t first = 0; first < wave.Phrases; ++first)
    for (int32_t second = first; second < wave.Phrases; ++second) {
      const uint32_t member = wave.ColumnMember[second];
      const TActiveList& list = wave.Lists[member];
      const uint32_t a = wave.Next[member];
      if (a == list.Count) continue;
      const TActive& source = list.Active[a];
      if (source.First != first || source.Second != second) continue;
      wave.Next[member] = a + 1;
      const uint32_t firstVector = static_cast<uint32_t>(__builtin_ctz(source.Mask)) / kVectorLanes;
      const uint32_t endVector =
          (31 - static_cast<uint32_t>(__builtin_clz(source.Mask))) / kVectorLanes + 1;
      kSpreadSource[endVector - firstVector - 1](wave, source, list.Values + a * stride,
                                                 firstVector);
    }
}

}  // namespace spread_wave
