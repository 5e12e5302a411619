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
// reaches a pair (X, Y), X <= Y, when p < X and q < Y; a point names the pair it reaches by its
// place among this member's pairs. Points with p > q reach it exactly when p < X (then q < p < X
// <= Y): they stand in one list by p. The others stand in rows by p, each row by q.
struct TLowerPoint {
  uint32_t Local;
  int32_t First;
};
struct TRow {
  int32_t First;
  uint32_t End;  // one past the row's last point
};
struct TPoint {
  uint32_t Local;
  int32_t Second;
};
struct TLetterPairPoints {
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
// (lanes, as bits) for which it is active.
struct TActive {
  int32_t First;
  int32_t Second;
  uint32_t LinkBegin;
  uint32_t LinkEnd;
  uint32_t Mask;
};

// A member's part of the wave's active pairs, in order, with their activities, Vectors times four
// per pair (zero in the lanes where a pair is not active). The pairs come in blocks of slots dealt
// round to the members; BlockStart[j] is where this member's j-th block begins, BlockStart[j + 1]
// where it ends.
struct TActiveList {
  const TActive* Active;
  const double* Values;
  const uint32_t* BlockStart;
};

struct TWave {
  // The vectors of four lanes per pair (1 to kMaxVectors).
  uint32_t Vectors;
  // The wave's active pairs: block b is block b / MemberCount of member b % MemberCount.
  const TActiveList* Lists;
  uint32_t MemberCount;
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

// Adds Shares (Vectors vectors) to every pair that this member's points of one letter pair reach
// from the pair (First, Second). Kept out of line so that its loops have the registers to
// themselves.
template <class TLaneOps, int Vectors, class TVector>
[[gnu::noinline]] void AddToReached(const TWave& wave, const TLetterPairPoints& pair,
                                    const int32_t first, const int32_t second,
                                    const TVector* const shareVectors, const uint32_t mask) {
  TVector share[Vectors];
  for (int v = 0; v < Vectors; ++v) share[v] = shareVectors[v];
  double* const __restrict activity = wave.Activity;
  uint32_t* const __restrict reached = wave.Reached;
  const auto add = [&](uint32_t local) {
    double* const lanes = activity + static_cast<size_t>(local) * (Vectors * kVectorLanes);
    for (int v = 0; v < Vectors; ++v) TLaneOps::AddTo(lanes + v * kVectorLanes, share[v]);
    reached[local] |= mask;
  };
  for (const TLowerPoint *point = wave.Lower + pair.LowerBegin, *end = wave.Lower + pair.LowerEnd;
       point != end && point->First < first; ++point)
    add(point->Local);
  const TPoint* const points = wave.Points;
  const TPoint* point = points + pair.PointBegin;
  for (const TRow *row = wave.Rows + pair.RowBegin, *rowEnd = wave.Rows + pair.RowEnd;
       row != rowEnd && row->First < first; point = points + (row++)->End) {
    for (const TPoint* const end = points + row->End; point != end && point->Second < second;
         ++point)
      add(point->Local);
  }
}

template <class TLaneOps, int Vectors>
void Spread(const TWave& wave) {
  using TVector = decltype(TLaneOps::Load(nullptr));
  uint32_t member = 0;
  uint32_t block = 0;
  for (uint32_t b = 0; b < wave.BlockCount; ++b) {
    const TActiveList& list = wave.Lists[member];
    for (uint32_t a = list.BlockStart[block]; a < list.BlockStart[block + 1]; ++a) {
      const TActive source = list.Active[a];
      TVector values[Vectors];
      for (int v = 0; v < Vectors; ++v)
        values[v] =
            TLaneOps::Load(list.Values + (static_cast<size_t>(a) * Vectors + v) * kVectorLanes);
      for (uint32_t l = source.LinkBegin; l < source.LinkEnd; ++l) {
        const TLink link = wave.Links[l];
        TVector share[Vectors];
        for (int v = 0; v < Vectors; ++v) share[v] = TLaneOps::Multiply(link.Share, values[v]);
        AddToReached<TLaneOps, Vectors>(wave, wave.LetterPairs[link.LetterPair], source.First,
                                        source.Second, share, source.Mask);
      }
    }
    if (++member == wave.MemberCount) {
      member = 0;
      ++block;
    }
  }
}

// The wave for the number of vectors the wave has.
template <class TLaneOps>
void SpreadVectors(const TWave& wave) {
  switch (wave.Vectors) {
    case 1:
      return Spread<TLaneOps, 1>(wave);
    case 2:
      return Spread<TLaneOps, 2>(wave);
    case 3:
      return Spread<TLaneOps, 3>(wave);
    case 4:
      return Spread<TLaneOps, 4>(wave);
    case 5:
      return Spread<TLaneOps, 5>(wave);
    case 6:
      return Spread<TLaneOps, 6>(wave);
    case 7:
      return Spread<TLaneOps, 7>(wave);
    default:
      return Spread<TLaneOps, 8>(wave);
  }
}

}  // namespace spread_wave
