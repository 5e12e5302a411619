#include "core/spread/ActivitySpreading.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "core/spread/GroupedWave.h"
#include "core/spread/SpreadKernel.h"
#include "util/Gang.h"

namespace {

using spread_wave::kMaxLanes;
using spread_wave::kVectorLanes;
using spread_wave::TActive;
using spread_wave::TActiveList;
using spread_wave::TColumn;
using spread_wave::TColumnSlot;
using spread_wave::TLanes;
using spread_wave::TLink;
using spread_wave::TPoint;

// The number of points (p, q) with q below Before in a Fenwick tree over second phrases.
class TSecondPhraseCounts {
 public:
  explicit TSecondPhraseCounts(int32_t phrases) : FTree(static_cast<size_t>(phrases) + 1, 0) {}
  void Add(int32_t phrase, int64_t delta) {
    for (size_t i = static_cast<size_t>(phrase) + 1; i < FTree.size(); i += i & (~i + 1))
      FTree[i] += delta;
  }
  int64_t Below(int32_t before) const {
    int64_t count = 0;
    for (size_t i = static_cast<size_t>(before); i > 0; i -= i & (~i + 1)) count += FTree[i];
    return count;
  }

 private:
  std::vector<int64_t> FTree;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The graph

TSpreadGraph::TSpreadGraph(int32_t clauseCount) : FClauseCount(clauseCount) {}

size_t TSpreadGraph::TLetterPairHash::operator()(
    const std::pair<const TLetter*, const TLetter*>& pair) const {
  const std::hash<const TLetter*> hash;
  return hash(pair.first) * 31 + hash(pair.second);
}

TSpreadGraph::~TSpreadGraph() = default;

int64_t TSpreadGraph::SlotCount() const {
  const int64_t n = FClauseCount;
  return n * (n + 1) / 2;
}

// Pairs in the order the waves visit them: by first phrase, then by second.
int64_t TSpreadGraph::Slot(int32_t first, int32_t second) const {
  const int64_t n = FClauseCount;
  const int64_t x = first;
  return x * n - x * (x - 1) / 2 + (second - first);
}

int32_t TSpreadGraph::LetterPairOf(const TLetter* letter, const TLetter* partnerLetter) const {
  const auto found = FLetterPairIndex.find({letter, partnerLetter});
  return found == FLetterPairIndex.end() ? -1 : found->second;
}

void TSpreadGraph::AddStoredLink(int32_t phrase, const TLetter* letter, int32_t partnerPhrase,
                                 const TLetter* partnerLetter) {
  const auto [found, added] = FLetterPairIndex.emplace(std::make_pair(letter, partnerLetter),
                                                       static_cast<int32_t>(FPoints.size()));
  if (added) FPoints.emplace_back();
  FRawLinks.push_back({found->second, phrase, partnerPhrase});
}

size_t TSpreadGraph::SetShares(const TLink* links, const int64_t* counts, size_t count,
                               TLink* out) {
  // Every pair of a link's list gets the share 1 / (its list's length) / (all lists' lengths).
  double total = 0.0;
  for (size_t l = 0; l < count; ++l) total += static_cast<double>(counts[l]);
  size_t kept = 0;
  for (size_t l = 0; l < count; ++l) {
    if (counts[l] == 0) continue;
    out[kept++] = {links[l].LetterPair,
                   static_cast<uint32_t>(std::min<int64_t>(counts[l], UINT32_MAX)),
                   1.0 / static_cast<double>(counts[l]) / total};
  }
  return kept;
}

void TSpreadGraph::ReserveStoredLinks(size_t count) {
  FRawLinks.reserve(count);
}

void TSpreadGraph::FinishStoredLinks(const std::function<void()>& checkPoint) {
  // At every letter pair, and every so many pairs of phrases.
  constexpr int64_t kSlotsBetweenChecks = 1024;
  const auto check = [&] {
    if (checkPoint) checkPoint();
  };
  // Each list is made once, at its size.
  {
    std::vector<size_t> sizes(FPoints.size(), 0);
    for (const TRawLink& link : FRawLinks) ++sizes[static_cast<size_t>(link.LetterPair)];
    for (size_t pair = 0; pair < FPoints.size(); ++pair) FPoints[pair].reserve(sizes[pair]);
  }
  for (const TRawLink& link : FRawLinks)
    FPoints[static_cast<size_t>(link.LetterPair)].emplace_back(link.First, link.Second);
  for (size_t pair = 0; pair < FPoints.size(); ++pair) {
    check();
    auto& points = FPoints[pair];
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    points.shrink_to_fit();
  }

  // The links of each stored pair (first <= second): those of its first phrase's entries, in
  // their order, with entries of the second phrase.
  const int64_t slots = SlotCount();
  std::vector<uint32_t> begin(static_cast<size_t>(slots) + 1, 0);
  for (const TRawLink& link : FRawLinks)
    if (link.Second >= link.First) ++begin[static_cast<size_t>(Slot(link.First, link.Second)) + 1];
  for (size_t s = 1; s < begin.size(); ++s) {
    if (begin[s] > std::numeric_limits<uint32_t>::max() - begin[s - 1])
      throw std::overflow_error("Integer overflow: too many secondary links");
    begin[s] += begin[s - 1];
  }
  std::vector<TLink> links(begin.back());
  {
    std::vector<uint32_t> next(begin.begin(), begin.end() - 1);
    for (const TRawLink& link : FRawLinks)
      if (link.Second >= link.First)
        links[next[static_cast<size_t>(Slot(link.First, link.Second))]++].LetterPair =
            link.LetterPair;
  }
  std::vector<TRawLink>().swap(FRawLinks);

  // Each link's list: the points of its letter pair before both of the pair's phrases. The
  // links are asked per letter pair, by first phrase, as the pairs stand.
  std::vector<int64_t> reached(links.size(), 0);
  {
    struct TQuery {
      int32_t First;
      int32_t Second;
      uint32_t Link;
    };
    std::vector<std::vector<TQuery>> queries(FPoints.size());
    {
      std::vector<size_t> sizes(FPoints.size(), 0);
      for (const TLink& link : links) ++sizes[static_cast<size_t>(link.LetterPair)];
      for (size_t pair = 0; pair < FPoints.size(); ++pair) queries[pair].reserve(sizes[pair]);
    }
    for (int32_t first = 0; first < FClauseCount; ++first)
      for (int32_t second = first; second < FClauseCount; ++second) {
        const size_t slot = static_cast<size_t>(Slot(first, second));
        if (slot % kSlotsBetweenChecks == 0) check();
        for (uint32_t l = begin[slot]; l < begin[slot + 1]; ++l)
          queries[static_cast<size_t>(links[l].LetterPair)].push_back({first, second, l});
      }
    TSecondPhraseCounts counts(FClauseCount);
    for (size_t pair = 0; pair < FPoints.size(); ++pair) {
      check();
      const auto& points = FPoints[pair];
      size_t added = 0;
      for (const TQuery& query : queries[pair]) {
        for (; added < points.size() && points[added].first < query.First; ++added)
          counts.Add(points[added].second, 1);
        reached[query.Link] = counts.Below(query.Second);
      }
      for (size_t p = 0; p < added; ++p) counts.Add(points[p].second, -1);
      std::vector<TQuery>().swap(queries[pair]);
    }
  }

  // The links in place, each with its share, those that reach nothing left out.
  FLinkBegin.assign(static_cast<size_t>(slots) + 1, 0);
  size_t kept = 0;
  for (int64_t slot = 0; slot < slots; ++slot) {
    if (slot % kSlotsBetweenChecks == 0) check();
    const uint32_t from = begin[static_cast<size_t>(slot)];
    kept += SetShares(links.data() + from, reached.data() + from,
                      begin[static_cast<size_t>(slot) + 1] - from, links.data() + kept);
    FLinkBegin[static_cast<size_t>(slot) + 1] = static_cast<uint32_t>(kept);
  }
  std::vector<int64_t>().swap(reached);
  links.resize(kept);
  links.shrink_to_fit();
  FLinks = std::move(links);
}

int64_t TSpreadGraph::CountBefore(int32_t letterPair, int32_t before) const {
  const auto& points = FPoints[static_cast<size_t>(letterPair)];
  return std::lower_bound(points.begin(), points.end(),
                          std::make_pair(before, std::numeric_limits<int32_t>::min())) -
         points.begin();
}

std::vector<TLink> TSpreadGraph::RuleLinks(int32_t rule,
                                           const std::vector<TLetterPair>& letters) const {
  std::vector<TLink> links;
  std::vector<int64_t> counts;
  for (const TLetterPair& pair : letters) {
    const int32_t letterPair = LetterPairOf(pair.Rule, pair.Question);
    links.push_back({letterPair, 0, 0.0});
    // The question's phrase pairs lie after every stored one.
    counts.push_back(letterPair < 0 ? 0 : CountBefore(letterPair, rule));
  }
  links.resize(SetShares(links.data(), counts.data(), links.size(), links.data()));
  return links;
}

uint64_t TSpreadGraph::Bytes() const {
  // A hash map's node: the key, the value, the link to the next node and the bucket's pointer.
  constexpr uint64_t kIndexNode =
      sizeof(std::pair<const TLetter*, const TLetter*>) + sizeof(int32_t) + 2 * sizeof(void*);
  uint64_t bytes = FLetterPairIndex.size() * kIndexNode + FLinkBegin.size() * sizeof(uint32_t) +
                   FLinks.size() * sizeof(TLink) + FPoints.size() * sizeof(FPoints[0]);
  for (const auto& points : FPoints) bytes += points.size() * sizeof(points[0]);
  return bytes;
}

uint64_t TSpreadGraph::SpreadingBytes(unsigned workers, size_t rules, TSummation summation) const {
  // Every member keeps its pairs: their activities, two lists of active pairs with their
  // activities, and the lanes reached; the progress's reckoning the work of every pair; every
  // rule's phrase activities are given back. Besides, the exact order keeps every member's points;
  // the grouped order what TGroupedWave counts.
  uint64_t points = 0;
  for (const auto& pairPoints : FPoints) points += pairPoints.size();
  const uint64_t slots = static_cast<uint64_t>(SlotCount());
  const uint64_t lanes = std::min<uint64_t>(rules, kMaxLanes);
  const uint64_t vectors = (lanes + kVectorLanes - 1) / kVectorLanes;
  const uint64_t pairs =
      slots * (vectors * sizeof(double) * kVectorLanes * 3 + 2 * sizeof(TActive) +
               sizeof(uint32_t) + sizeof(double)) +
      static_cast<uint64_t>(rules) * static_cast<uint64_t>(FClauseCount) * sizeof(double);
  if (summation == TSummation::Grouped)
    return pairs + TGroupedWave::Bytes(points, FPoints.size(), FLinks.size(), FClauseCount, workers,
                                       static_cast<uint32_t>(vectors));
  // A point is kept by one member, with its two marks. Every member keeps per letter pair where its
  // points stand, a column slot for each of its columns and one more (the members' columns are the
  // phrases), and a column for each with upper points; and per phrase its columns before it.
  constexpr uint64_t kPointBytes = sizeof(TPoint) + 2 * sizeof(uint32_t);
  const uint64_t letterPairs = FPoints.size();
  const uint64_t phrases = static_cast<uint64_t>(FClauseCount);
  return pairs + points * kPointBytes + std::min(points, letterPairs * phrases) * sizeof(TColumn) +
         letterPairs * workers * sizeof(spread_wave::TLetterPairPoints) +
         letterPairs * (phrases + workers) * sizeof(TColumnSlot) +
         workers * (phrases + 1) * sizeof(uint32_t);
}

// ---------------------------------------------------------------------------------------------
// The spreading

namespace {

// What one member of the gang owns: its columns of phrase pairs (a column being the pairs of one
// second phrase), the points of the links that reach them, their activities in the rules of the
// current group, and its part of the active pairs of each wave (two lists: the wave's, and the
// next one's being gathered).
struct TMember {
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

}  // namespace

class TSpreadRun {
 public:
  TSpreadRun(const TSpreadGraph& graph, const std::vector<TRuleStart>& rules,
             const TSpreadOptions& options)
      : G(graph),
        FRules(rules),
        FOptions(options),
        FHooks(options.Hooks),
        FKernel(FHooks && FHooks->PlainLanes ? spread_wave::PlainKernel()
                                             : spread_wave::BestKernel()),
        FGroupedKernel(FHooks && FHooks->PlainLanes ? spread_wave::PlainGroupedKernel()
                                                    : spread_wave::BestGroupedKernel()) {}

  TSpreadResult Run();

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
  void NoteWave(const TGroup& group, size_t g, int32_t groupWave, const TActiveList* lists);
  void NotePart(double part);
  void TellProgress();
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
  bool SpreadGrouped(TMember& me, unsigned member, int32_t wave, size_t firstWave,
                     TSpinBarrier& barrier, const std::function<void(double part)>& progress);
  void Prepare(TMember& me, unsigned member);
  // The member's points as the exact wave walks them.
  void PrepareWalk(TMember& me, unsigned member) const;
  void StartGroup(TMember& me, const TGroup& group, int list);
  // Gathers the pairs of this member that the wave just spread reached into the list List.
  void CollectReached(TMember& me, const TGroup& group, int list) const;
  void UnfoldMarks(TMember& me) const;
  // Lists the member's active pairs in Active, with their activities in Values: those for which
  // MaskOf(slot, local) gives lanes.
  template <class TMaskOf>
  void ListActive(TMember& me, const TGroup& group, std::vector<TActive>& active,
                  std::vector<double>& values, TMaskOf maskOf) const;
  void KeepLargestActivities(TMember& me, const TGroup& group) const;
  void CombineLargestActivities(const TGroup& group);
  void CollectLastRulePairs(const TGroup& group);
  // A lane of a pair of the member, in the current group: the pair's four in the lane's plane.
  static size_t PlaneAt(const TMember& me, size_t local, size_t lane) {
    return lane / kVectorLanes * me.Owned + local;
  }
  static double& Lane(TMember& me, size_t local, size_t lane) {
    return me.Activity[PlaneAt(me, local, lane)].Lane[lane % kVectorLanes];
  }
  static double Lane(const TMember& me, size_t local, size_t lane) {
    return me.Activity[PlaneAt(me, local, lane)].Lane[lane % kVectorLanes];
  }
  // A member's list of active pairs, with their activities.
  static TActiveList ListOf(const TMember& me, int list) {
    return {me.Active[list].data(), me.ActiveValues[list].data(),
            static_cast<uint32_t>(me.Active[list].size())};
  }
  void Fail(std::exception_ptr error);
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
  void ForEachPair(const TMember& me, Visit visit) const;

  const TSpreadGraph& G;
  const std::vector<TRuleStart>& FRules;
  const TSpreadOptions& FOptions;
  const TSpreadHooks* const FHooks;
  const spread_wave::TKernel& FKernel;
  const grouped_wave::TKernel& FGroupedKernel;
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
  std::vector<TMember> FMembers;
  // Set by a member's failure at any moment; read only where the members meet, into GoOn, which
  // every member reads after the meeting.
  std::atomic<bool> FStop{false};
  bool FGoOn = true;
  std::mutex FErrorMutex;
  std::exception_ptr FError;
  std::mutex FProgressMutex;
  // The latest noted, told again until the next.
  TWaveNote FWaveNote;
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

void TSpreadRun::Fail(std::exception_ptr error) {
  const std::lock_guard lock(FErrorMutex);
  if (!FError) FError = error;
  FStop = true;
}

template <class Step>
void TSpreadRun::Attempt(Step step) {
  try {
    step();
  } catch (...) {
    Fail(std::current_exception());
  }
}

bool TSpreadRun::MeetAndGoOn(TSpinBarrier& barrier) {
  barrier.ArriveAndWait([this] { FGoOn = !FStop.load(); });
  return FGoOn;
}

void TSpreadRun::AtWave(unsigned member, int32_t wave, TWavePoint point) {
  if (FHooks && FHooks->AtWave) Attempt([&] { FHooks->AtWave(member, FMemberCount, wave, point); });
}

double TSpreadRun::PairWork(const TActive& pair) const {
  // In the grouped order a link is summed into a Fenwick tree over the phrases and its sum read
  // out of one, at about twice the depth of the tree.
  if (FOptions.Summation == TSummation::Grouped)
    return (pair.LinkEnd - pair.LinkBegin) * 2.0 *
           std::bit_width(static_cast<uint32_t>(G.FClauseCount));
  // A rule's pair with the question has its links among the rules', any other among the graph's.
  const TLink* const links =
      pair.Second == G.FClauseCount - 1 ? FRuleLinks.data() : G.FLinks.data();
  double work = 0.0;
  for (uint32_t l = pair.LinkBegin; l < pair.LinkEnd; ++l) work += links[l].Points;
  return work;
}

void TSpreadRun::NoteWave(const TGroup& group, size_t g, int32_t groupWave,
                          const TActiveList* lists) {
  TWaveNote note{.Group = g, .GroupWave = groupWave, .WorkBefore = FWorkSpread};
  FWorkByFirst.assign(static_cast<size_t>(G.FClauseCount) + 1, 0.0);
  for (unsigned m = 0; m < FMemberCount; ++m)
    for (uint32_t a = 0; a < lists[m].Count; ++a) {
      const TActive& pair = lists[m].Active[a];
      const double work = PairWork(pair) * group.Vectors;
      FWorkByFirst[static_cast<size_t>(pair.First) + 1] += work;
      note.Work += work;
      note.LatestFirst = std::max(note.LatestFirst, pair.First);
      note.LatestSecond = std::max(note.LatestSecond, pair.Second);
    }
  std::partial_sum(FWorkByFirst.begin(), FWorkByFirst.end(), FWorkByFirst.begin());
  FWorkSpread += note.Work;
  FWaveWork = note.Work;
  const std::lock_guard lock(FProgressMutex);
  FWaveNote = note;
}

double TSpreadRun::WorkBeforeFirst(int32_t first) const {
  return FWorkByFirst[static_cast<size_t>(std::clamp(first, 0, G.FClauseCount))];
}

void TSpreadRun::NotePart(double part) {
  const std::lock_guard lock(FProgressMutex);
  FWaveNote.Part = part;
}

void TSpreadRun::TellProgress() {
  TWaveNote note;
  {
    const std::lock_guard lock(FProgressMutex);
    note = FWaveNote;
  }
  Attempt([&] { FOptions.Progress(Reckon(note)); });
}

TSpreadRun::TReach TSpreadRun::ReachUpTo(int32_t first, int32_t second) {
  const int32_t stored = G.FClauseCount - 1;  // the question, the last phrase, has no stored links
  if (FSlotWork.empty()) {
    FSlotWork.assign(static_cast<size_t>(G.SlotCount()), 0.0);
    for (int32_t p = 0; p < stored; ++p)
      for (int32_t q = p; q < stored; ++q) {
        const int64_t slot = G.Slot(p, q);
        double& work = FSlotWork[static_cast<size_t>(slot)];
        if (FOptions.Summation == TSummation::Grouped) {
          work = PairWork({p, q, G.FLinkBegin[static_cast<size_t>(slot)],
                           G.FLinkBegin[static_cast<size_t>(slot) + 1], 0});
        } else {
          for (uint32_t l = G.FLinkBegin[static_cast<size_t>(slot)];
               l < G.FLinkBegin[static_cast<size_t>(slot) + 1]; ++l)
            work += G.FLinks[l].Points;
        }
      }
  }
  // The pair (p, q) lies in the j-th wave's bounds for j from 1 to min(First - p, Second - q).
  TReach reach;
  for (int32_t p = 0; p <= std::min(first, stored - 1); ++p)
    for (int32_t q = p; q <= std::min(second, stored - 1); ++q) {
      const double work = FSlotWork[static_cast<size_t>(G.Slot(p, q))];
      reach.Pairs += work;
      reach.Waves += work * std::min(first - p, second - q);
    }
  return reach;
}

TSpreadProgress TSpreadRun::Reckon(const TWaveNote& note) {
  if (!note.Group) return {0.0, 0.0};
  const size_t g = *note.Group;
  const TSpreadProgress done{note.WorkBefore + note.Part * note.Work, 0.0};
  FGroupWaves.resize(FGroups.size());
  const auto groupWaves = [&](size_t group) {
    // Its first wave goes up to its latest rule and the question.
    if (!FGroupWaves[group]) {
      const TGroup& of = FGroups[group];
      FGroupWaves[group] =
          of.Vectors *
          ReachUpTo(FRules[of.FirstRule + of.Rules - 1].Rule, G.FClauseCount - 1).Waves;
    }
    return *FGroupWaves[group];
  };
  if (FReckoned != std::pair(g, note.GroupWave)) {
    FReckoned = std::pair(g, note.GroupWave);
    if (note.GroupWave == 0) {
      FWavesToCome = groupWaves(g);
    } else {
      // The first wave reaches only the rules' pairs with the question, which no stored pair
      // stands for; from the second on, the waves tell the density of their pairs' work.
      const TReach reach = ReachUpTo(note.LatestFirst, note.LatestSecond);
      if (reach.Pairs > 0.0) FDensity = note.Work / (FGroups[g].Vectors * reach.Pairs);
      FWavesToCome = FGroups[g].Vectors * reach.Waves;
    }
  }
  if (FDensity == 0.0) return done;
  double toCome = FWavesToCome;
  for (size_t later = g + 1; later < FGroups.size(); ++later) toCome += groupWaves(later);
  return {done.Done, std::max(done.Done, note.WorkBefore + note.Work + FDensity * toCome)};
}

template <class Visit>
void TSpreadRun::ForEachPair(const TMember& me, Visit visit) const {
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

TSpreadResult TSpreadRun::Run() {
  const unsigned workers = FOptions.Workers;
  const size_t rules = FRules.size();
  FResult.ClauseActivity.assign(rules,
                                std::vector<double>(static_cast<size_t>(G.FClauseCount), 0.0));
  if (rules == 0) return std::move(FResult);
  // The rules' active pairs of one wave mostly lie among those of the latest rule, so a group
  // of many rules costs little more than its latest one: as few groups as the lanes allow.
  const size_t groups = (rules + kMaxLanes - 1) / kMaxLanes;
  FRound.assign(rules, 0);
  for (size_t g = 0, first = 0; g < groups; ++g) {
    const size_t size = (rules - first) / (groups - g);
    TGroup& group = FGroups.emplace_back(
        TGroup{first, size, static_cast<uint32_t>((size + kVectorLanes - 1) / kVectorLanes)});
    for (size_t r = first; r < first + size; ++r) {
      for (size_t earlier = first; earlier < r; ++earlier)
        if (FRules[earlier].Rule == FRules[r].Rule) ++FRound[r];
      group.Rounds = std::max(group.Rounds, FRound[r] + 1);
    }
    first += size;
  }
  for (const TGroup& group : FGroups) {
    FVectors = std::max(FVectors, group.Vectors);
    FGroupFirstWave.push_back(FFirstWaves.size());
    for (uint32_t round = 0; round < group.Rounds; ++round) {
      std::vector<size_t>& pass = FFirstWaves.emplace_back();
      for (size_t r = group.FirstRule; r < group.FirstRule + group.Rules; ++r)
        if (FRound[r] == round) pass.push_back(r);
    }
  }

  for (const TRuleStart& rule : FRules) {
    FRuleLinkBegin.push_back(static_cast<uint32_t>(FRuleLinks.size()));
    FRuleLinks.insert(FRuleLinks.end(), rule.Links.begin(), rule.Links.end());
  }
  FRuleLinkBegin.push_back(static_cast<uint32_t>(FRuleLinks.size()));

  const int64_t slots = G.SlotCount();
  FSlotPairs.reserve(static_cast<size_t>(slots));
  for (int32_t first = 0; first < G.FClauseCount; ++first)
    for (int32_t second = first; second < G.FClauseCount; ++second)
      FSlotPairs.emplace_back(first, second);

  // A member is worth its start when it has a few hundred pairs to itself, and a first phrase at
  // least.
  constexpr int64_t kPairsPerMember = 256;
  const int64_t worth = std::min<int64_t>(slots / kPairsPerMember, G.FClauseCount);
  const unsigned useful =
      static_cast<unsigned>(std::clamp<int64_t>(worth, 1, std::max(1u, workers)));
  const auto member = [this](unsigned member, unsigned members, TSpinBarrier& barrier) {
    if (member == 0) FMemberCount = members;
    barrier.ArriveAndWait();
    Member(member, barrier);
  };
  // The calling thread that is told the progress is no member, so that it is told however long
  // the members take between their meetings.
  if (FOptions.Progress)
    RunGangWhileWaiting(
        useful, member, [this] { TellProgress(); }, FOptions.ProgressInterval);
  else
    RunGang(useful, member);
  if (FError) std::rethrow_exception(FError);
  return std::move(FResult);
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
    TMember& owner = FMembers[member];
    FColumnMember.push_back(member);
    FColumnLocal.push_back(owner.Owned);
    owner.OwnColumns.push_back(second);
    owner.Owned += static_cast<uint32_t>(second + 1);
  }
}

void TSpreadRun::PrepareWalk(TMember& me, unsigned member) const {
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
void TSpreadRun::UnfoldMarks(TMember& me) const {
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

void TSpreadRun::Prepare(TMember& me, unsigned member) {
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

void TSpreadRun::Member(unsigned member, TSpinBarrier& barrier) {
  // The members meet after every step that the others read, and learn there together whether
  // the gang goes on, so that none leaves while the others wait for it.
  if (member == 0)
    Attempt([&] {
      FMembers.resize(FMemberCount);
      DealColumns();
      if (FOptions.Summation == TSummation::Grouped)
        FGrouped = std::make_unique<TGroupedWave>(G, FRules, FRuleLinkBegin, FRuleLinks,
                                                  FFirstWaves, FColumnMember, FColumnLocal,
                                                  FMemberCount, FVectors, FGroupedKernel);
    });
  if (!MeetAndGoOn(barrier)) return;
  TMember& me = FMembers[member];
  std::vector<TActiveList> lists;  // the wave's active pairs, member by member
  std::vector<uint32_t> next;
  Attempt([&] {
    Prepare(me, member);
    lists.resize(FMemberCount);
    next.resize(FMemberCount);
  });
  if (!MeetAndGoOn(barrier)) return;
  int32_t wave = 0;
  for (size_t g = 0; g < FGroups.size(); ++g) {
    const TGroup& group = FGroups[g];
    int list = 0;
    Attempt([&] {
      StartGroup(me, group, list);
      if (FGrouped) FGrouped->Listed(member, wave, ListOf(me, list), group.Vectors);
    });
    if (!MeetAndGoOn(barrier)) return;
    for (int32_t groupWave = 0;; ++wave, ++groupWave) {
      size_t active = 0;
      for (unsigned m = 0; m < FMemberCount; ++m) {
        lists[m] = ListOf(FMembers[m], list);
        active += lists[m].Count;
      }
      if (active == 0) break;
      AtWave(member, wave, TWavePoint::Start);
      // How far the spreading is, the part of this wave that member 0 has spread included.
      const bool noting = member == 0 && FOptions.Progress;
      const std::function<void(double)> progress = [&](double part) {
        if (noting) NotePart(part);
      };
      Attempt([&] {
        if (noting) NoteWave(group, g, groupWave, lists.data());
        if (FStop) return;     // the wave is not kept anyway
        if (FGrouped) return;  // spread below, as the members meet within it
        int32_t firstsSpread = 0;
        const auto spreadLists = [&](const TActiveList* waveLists) {
          return spread_wave::Spread(
              {.Vectors = group.Vectors,
               .Lists = waveLists,
               .Members = FMemberCount,
               .ColumnMember = FColumnMember.data(),
               .Phrases = G.FClauseCount,
               .Next = next.data(),
               // The first wave's pairs are the rules' pairs with the question, the later
               // ones' stored pairs.
               .Links = groupWave == 0 ? FRuleLinks.data() : G.FLinks.data(),
               .LetterPairs = me.LetterPairs.data(),
               .Slots = me.Slots.data(),
               .Points = me.Points.data(),
               .Columns = me.Columns.data(),
               .ColumnsBefore = me.ColumnsBefore.data(),
               .Activity = me.Activity.data()->Lane,
               .PlaneLanes = static_cast<size_t>(me.Owned) * kVectorLanes,
               .EarlyReached = me.EarlyReached.data(),
               .ColumnReached = me.ColumnReached.data()},
              FKernel, [&] {
                // Member 0's own record of the wave, which only it reads.
                const double part =
                    noting ? WorkBeforeFirst(firstsSpread++) / std::max(FWaveWork, 1.0) : 0.0;
                return GoOn(member, wave, part, progress);
              });
        };
        bool spread = spreadLists(lists.data());
        // The pairs of the rules that stand more than once are spread again in further rounds,
        // each from the rules' pairs with the question: a lane receives non-zero shares only in
        // its own round, in the order of its own links, as when spread alone.
        for (uint32_t round = 1; spread && groupWave == 0 && round < group.Rounds; ++round) {
          std::vector<TActiveList> again;
          for (const TMember& other : FMembers)
            again.push_back({other.Again[round - 1].data(), other.AgainValues[round - 1].data(),
                             static_cast<uint32_t>(other.Again[round - 1].size())});
          spread = spreadLists(again.data());
        }
        if (spread) CollectReached(me, group, 1 - list);
      });
      if (FGrouped) {
        // A first wave spreads its rounds one after the other, each listed once the last is
        // spread.
        for (uint32_t round = 0; round < (groupWave == 0 ? group.Rounds : 1); ++round) {
          if (round > 0) {
            Attempt([&] {
              FGrouped->Listed(member, wave,
                               {me.Again[round - 1].data(), me.AgainValues[round - 1].data(),
                                static_cast<uint32_t>(me.Again[round - 1].size())},
                               group.Vectors);
            });
            if (!MeetAndGoOn(barrier)) return;
          }
          const size_t firstWave =
              groupWave == 0 ? FGroupFirstWave[g] + round : TGroupedWave::kLaterWave;
          if (!SpreadGrouped(me, member, wave, firstWave, barrier, progress)) return;
        }
        Attempt([&] {
          CollectReached(me, group, 1 - list);
          FGrouped->Listed(member, wave + 1, ListOf(me, 1 - list), group.Vectors);
        });
      }
      AtWave(member, wave, TWavePoint::End);
      if (!MeetAndGoOn(barrier)) return;
      list = 1 - list;
    }
    // The members' activities stay until they start the next group, after the meeting.
    Attempt([&] {
      KeepLargestActivities(me, group);
      if (member == 0 && FOptions.LastRulePairs) CollectLastRulePairs(group);
    });
    if (!MeetAndGoOn(barrier)) return;
    if (member == 0) Attempt([&] { CombineLargestActivities(group); });
  }
}

bool TSpreadRun::GoOn(unsigned member, int32_t wave, double part,
                      const std::function<void(double part)>& progress) {
  AtWave(member, wave, TWavePoint::Inside);
  if (FOptions.CheckPoint) FOptions.CheckPoint();
  // A long wave is noted as it goes, not only at its start.
  progress(part);
  return !FStop;
}

bool TSpreadRun::SpreadGrouped(TMember& me, unsigned member, int32_t wave, size_t firstWave,
                               TSpinBarrier& barrier,
                               const std::function<void(double part)>& progress) {
  const TGroupedWave::TMeet meet = [&](const std::function<void()>& step) {
    Attempt([&] {
      if (!FStop) step();
    });
    AtWave(member, wave, TWavePoint::Meeting);
    return MeetAndGoOn(barrier);
  };
  return FGrouped->Spread(
      member, wave, firstWave,
      {me.Activity.data()->Lane, static_cast<size_t>(me.Owned) * kVectorLanes, me.Reached.data()},
      meet, [&](double part) { return GoOn(member, wave, part, progress); });
}

template <class TMaskOf>
void TSpreadRun::ListActive(TMember& me, const TGroup& group, std::vector<TActive>& active,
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

void TSpreadRun::StartGroup(TMember& me, const TGroup& group, int list) {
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

void TSpreadRun::CollectReached(TMember& me, const TGroup& group, int list) const {
  UnfoldMarks(me);
  ListActive(me, group, me.Active[list], me.ActiveValues[list], [&](int64_t, size_t local) {
    const uint32_t reached = me.Reached[local];
    me.Reached[local] = 0;
    return reached;
  });
}

void TSpreadRun::KeepLargestActivities(TMember& me, const TGroup& group) const {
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
    for (const TMember& member : FMembers)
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

TSpreadResult SpreadRuleActivities(const TSpreadGraph& graph, const std::vector<TRuleStart>& rules,
                                   const TSpreadOptions& options) {
  return TSpreadRun(graph, rules, options).Run();
}
