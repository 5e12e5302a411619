/*
 * Spreads one wave of activities by a gang of members working in step, summing per letter pair
 * instead of per pair of phrases. Each member counts and gathers the links of active pairs for its
 * own range of first phrases, while member 0 turns the counts into units and chunks that fit the
 * shared buffers. For each chunk the members then draw units to sweep into those buffers and,
 * after a meeting, each adds the sums to the pairs it owns. Prepare must have run for every member
 * before Spread, and all members must go through the same meetings in the same order.
 */
#include "GroupedWave.h"

#include <algorithm>
#include <numeric>

#include "PlainLanes.h"

using grouped_wave::TIncoming;
using grouped_wave::TMemberPairs;
using grouped_wave::TScratch;
using grouped_wave::TSourceLink;
using grouped_wave::TSweep;
using grouped_wave::TUnit;
using spread_wave::kVectorLanes;
using spread_wave::TActive;
using spread_wave::TActiveList;
using spread_wave::TLanes;

void GroupedSweepAvx(const TSweep& sweep, const TUnit& unit, TScratch& scratch);
const TIncoming* GroupedApplyAvx(const TUnit& unit, const TIncoming* at, const TIncoming* end,
                                 const uint32_t* masks, const TLanes* values,
                                 const TMemberPairs& pairs);

namespace {

// A unit holds at most this many points, so that the members of a large gang share even a chunk
// of a few long lists well; its first phrases then cost it a row per second phrase.
constexpr uint32_t kUnitPoints = 1u << 14;
// The sums of a chunk take at most this many bytes: a list longer than the buffer is swept in
// several chunks.
constexpr uint64_t kChunkBytes = uint64_t{256} << 20;

struct TKernel {
  void (*Sweep)(const TSweep&, const TUnit&, TScratch&);
  const TIncoming* (*Apply)(const TUnit&, const TIncoming*, const TIncoming*, const uint32_t*,
                            const TLanes*, const TMemberPairs&);
};

TKernel ChooseKernel() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx")) return {&GroupedSweepAvx, &GroupedApplyAvx};
#endif
  return {&grouped_wave::Sweep<spread_wave::TPlainLanes>,
          &grouped_wave::Apply<spread_wave::TPlainLanes>};
}

// Chosen on the first call and kept; the language lets only one thread initialise a local static,
// so members may make that first call at the same time.
const TKernel& Kernel() {
  static const TKernel kernel = ChooseKernel();
  return kernel;
}

// The buffers of a chunk: lanes per point, and vectors of sums.
size_t MaskCapacity(uint64_t points, uint32_t mostVectors) {
  // The product is taken in 64 bits and then capped. A point of a unit needs one mask but at least
  // one vector of sums, so there never need to be more masks than vectors.
  const uint64_t values = std::min<uint64_t>(points * mostVectors, kChunkBytes / sizeof(TLanes));
  return static_cast<size_t>(std::min<uint64_t>(points, values));
}
size_t ValueCapacity(uint64_t points, uint32_t mostVectors) {
  return static_cast<size_t>(
      std::min<uint64_t>(points * mostVectors, kChunkBytes / sizeof(TLanes)));
}

uint64_t CountPoints(const TGroupedWave::TPoints& points) {
  uint64_t count = 0;
  for (const auto& list : points) count += list.size();
  return count;
}

}  // namespace

// What a member keeps: the points that reach its pairs, by letter pair (positions ascending), and
// its working memory.
struct TGroupedWave::TMember {
  std::vector<TIncoming> Incoming;
  std::vector<uint32_t> IncomingBegin;  // per letter pair and one more
  std::vector<uint32_t> NodeStamp;
  std::vector<uint32_t> NodeMask;
  std::vector<TLanes> NodeLanes;
  std::vector<uint32_t> RowMask;
  std::vector<TLanes> RowLanes;
  // Holds bare pointers into the vectors above, so these must not be resized once it is set.
  // Moving the owning pointer is harmless, as the member itself stays where it is.
  TScratch Scratch{};
  std::vector<uint32_t> Cursor;  // per member: the next active pair of its list
  std::vector<uint32_t> Next;    // per letter pair: the next place of a gathered link
  // The letter pair whose sums are being added, and the next point of this member there.
  int32_t ApplyPair = -1;
  const TIncoming* ApplyAt = nullptr;
};

TGroupedWave::TGroupedWave(const TPoints& points, const std::vector<uint32_t>& columnMember,
                           const std::vector<uint32_t>& columnLocal, unsigned members,
                           uint32_t mostVectors, size_t links)
    : FPoints(points),
      FColumnMember(columnMember),
      FColumnLocal(columnLocal),
      FMemberCount(members),
      FMostVectors(mostVectors),
      FPhrases(static_cast<int32_t>(columnMember.size())),
      FCounts(static_cast<size_t>(members) * points.size()),
      FSources(new TSourceLink[links]),
      FSourcesBegin(points.size() + 1, 0),
      FLetterPairs(points.size()) {
  // The smallest first phrase of each sorted list. An empty list gets FPhrases, which no source's
  // first phrase exceeds, so its links are dropped by the same test as those that reach no point.
  for (const auto& list : points) FFirstOfAll.push_back(list.empty() ? FPhrases : list[0].first);
  // Each member gathers the pairs of some first phrases, about as many pairs as the others.
  const int64_t n = FPhrases;
  // All pairs with first <= second. With 4 phrases and 2 members there are 10: after first phrases
  // 0 and 1, 4 + 3 = 7 pairs are passed, and 7 * 2 >= 10 * 1 closes the range. FRangeFirst becomes
  // 0, 2, 4, so member 0 takes 7 pairs and member 1 takes 3. Ranges left over at the end are
  // empty.
  const int64_t slots = n * (n + 1) / 2;
  FRangeFirst.push_back(0);
  int64_t before = 0;  // the pairs of the first phrases before x
  for (int32_t x = 0; x < FPhrases; ++x) {
    before += n - x;
    while (FRangeFirst.size() < members && before * static_cast<int64_t>(members) >=
                                               slots * static_cast<int64_t>(FRangeFirst.size()))
      FRangeFirst.push_back(x + 1);
  }
  while (FRangeFirst.size() <= members) FRangeFirst.push_back(FPhrases);
  const uint64_t count = CountPoints(points);
  FMaskCapacity = MaskCapacity(count, mostVectors);
  FValueCapacity = ValueCapacity(count, mostVectors);
  // Both buffers start uninitialised. A sweep writes the mask of every point in its unit but the
  // sums only where the mask is not 0, and the adding step skips points whose mask is 0.
  FMasks.reset(new uint32_t[FMaskCapacity]);
  FValues.reset(new TLanes[FValueCapacity]);
  FMembers.resize(members);
}

// Defined here because destroying the owned members needs the complete type TMember.
TGroupedWave::~TGroupedWave() = default;

uint64_t TGroupedWave::Bytes(uint64_t points, uint64_t letterPairs, uint64_t links, int32_t phrases,
                             unsigned members, uint32_t mostVectors) {
  // One more than the phrases for the tree, whose nodes count from 1; the rows are reckoned at the
  // same size.
  const uint64_t n = static_cast<uint64_t>(phrases) + 1;
  // Per member: its range's counts, its places and cursors, and its tree and rows.
  const uint64_t member = letterPairs * (sizeof(TRangeCount) + 2 * sizeof(uint32_t)) +
                          members * sizeof(uint32_t) +
                          n * (3 * sizeof(uint32_t) + 2 * mostVectors * sizeof(TLanes));
  // The units: one per list at most, and one more per unit's points.
  const uint64_t units = letterPairs + points / kUnitPoints + 1;
  // The incoming points are counted once, not per member, since each point belongs to the one
  // member that owns its pair.
  return points * sizeof(TIncoming) + links * sizeof(TSourceLink) +
         letterPairs * (sizeof(uint32_t) + sizeof(TRangeCount)) +
         units * (sizeof(TUnit) + 2 * sizeof(uint32_t)) +
         MaskCapacity(points, mostVectors) * sizeof(uint32_t) +
         ValueCapacity(points, mostVectors) * sizeof(TLanes) + members * member;
}

// Fills only this member's slot in FMembers, and reads nothing that another member's call writes.
void TGroupedWave::Prepare(unsigned member) {
  auto me = std::make_unique<TMember>();
  for (const auto& list : FPoints) {
    me->IncomingBegin.push_back(static_cast<uint32_t>(me->Incoming.size()));
    for (uint32_t position = 0; position < list.size(); ++position) {
      const auto [first, second] = list[position];
      // The later phrase decides the owner and the earlier one the place within its column: points
      // (2, 5) and (5, 2) both go to FColumnLocal[5] + 2. Points that reach the same pair thus
      // have the same owner, and no two members add to one pair.
      const size_t later = static_cast<size_t>(std::max(first, second));
      if (FColumnMember[later] != member) continue;
      me->Incoming.push_back(
          {position, FColumnLocal[later] + static_cast<uint32_t>(std::min(first, second))});
    }
  }
  me->IncomingBegin.push_back(static_cast<uint32_t>(me->Incoming.size()));
  const size_t n = static_cast<size_t>(FPhrases);
  // Stamp 0 marks a node as not current. The sweep raises Scratch.Stamp before using it, so the
  // first sweep runs with 1 and finds the tree empty.
  me->NodeStamp.assign(n + 1, 0);
  me->NodeMask.assign(n + 1, 0);
  me->NodeLanes.resize((n + 1) * FMostVectors);
  me->RowMask.assign(n, 0);
  me->RowLanes.resize(n * FMostVectors);
  me->Scratch = {FPhrases,
                 0,
                 me->NodeStamp.data(),
                 me->NodeMask.data(),
                 me->NodeLanes.data(),
                 me->RowMask.data(),
                 me->RowLanes.data()};
  me->Cursor.resize(FMemberCount);
  me->Next.resize(FPoints.size());
  FMembers[member] = std::move(me);
}

// Visits the active pairs of the member's range by first phrase, then by second, merging the
// members' lists without a sort. Each list must itself be in that order and hold only pairs whose
// second phrase its member owns; otherwise its cursor would stop at a pair that never matches and
// the rest would be missed.
template <class Visit>
void TGroupedWave::ForEachSource(TMember& me, unsigned member, const TSources& sources,
                                 Visit visit) const {
  const int32_t from = FRangeFirst[member];
  const int32_t to = FRangeFirst[member + 1];
  for (unsigned m = 0; m < FMemberCount; ++m) {
    const TActiveList& list = sources.Lists[m];
    // Skips the pairs that belong to the ranges of earlier members.
    me.Cursor[m] = static_cast<uint32_t>(
        std::partition_point(list.Active, list.Active + list.Count,
                             [&](const TActive& active) { return active.First < from; }) -
        list.Active);
  }
  for (int32_t first = from; first < to; ++first)
    for (int32_t second = first; second < FPhrases; ++second) {
      const uint32_t m = FColumnMember[static_cast<size_t>(second)];
      const TActiveList& list = sources.Lists[m];
      uint32_t& at = me.Cursor[m];
      if (at == list.Count) continue;
      const TActive& active = list.Active[at];
      // The list's next pair lies further on, so this pair of phrases is not active in the wave
      // and the cursor stays.
      if (active.First != first || active.Second != second) continue;
      ++at;
      visit(active, m);
    }
}

void TGroupedWave::Count(TMember& me, unsigned member, const TSources& sources) {
  // A new wave starts each letter pair's points afresh. Without this, a wave whose first unit has
  // the letter pair of the last wave's final unit would go on from the old place.
  me.ApplyPair = -1;
  // A row of its own per member, so the counting needs no lock. The -1 lies below every phrase, so
  // any source counted raises the maxima.
  TRangeCount* const counts = FCounts.data() + static_cast<size_t>(member) * FPoints.size();
  std::fill(counts, counts + FPoints.size(), TRangeCount{0, -1, -1, 0});
  ForEachSource(me, member, sources, [&](const TActive& active, unsigned) {
    for (uint32_t l = active.LinkBegin; l < active.LinkEnd; ++l) {
      const size_t pair = static_cast<size_t>(sources.Links[l].LetterPair);
      if (FFirstOfAll[pair] >= active.First) continue;  // it reaches none of the points
      TRangeCount& count = counts[pair];
      ++count.Count;
      count.MostFirst = std::max(count.MostFirst, active.First);
      count.MostSecond = std::max(count.MostSecond, active.Second);
      count.Mask |= active.Mask;
    }
  });
}

void TGroupedWave::Gather(TMember& me, unsigned member, const TSources& sources) {
  // Each letter pair's links stand range by range, in the order of their pairs.
  uint32_t place = 0;
  // Every member works out the same running places from all the counts, which must therefore be
  // finished. With counts 3 and 2 for the first letter pair and 1 and 4 for the second, member 0
  // writes from 0 and 5, member 1 from 3 and 6, and FSourcesBegin is 0, 5, 10.
  for (size_t pair = 0; pair < FPoints.size(); ++pair) {
    if (member == 0) FSourcesBegin[pair] = place;
    for (unsigned m = 0; m < FMemberCount; ++m) {
      if (m == member) me.Next[pair] = place;
      place += FCounts[m * FPoints.size() + pair].Count;
    }
  }
  if (member == 0) FSourcesBegin.back() = place;
  ForEachSource(me, member, sources, [&](const TActive& active, unsigned m) {
    for (uint32_t l = active.LinkBegin; l < active.LinkEnd; ++l) {
      const size_t pair = static_cast<size_t>(sources.Links[l].LetterPair);
      // Must be the same test as in Count: a link gathered but not counted would overwrite the
      // next member's places.
      if (FFirstOfAll[pair] >= active.First) continue;
      // Keeps the address of the active pair, so the lists must stay in place until the wave's
      // last sweep.
      FSources[me.Next[pair]++] = {&active, l, m};
    }
  });
}

// Run by member 0 alone while the others may still be gathering: it reads only the points and the
// finished counts, not the gathered links.
void TGroupedWave::Plan() {
  FUnits.clear();
  FChunkBegin.assign(1, 0);
  FOrder.clear();
  size_t masks = 0;
  size_t values = 0;
  const auto closeChunk = [&] {
    const uint32_t begin = FChunkBegin.back();
    const uint32_t end = static_cast<uint32_t>(FUnits.size());
    FChunkBegin.push_back(end);
    const size_t from = FOrder.size();
    FOrder.resize(end);
    std::iota(FOrder.begin() + static_cast<std::ptrdiff_t>(from), FOrder.end(), begin);
    // Longest units first, so that a long one is not begun when the other members have run out of
    // work. Only FOrder is sorted; FUnits keeps the order of letter pairs and positions that
    // ApplyChunk needs.
    std::stable_sort(FOrder.begin() + static_cast<std::ptrdiff_t>(from), FOrder.end(),
                     [&](uint32_t a, uint32_t b) {
                       return FUnits[a].End - FUnits[a].Begin > FUnits[b].End - FUnits[b].Begin;
                     });
    masks = 0;
    values = 0;
  };
  for (size_t pair = 0; pair < FPoints.size(); ++pair) {
    TRangeCount all{0, -1, -1, 0};
    for (unsigned m = 0; m < FMemberCount; ++m) {
      const TRangeCount& count = FCounts[m * FPoints.size() + pair];
      all.Count += count.Count;
      all.MostFirst = std::max(all.MostFirst, count.MostFirst);
      all.MostSecond = std::max(all.MostSecond, count.MostSecond);
      all.Mask |= count.Mask;
    }
    if (all.Count == 0) continue;
    // The points before the largest first phrase of the sources are the ones they may reach.
    const auto& points = FPoints[pair];
    const uint32_t reachable = static_cast<uint32_t>(
        std::partition_point(points.begin(), points.end(),
                             [&](const auto& point) { return point.first < all.MostFirst; }) -
        points.begin());
    if (reachable == 0) continue;
    // Only the vectors between the lowest and highest lane in use are summed. With lanes 5 and 9
    // set, firstVector is 5 / 4 = 1 and endVector 9 / 4 + 1 = 3, which gives 2 vectors. The mask
    // must not be 0, for which both builtins are undefined.
    const uint32_t firstVector = static_cast<uint32_t>(__builtin_ctz(all.Mask)) / kVectorLanes;
    const uint32_t endVector =
        (31 - static_cast<uint32_t>(__builtin_clz(all.Mask))) / kVectorLanes + 1;
    const uint32_t vectors = endVector - firstVector;
    // Rounded up, then split evenly: 40000 reachable points give 3 parts, beginning at 0, 13333
    // and 26666, rather than two full ones and a short rest.
    const uint32_t parts = (reachable + kUnitPoints - 1) / kUnitPoints;
    for (uint32_t part = 0; part < parts; ++part) {
      const uint32_t begin = static_cast<uint32_t>(uint64_t{reachable} * part / parts);
      const uint32_t end = static_cast<uint32_t>(uint64_t{reachable} * (part + 1) / parts);
      const size_t length = end - begin;
      // Closing a chunk sets both offsets back to 0, so the unit added next starts at the front of
      // the buffers.
      if (masks + length > FMaskCapacity || values + length * vectors > FValueCapacity)
        closeChunk();
      FUnits.push_back({static_cast<int32_t>(pair), begin, end, firstVector, vectors,
                        all.MostSecond, masks, values});
      masks += length;
      values += length * vectors;
    }
  }
  // Closes the last chunk. A wave without units leaves no chunk at all, and Spread then changes no
  // pair.
  if (FUnits.size() > FChunkBegin.back()) closeChunk();
}

void TGroupedWave::SweepChunk(TMember& me, size_t chunk, const TSources& sources) {
  const uint32_t begin = FChunkBegin[chunk];
  const uint32_t units = FChunkBegin[chunk + 1] - begin;
  // Each draw gives a different number, so no unit is swept twice. Relaxed order is enough because
  // the counter only hands out numbers; the sums are passed on through the meeting that follows.
  for (uint32_t taken; (taken = FNextUnit.fetch_add(1, std::memory_order_relaxed)) < units;) {
    const TUnit& unit = FUnits[FOrder[begin + taken]];
    const size_t pair = static_cast<size_t>(unit.LetterPair);
    const TSweep sweep{FPoints[pair].data(),
                       FSources.get() + FSourcesBegin[pair],
                       FSources.get() + FSourcesBegin[pair + 1],
                       sources.Lists,
                       sources.Links,
                       static_cast<size_t>(sources.Vectors) * kVectorLanes,
                       FMasks.get(),
                       FValues.get()};
    Kernel().Sweep(sweep, unit, me.Scratch);
  }
}

void TGroupedWave::ApplyChunk(TMember& me, size_t chunk, const TMemberPairs& pairs) {
  // Goes through FUnits, not FOrder, because a member's points are read forwards by ascending
  // position. Each pair also receives its sums in this one order, whichever member swept them,
  // which keeps the rounding the same.
  for (uint32_t u = FChunkBegin[chunk]; u < FChunkBegin[chunk + 1]; ++u) {
    const TUnit& unit = FUnits[u];
    const size_t pair = static_cast<size_t>(unit.LetterPair);
    // The place is set only when the letter pair changes, not at each call, since the parts of one
    // list can run on into the next chunk.
    if (unit.LetterPair != me.ApplyPair) {
      me.ApplyPair = unit.LetterPair;
      me.ApplyAt = me.Incoming.data() + me.IncomingBegin[pair];
    }
    me.ApplyAt = Kernel().Apply(unit, me.ApplyAt, me.Incoming.data() + me.IncomingBegin[pair + 1],
                                FMasks.get(), FValues.get(), pairs);
  }
}

// Each step reads what other members wrote in the step before, so meet must hold every member
// until all have done their work. Later chunks are swept after earlier ones were added, so pairs
// must not share memory with the activities in sources. After false, pairs may hold only part of
// the wave.
bool TGroupedWave::Spread(unsigned member, const TSources& sources, const TMemberPairs& pairs,
                          const TMeet& meet) {
  TMember& me = *FMembers[member];
  if (!meet([&] { Count(me, member, sources); })) return false;
  if (!meet([&] {
        Gather(me, member, sources);
        if (member == 0) Plan();
      }))
    return false;
  // Read only after the meeting in which member 0 planned, so that all members see the same number
  // and meet equally often.
  const size_t chunks = FChunkBegin.size() - 1;
  for (size_t chunk = 0; chunk < chunks; ++chunk) {
    if (!meet([&] { SweepChunk(me, chunk, sources); })) return false;
    if (!meet([&] {
          ApplyChunk(me, chunk, pairs);
          // Every member has drawn its last unit of the chunk before this meeting.
          if (member == 0) FNextUnit.store(0, std::memory_order_relaxed);
        }))
      return false;
  }
  return true;
}
