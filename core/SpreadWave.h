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

// The points of a letter pair's secondary links that reach pairs this member owns. A point (p, q)
// reaches a pair (X, Y), X <= Y, when p < X and q < Y. Points with p > q reach it exactly when
// p < X (then q < p < X <= Y): they stand in one list by p, each naming the pair (q, p) it stands
// for by its place among this member's pairs. The others stand in rows by p, each row by q; the
// member owns the whole row of pairs (p, q), one after the other, so that the pair of a point is
// at place Base + q.
struct TLowerPoint {
  uint32_t Local;
  int32_t First;
};
struct TRow {
  int32_t First;
  uint32_t End;   // one past the row's last point
  uint32_t Base;  // the place of the pair (First, q) is Base + q (modulo 2^32)
};
struct TPoint {
  int32_t Second;
};
struct TLetterPairPoints {
  int32_t FirstOfAll;  // the smallest first phrase of the points (one more than any if none)
  uint32_t LowerBegin;
  uint32_t LowerEnd;
  uint32_t RowBegin;
  uint32_t RowEnd;
  uint32_t PointBegin;  // the first row's first point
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
// per pair (zero in the lanes where a pair is not active). The pairs come in blocks of slots, each
// of one member; BlockStart[j] is where this member's j-th block begins, BlockStart[j + 1] where
// it ends.
struct TActiveList {
  const TActive* Active;
  const double* Values;
  const uint32_t* BlockStart;
};

struct TWave {
  // The vectors of four lanes per pair (1 to kMaxVectors).
  uint32_t Vectors;
  // The wave's active pairs, by member; the blocks of pairs in order: block b is block
  // BlockIndex[b] of member BlockMember[b].
  const TActiveList* Lists;
  const uint32_t* BlockMember;
  const uint32_t* BlockIndex;
  uint32_t BlockCount;
  const TLink* Links;
  // This member's points, by letter pair.
  const TLetterPairPoints* LetterPairs;
  const TLowerPoint* Lower;
  const TRow* Rows;
  const TPoint* Points;
  // This member's pairs: activities, Vectors times four per pair, and the lanes (as bits) in which
  // each was reached.
  double* Activity;
  uint32_t* Reached;
};

// Lanes.Load, Lanes.Multiply(share, vector) and Lanes.AddTo(double* four, vector) are the
// operations on four lanes; every product and sum is one correctly rounded operation per lane.

// Adds Shares (Count vectors, from the vector First on) to every pair that this member's points
// of one letter pair reach from the pair (First, Second). Kept out of line so that its loops have
// the registers to themselves.
template <class TLaneOps, int Count, class TVector>
[[gnu::noinline]] void AddToReached(const TWave& wave, const TLetterPairPoints& pair,
                                    const int32_t first, const int32_t second,
                                    const TVector* const shares, const uint32_t firstVector,
                                    const uint32_t mask) {
  TVector share[Count];
  for (int v = 0; v < Count; ++v) share[v] = shares[v];
  double* const __restrict activity = wave.Activity + firstVector * kVectorLanes;
  uint32_t* const __restrict reached = wave.Reached;
  const size_t stride = wave.Vectors * kVectorLanes;
  const auto add = [&](uint32_t local) {
    double* const lanes = activity + static_cast<size_t>(local) * stride;
    for (int v = 0; v < Count; ++v) TLaneOps::AddTo(lanes + v * kVectorLanes, share[v]);
    reached[local] |= mask;
  };
  for (const TLowerPoint *point = wave.Lower + pair.LowerBegin, *end = wave.Lower + pair.LowerEnd;
       point != end && point->First < first; ++point)
    add(point->Local);
  const TPoint* const points = wave.Points;
  const TPoint* point = points + pair.PointBegin;
  for (const TRow *row = wave.Rows + pair.RowBegin, *rowEnd = wave.Rows + pair.RowEnd;
       row != rowEnd && row->First < first; point = points + (row++)->End) {
    const uint32_t base = row->Base;
    for (const TPoint* const end = points + row->End; point != end && point->Second < second;
         ++point)
      add(base + static_cast<uint32_t>(point->Second));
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
  for (uint32_t b = 0; b < wave.BlockCount; ++b) {
    const TActiveList& list = wave.Lists[wave.BlockMember[b]];
    const uint32_t block = wave.BlockIndex[b];
    for (uint32_t a = list.BlockStart[block]; a < list.BlockStart[block + 1]; ++a) {
      const TActive& source = list.Active[a];
      const uint32_t firstVector = static_cast<uint32_t>(__builtin_ctz(source.Mask)) / kVectorLanes;
      const uint32_t endVector =
          (31 - static_cast<uint32_t>(__builtin_clz(source.Mask))) / kVectorLanes + 1;
      kSpreadSource[endVector - firstVector - 1](wave, source, list.Values + a * stride,
                                                 firstVector);
    }
  }
}

}  // namespace spread_wave
