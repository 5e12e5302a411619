#pragma once

// One wave of the activity spreading, as one member of the gang does it: every active phrase
// pair, in order, passes its share of activity to the earlier phrase pairs that its links reach,
// and this member adds those shares to the pairs it owns. Four rules spread side by side, one in
// each lane of a pair's activity.
//
// Included by the translation units that compile the wave for one instruction set each. The
// kernel uses nothing but its arguments and the lane operations it is given, so that code built
// for one instruction set never stands in for another.

#include <cstddef>
#include <cstdint>

namespace spread_wave {

constexpr int kLanes = 4;

// The points of a letter pair's secondary links that reach pairs this member owns, by the first
// phrase of the link (a row), each row's points by their second phrase. A point names the pair it
// reaches by its place among this member's pairs.
struct TRow {
  int32_t First;
  uint32_t End;  // one past the row's last point
};
struct TPoint {
  uint32_t Local;
  int32_t Second;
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

// Active pairs in order, with their activities four at a time, zero in the lanes where a pair is
// not active.
struct TActiveList {
  const TActive* Active;
  const double* Values;
  size_t Count;
};

struct TWave {
  // The wave's active pairs: the lists one after the other.
  const TActiveList* Lists;
  size_t ListCount;
  const TLink* Links;
  // This member's rows of letter pair k: RowBegin[k] to RowBegin[k + 1]; the first row's points
  // begin at PointBegin[k].
  const uint32_t* RowBegin;
  const uint32_t* PointBegin;
  const TRow* Rows;
  const TPoint* Points;
  // This member's pairs: activities four at a time, and the lanes in which each was reached.
  double* Activity;
  uint32_t* Reached;
};

// Lanes.Load, Lanes.Multiply(share, vector) and Lanes.AddTo(double* four, vector) are the lane
// operations; every product and sum is one correctly rounded operation per lane.
// Adds Share to every pair that the points of rows Row to RowEnd reach before both phrases of
// the spreading pair, from Point on. Kept out of line so that its loop has the registers to
// itself.
template <class TLaneOps, class TVector>
[[gnu::noinline]] void AddToReached(const TRow* row, const TRow* const rowEnd,
                                    const TPoint* const points, const TPoint* point,
                                    const int32_t first, const int32_t second, const TVector share,
                                    double* const __restrict activity,
                                    uint32_t* const __restrict reached, const uint32_t mask) {
  for (; row != rowEnd && row->First < first; point = points + (row++)->End) {
    for (const TPoint* const end = points + row->End; point != end && point->Second < second;
         ++point) {
      TLaneOps::AddTo(activity + static_cast<size_t>(point->Local) * kLanes, share);
      reached[point->Local] |= mask;
    }
  }
}

template <class TLaneOps>
inline void Spread(const TWave& wave) {
  for (size_t list = 0; list < wave.ListCount; ++list) {
    const TActiveList active = wave.Lists[list];
    for (size_t a = 0; a < active.Count; ++a) {
      const TActive source = active.Active[a];
      const auto values = TLaneOps::Load(active.Values + a * kLanes);
      for (uint32_t l = source.LinkBegin; l < source.LinkEnd; ++l) {
        const TLink link = wave.Links[l];
        // The pairs a link reaches lie before both of its pair's phrases.
        AddToReached<TLaneOps>(wave.Rows + wave.RowBegin[link.LetterPair],
                               wave.Rows + wave.RowBegin[link.LetterPair + 1], wave.Points,
                               wave.Points + wave.PointBegin[link.LetterPair], source.First,
                               source.Second, TLaneOps::Multiply(link.Share, values), wave.Activity,
                               wave.Reached, source.Mask);
      }
    }
  }
}

}  // namespace spread_wave
