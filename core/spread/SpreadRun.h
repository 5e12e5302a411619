#pragma once

// One spreading of rules (TSpreadRun), the spreading's private class, shared by its files: the
// run and each member's course through the waves (ActivitySpreading.cpp), what each member owns
// and gathers (SpreadMembers.cpp), and the progress's reckoning (SpreadProgress.cpp).
// SpreadRuleActivities (ActivitySpreading.h) is its one user.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/spread/ActivitySpreading.h"
#include "core/spread/GroupedWave.h"
#include "core/spread/SpreadKernel.h"
#include "util/Gang.h"
#include "util/ThreadSafety.h"

using spread_wave::kMaxLanes;
using spread_wave::kVectorLanes;
using spread_wave::TActive;
using spread_wave::TActiveList;
using spread_wave::TColumn;
using spread_wave::TColumnSlot;
using spread_wave::TLanes;
using spread_wave::TLink;
using spread_wave::TPoint;

// What one member of the gang owns: its columns of phrase pairs (a column being the pairs of one
// second phrase), the points of the links that reach them, their activities in the rules of the
// current group, and its part of the active pairs of each wave (two lists: the wave's, and the
// next one's being gathered).
struct TMemberColumns {
  std::vector<int32_t> OwnColumns;  // their second phrases, in order
  uint32_t Owned = 0;
  std::vector<uint32_t> ColumnsBefore;  // per phrase and one more: the own columns before it
  std::vector<spread_wave::TLetterPairPoints> LetterPairs;
  std::vector<TColumnSlot> Slots;
  std::vector<TPoint> Points;
  std::vector<TColumn> Columns;
  std::vector<TLanes> Activity;
  // The wave's marks, per point (see TWave).
  std::vector<uint32_t> EarlyReached;
  std::vector<uint32_t> ColumnReached;
  std::vector<uint32_t> Reached;  // per pair: the lanes in which the wave reached it
  std::vector<TActive> Active[2];
  std::vector<double> ActiveValues[2];
  // The first wave's pairs of rules that stand in the group more than once: for the second
  // instances, the third and so on, a list each (a round), with their activities.
  std::vector<std::vector<TActive>> Again;
  std::vector<std::vector<double>> AgainValues;
  std::vector<double> LargestActivity;  // per lane and phrase, over the pairs this member owns
};

class TSpreadRun {
 public:
  TSpreadRun(const TSpreadGraph& graph, const std::vector<TRuleStart>& rules,
             const TSpreadOptions& options)
      : G(graph),
        FRules(rules),
        FOptions(options),
        FHooks(options.Hooks),
        FKernel(spread_wave::ChooseKernel(FHooks ? std::string_view(FHooks->Kernel)
                                                 : std::string_view())) {}

  TSpreadResult Run() EXCLUDES(FErrorMutex);

 private:
  // Rules side by side, one lane each, in Vectors vectors of four lanes; the first wave spreads in
  // Rounds rounds, the most instances of one rule in the group.
  struct TGroup {
    size_t FirstRule;
    size_t Rules;
    uint32_t Vectors;
    uint32_t Rounds = 1;
  };

  void Member(unsigned member, TSpinBarrier& barrier);
  // Runs Step; a failure is kept for the caller and stops the gang at its next meeting.
  template <class Step>
  void Attempt(Step step);
  // Meets the other members; whether the gang goes on is decided there once, for all of them
  // alike: not when some member failed before it arrived.
  bool MeetAndGoOn(TSpinBarrier& barrier);
  void AtWave(unsigned member, int32_t wave, TWavePoint point);
  // How far the spreading is, as member 0 notes it (the calling thread reckons TSpreadProgress
  // from it): the wave at hand, the phrases its active pairs go up to, its work and that of the
  // waves before it, and the part of it that member 0 has spread. No wave yet until Group is set.
  struct TWaveNote {
    std::optional<size_t> Group;
    int32_t GroupWave = 0;
    int32_t LatestFirst = 0;
    int32_t LatestSecond = 0;
    double Work = 0.0;
    double WorkBefore = 0.0;
    double Part = 0.0;
  };
  // Member 0 notes the start of each wave of the group (whose active pairs stand in Lists) and
  // the part spread at its check points; the calling thread tells the progress, again and again,
  // while it waits.
  void NoteWave(const TGroup& group, size_t g, int32_t groupWave, const TActiveList* lists)
      EXCLUDES(FProgressMutex);
  void NotePart(double part) EXCLUDES(FProgressMutex);
  void TellProgress() EXCLUDES(FProgressMutex);
  // The work of an active pair, per vector of lanes.
  double PairWork(const TActive& pair) const;
  // The work of the active pairs of the wave member 0 noted last whose first phrase comes before
  // First: how far the wave is once the members have gone through those first phrases.
  double WorkBeforeFirst(int32_t first) const;
  // Of the stored pairs up to the phrases First and Second (first <= First, second <= Second):
  // their work per vector of lanes, and that of the waves that follow a wave going up to those
  // phrases, were each as dense as the pairs up to its own bounds.
  struct TReach {
    double Pairs = 0.0;
    double Waves = 0.0;
  };
  TReach ReachUpTo(int32_t first, int32_t second);
  TSpreadProgress Reckon(const TWaveNote& note);
  // Asked at the check points inside a wave, once Part of the member's share of it is spread:
  // whether the wave goes on.
  bool GoOn(unsigned member, int32_t wave, double part,
            const std::function<void(double part)>& progress);
  // The wave in the grouped order (of a first wave, the pass FirstWave), up to the marks of the
  // lanes reached: false when the gang stopped at one of its meetings.
  bool SpreadGrouped(TMemberColumns& me, unsigned member, int32_t wave, size_t firstWave,
                     TSpinBarrier& barrier, const std::function<void(double part)>& progress);
  void Prepare(TMemberColumns& me, unsigned member);
  // The member's points as the exact wave walks them.
  void PrepareWalk(TMemberColumns& me, unsigned member) const;
  void StartGroup(TMemberColumns& me, const TGroup& group, int list);
  // Gathers the pairs of this member that the wave just spread reached into the list List.
  void CollectReached(TMemberColumns& me, const TGroup& group, int list) const;
  void UnfoldMarks(TMemberColumns& me) const;
  // Lists the member's active pairs in Active, with their activities in Values: those for which
  // MaskOf(slot, local) gives lanes.
  template <class TMaskOf>
  void ListActive(TMemberColumns& me, const TGroup& group, std::vector<TActive>& active,
                  std::vector<double>& values, TMaskOf maskOf) const;
  void KeepLargestActivities(TMemberColumns& me, const TGroup& group) const;
  void CombineLargestActivities(const TGroup& group);
  void CollectLastRulePairs(const TGroup& group);
  // A lane of a pair of the member, in the current group: the pair's four in the lane's plane.
  static size_t PlaneAt(const TMemberColumns& me, size_t local, size_t lane) {
    return lane / kVectorLanes * me.Owned + local;
  }
  static double& Lane(TMemberColumns& me, size_t local, size_t lane) {
    return me.Activity[PlaneAt(me, local, lane)].Lane[lane % kVectorLanes];
  }
  static double Lane(const TMemberColumns& me, size_t local, size_t lane) {
    return me.Activity[PlaneAt(me, local, lane)].Lane[lane % kVectorLanes];
  }
  // A member's list of active pairs, with their activities.
  static TActiveList ListOf(const TMemberColumns& me, int list) {
    return {me.Active[list].data(), me.ActiveValues[list].data(),
            static_cast<uint32_t>(me.Active[list].size())};
  }
  void Fail(std::exception_ptr error) EXCLUDES(FErrorMutex);
  // The member that owns a slot, and the slot's place among that member's pairs.
  unsigned OwnerOf(int64_t slot) const {
    return FColumnMember[static_cast<size_t>(FSlotPairs[static_cast<size_t>(slot)].second)];
  }
  uint32_t LocalOf(int64_t slot) const {
    const auto [first, second] = FSlotPairs[static_cast<size_t>(slot)];
    return FColumnLocal[static_cast<size_t>(second)] + static_cast<uint32_t>(first);
  }
  // Deals the columns of pairs to the members.
  void DealColumns();
  // Calls Visit(slot, local) for each pair of the member, in order.
  template <class Visit>
  void ForEachPair(const TMemberColumns& me, Visit visit) const;

  const TSpreadGraph& G;
  const std::vector<TRuleStart>& FRules;
  const TSpreadOptions& FOptions;
  const TSpreadHooks* const FHooks;
  const spread_wave::TNamedKernel& FKernel;
  std::unique_ptr<TGroupedWave> FGrouped;  // with the grouped order, its waves
  std::vector<TGroup> FGroups;
  // The links of the rules' pairs with the question, rule after rule, from FRuleLinkBegin[rule]
  // on; a stored pair's are the graph's.
  std::vector<TLink> FRuleLinks;
  std::vector<uint32_t> FRuleLinkBegin;
  // Per rule: the earlier instances of its rule in its group, the round of its first wave.
  std::vector<uint32_t> FRound;
  // The rules of each group's first wave in each round, group after group, and the first of a
  // group's.
  std::vector<std::vector<size_t>> FFirstWaves;
  std::vector<size_t> FGroupFirstWave;
  // The phrases of each slot's pair.
  std::vector<std::pair<int32_t, int32_t>> FSlotPairs;
  unsigned FMemberCount = 1;
  uint32_t FVectors = 1;  // the most vectors of a group
  // Per column (second phrase): its member, and the place of its first pair among that member's
  // pairs; the pair (X, Y) is X places further.
  std::vector<uint32_t> FColumnMember;
  std::vector<uint32_t> FColumnLocal;
  std::vector<TMemberColumns> FMembers;
  // Set by a member's failure at any moment; read only where the members meet, into GoOn, which
  // every member reads after the meeting.
  std::atomic<bool> FStop{false};
  bool FGoOn = true;
  TMutex FErrorMutex;
  std::exception_ptr FError GUARDED_BY(FErrorMutex);
  TMutex FProgressMutex;
  // The latest noted, told again until the next.
  TWaveNote FWaveNote GUARDED_BY(FProgressMutex);
  // Member 0's: the work of the waves so far, of the wave at hand, and of its active pairs before
  // each first phrase.
  double FWorkSpread = 0.0;
  double FWaveWork = 0.0;
  std::vector<double> FWorkByFirst;
  // The calling thread's: the work of every pair by slot, per vector of lanes (made when first
  // reckoned); the wave last reckoned, the density of its pairs' work and the work of the waves
  // after it, per vector of lanes and at that density; per group the work of its waves after its
  // first, at its density.
  std::vector<double> FSlotWork;
  std::optional<std::pair<size_t, int32_t>> FReckoned;
  double FDensity = 0.0;
  double FWavesToCome = 0.0;
  std::vector<std::optional<double>> FGroupWaves;
  TSpreadResult FResult;
};

template <class Step>
void TSpreadRun::Attempt(Step step) {
  try {
    step();
  } catch (...) {
    Fail(std::current_exception());
  }
}
