// How far a spreading is (TSpreadProgress): member 0 notes the work of each wave as it starts
// and the part of it spread at its check points; the calling thread, while it waits, reckons
// from the latest note the work done and the work the whole spreading is reckoned to take, and
// tells it. The note is all the two share; the reckoning reads nothing that the members change.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "core/spread/ActivitySpreading.h"
#include "core/spread/SpreadRun.h"
#include "util/ThreadSafety.h"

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
  const TMutexLock lock(FProgressMutex);
  FWaveNote = note;
}

double TSpreadRun::WorkBeforeFirst(int32_t first) const {
  return FWorkByFirst[static_cast<size_t>(std::clamp(first, 0, G.FClauseCount))];
}

void TSpreadRun::NotePart(double part) {
  const TMutexLock lock(FProgressMutex);
  FWaveNote.Part = part;
}

void TSpreadRun::TellProgress() {
  TWaveNote note;
  {
    const TMutexLock lock(FProgressMutex);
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
        const auto slot = static_cast<size_t>(G.Slot(p, q));
        FSlotWork[slot] = PairWork({p, q, G.FLinkBegin[slot], G.FLinkBegin[slot + 1], 0});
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
