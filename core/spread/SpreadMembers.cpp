// What each member of a spreading's gang owns and does on its own: the columns of pairs dealt to
// it, the points of its columns as the exact wave walks them, its working memory, the lists of
// its active pairs wave after wave (a wave's marks unfolded into the lanes of its pairs), and
// the largest activities of its pairs. A member writes only what it owns; member 0 gathers the
// rules' results from every member once they have met.

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "core/spread/ActivitySpreading.h"
#include "core/spread/GroupedWave.h"
#include "core/spread/SpreadRun.h"

template <class Visit>
void TSpreadRun::ForEachPair(const TMemberColumns& me, Visit visit) const {
  const std::vector<int32_t>& columns = me.OwnColumns;
  size_t from = 0;  // the first column not before the first phrase
  for (int32_t first = 0; first < G.FClauseCount; ++first) {
    while (from < columns.size() && columns[from] < first) ++from;
    for (size_t c = from; c < columns.size(); ++c) {
      const int32_t second = columns[c];
      const size_t local = FColumnLocal[static_cast<size_t>(second)];
      visit(G.Slot(first, second), local + static_cast<size_t>(first));
    }
  }
}

void TSpreadRun::DealColumns() {
  // A member owns whole columns: the points of a link that reach a column's pairs, beyond those
  // whose both phrases come before the spreading pair, are one run. The columns go to the members
  // in turn, back and forth (0, 1, ..., m - 1, m - 1, ..., 0, 0, 1, ...), so that the longer
  // columns of the later phrases and the busier ones of the older phrases are spread evenly.
  const int32_t n = G.FClauseCount;
  for (int32_t second = 0; second < n; ++second) {
    const uint32_t turn = static_cast<uint32_t>(second) % FMemberCount;
    const bool back = static_cast<uint32_t>(second) / FMemberCount % 2 == 1;
    const uint32_t member = back ? FMemberCount - 1 - turn : turn;
    TMemberColumns& owner = FMembers[member];
    FColumnMember.push_back(member);
    FColumnLocal.push_back(owner.Owned);
    owner.OwnColumns.push_back(second);
    owner.Owned += static_cast<uint32_t>(second + 1);
  }
}

void TSpreadRun::PrepareWalk(TMemberColumns& me, unsigned member) const {
  const int32_t n = G.FClauseCount;
  const uint32_t columns = static_cast<uint32_t>(me.OwnColumns.size());
  me.ColumnsBefore.assign(static_cast<size_t>(n) + 1, 0);
  for (int32_t phrase = 0; phrase < n; ++phrase)
    me.ColumnsBefore[static_cast<size_t>(phrase) + 1] =
        me.ColumnsBefore[static_cast<size_t>(phrase)] + (FColumnMember[phrase] == member ? 1 : 0);
  // A point of the member by its column's place among the member's columns, upper before lower,
  // the upper ones by first phrase and the lower ones by second.
  struct TOwnPoint {
    uint32_t Column;
    bool Lower;
    int32_t By;  // the first phrase of an upper point, the second of a lower one
    TPoint Point;
  };
  std::vector<TOwnPoint> own;
  me.LetterPairs.resize(G.FPoints.size());
  for (size_t pair = 0; pair < G.FPoints.size(); ++pair) {
    spread_wave::TLetterPairPoints& points = me.LetterPairs[pair];
    points = {n, 0};
    own.clear();
    for (const auto& [first, second] : G.FPoints[pair]) {
      const int64_t slot = first <= second ? G.Slot(first, second) : G.Slot(second, first);
      if (OwnerOf(slot) != member) continue;
      points.FirstOfAll = std::min(points.FirstOfAll, first);
      const int32_t later = std::max(first, second);
      own.push_back({me.ColumnsBefore[static_cast<size_t>(later)],
                     first > second,
                     first > second ? second : first,
                     {LocalOf(slot), first}});
    }
    if (own.empty()) continue;
    std::sort(own.begin(), own.end(), [](const TOwnPoint& a, const TOwnPoint& b) {
      return std::tuple(a.Column, a.Lower, a.By) < std::tuple(b.Column, b.Lower, b.By);
    });
    points.SlotBegin = static_cast<uint32_t>(me.Slots.size());
    size_t at = 0;
    for (uint32_t column = 0; column <= columns; ++column) {
      const uint32_t begin = static_cast<uint32_t>(me.Points.size());
      me.Slots.push_back({begin, static_cast<uint32_t>(me.Columns.size())});
      for (; at < own.size() && own[at].Column == column && !own[at].Lower; ++at)
        me.Points.push_back(own[at].Point);
      if (me.Points.size() != begin)
        me.Columns.push_back({begin, static_cast<uint32_t>(me.Points.size())});
      for (; at < own.size() && own[at].Column == column; ++at) me.Points.push_back(own[at].Point);
    }
  }
}

// Adds the lanes marked on the member's points to their pairs' Reached, and clears the marks: an
// early mark stands for its point and the letter pair's points before it, a column mark for its
// point and the column's points before it.
void TSpreadRun::UnfoldMarks(TMemberColumns& me) const {
  for (const spread_wave::TLetterPairPoints& points : me.LetterPairs) {
    if (points.FirstOfAll == G.FClauseCount) continue;
    const TColumnSlot* const slots = me.Slots.data() + points.SlotBegin;
    uint32_t early = 0;
    for (uint32_t at = slots[me.OwnColumns.size()].Begin; at-- > slots[0].Begin;) {
      early |= std::exchange(me.EarlyReached[at], 0);
      if (early != 0) me.Reached[me.Points[at].Local] |= early;
    }
  }
  for (const TColumn& column : me.Columns) {
    uint32_t lanes = 0;
    for (uint32_t at = column.End; at-- > column.Begin;) {
      lanes |= std::exchange(me.ColumnReached[at], 0);
      if (lanes != 0) me.Reached[me.Points[at].Local] |= lanes;
    }
  }
}

void TSpreadRun::Prepare(TMemberColumns& me, unsigned member) {
  if (FGrouped)
    FGrouped->Prepare(member);
  else
    PrepareWalk(me, member);
  const size_t owned = me.Owned;
  me.Activity.assign(owned * FVectors, TLanes{});
  me.EarlyReached.assign(me.Points.size(), 0);
  me.ColumnReached.assign(me.Points.size(), 0);
  me.Reached.assign(owned, 0);
  for (int list = 0; list < 2; ++list) {
    me.Active[list].reserve(owned);
    me.ActiveValues[list].reserve(owned * FVectors * kVectorLanes);
  }
  me.LargestActivity.assign(static_cast<size_t>(kMaxLanes) * static_cast<size_t>(G.FClauseCount),
                            0.0);
}

template <class TMaskOf>
void TSpreadRun::ListActive(TMemberColumns& me, const TGroup& group, std::vector<TActive>& active,
                            std::vector<double>& values, TMaskOf maskOf) const {
  active.clear();
  values.clear();
  const size_t lanes = static_cast<size_t>(group.Vectors) * kVectorLanes;
  const int32_t question = G.FClauseCount - 1;
  ForEachPair(me, [&](int64_t slot, size_t local) {
    const uint32_t mask = maskOf(slot, local);
    if (mask == 0) return;
    const auto [first, second] = FSlotPairs[static_cast<size_t>(slot)];
    // A rule's pair with the question, active in one lane, has that lane's rule's links (among
    // the rules'); any other pair its own (among the graph's).
    uint32_t linkBegin = G.FLinkBegin[static_cast<size_t>(slot)];
    uint32_t linkEnd = G.FLinkBegin[static_cast<size_t>(slot) + 1];
    if (second == question) {
      const size_t rule = group.FirstRule + static_cast<size_t>(__builtin_ctz(mask));
      linkBegin = FRuleLinkBegin[rule];
      linkEnd = FRuleLinkBegin[rule + 1];
    }
    active.push_back({first, second, linkBegin, linkEnd, mask});
    for (size_t l = 0; l < lanes; ++l) values.push_back((mask >> l & 1) ? Lane(me, local, l) : 0.0);
  });
}

void TSpreadRun::StartGroup(TMemberColumns& me, const TGroup& group, int list) {
  std::fill(me.Activity.begin(), me.Activity.end(), TLanes{});
  // The rules' pairs with the question, each with activity 1 in its rule's lane, are the first
  // wave: in the first round the first instance of each rule, in each further one the next.
  me.Again.resize(group.Rounds - 1);
  me.AgainValues.resize(group.Rounds - 1);
  for (uint32_t round = 0; round < group.Rounds; ++round)
    ListActive(
        me, group, round == 0 ? me.Active[list] : me.Again[round - 1],
        round == 0 ? me.ActiveValues[list] : me.AgainValues[round - 1],
        [&](int64_t slot, size_t local) {
          uint32_t mask = 0;
          for (size_t lane = 0; lane < group.Rules; ++lane) {
            const size_t rule = group.FirstRule + lane;
            if (FRound[rule] != round || slot != G.Slot(FRules[rule].Rule, G.FClauseCount - 1))
              continue;
            Lane(me, local, lane) = 1.0;
            mask |= 1u << lane;
          }
          return mask;
        });
}

void TSpreadRun::CollectReached(TMemberColumns& me, const TGroup& group, int list) const {
  UnfoldMarks(me);
  ListActive(me, group, me.Active[list], me.ActiveValues[list], [&](int64_t, size_t local) {
    const uint32_t reached = me.Reached[local];
    me.Reached[local] = 0;
    return reached;
  });
}

void TSpreadRun::KeepLargestActivities(TMemberColumns& me, const TGroup& group) const {
  std::fill(me.LargestActivity.begin(), me.LargestActivity.end(), 0.0);
  const auto largest = [&](size_t lane, int32_t phrase) -> double& {
    return me
        .LargestActivity[lane * static_cast<size_t>(G.FClauseCount) + static_cast<size_t>(phrase)];
  };
  ForEachPair(me, [&](int64_t slot, size_t local) {
    const auto [first, second] = FSlotPairs[static_cast<size_t>(slot)];
    for (size_t lane = 0; lane < group.Rules; ++lane) {
      // A phrase's activity is its largest with the phrases up to the rule.
      const int32_t rule = FRules[group.FirstRule + lane].Rule;
      const double value = Lane(me, local, lane);
      if (second <= rule && largest(lane, first) < value) largest(lane, first) = value;
      if (first <= rule && largest(lane, second) < value) largest(lane, second) = value;
    }
  });
}

void TSpreadRun::CombineLargestActivities(const TGroup& group) {
  for (size_t lane = 0; lane < group.Rules; ++lane) {
    std::vector<double>& activity = FResult.ClauseActivity[group.FirstRule + lane];
    for (const TMemberColumns& member : FMembers)
      for (size_t phrase = 0; phrase < activity.size(); ++phrase) {
        const double value = member.LargestActivity[lane * activity.size() + phrase];
        if (activity[phrase] < value) activity[phrase] = value;
      }
  }
}

void TSpreadRun::CollectLastRulePairs(const TGroup& group) {
  for (size_t lane = 0; lane < group.Rules; ++lane) {
    if (FRules[group.FirstRule + lane].Rule != FRules.back().Rule) continue;
    std::vector<TSpreadResult::TPairActivity>& pairs = FResult.LastRulePairs.emplace_back();
    for (size_t slot = 0; slot < FSlotPairs.size(); ++slot) {
      const int64_t at = static_cast<int64_t>(slot);
      const double activity = Lane(std::as_const(FMembers[OwnerOf(at)]), LocalOf(at), lane);
      if (activity != 0.0)
        pairs.push_back({FSlotPairs[slot].first, FSlotPairs[slot].second, activity});
    }
  }
}
