/*
 * Carries one wave of activity from the active pairs over their links to the pairs they reach, one
 * letter pair's points at a time, with the work shared among the members. Listed records a
 * member's active pairs and sums them up per letter pair; from all the summaries each member makes
 * the same plan of units, grouped in chunks that fit the shared buffers. Members draw a chunk's
 * units from a common counter and sweep them, then each adds the finished sums to its own pairs.
 * Prepare must precede a member's first Spread, and each member's Listed must be done before
 * anyone spreads that wave.
 */
#include "core/spread/GroupedWave.h"

#include <algorithm>
#include <numeric>

#include "core/spread/SpreadKernel.h"

using grouped_wave::TIncoming;
using grouped_wave::TLetterPairLink;
using grouped_wave::TMemberPairs;
using grouped_wave::TScratch;
using grouped_wave::TSweep;
using grouped_wave::TUnit;
using spread_wave::kVectorLanes;
using spread_wave::TActive;
using spread_wave::TLanes;

namespace {

// The lists are swept in blocks of this many points, so that the members of a large gang share
// even a chunk of a few long lists well; a block whose list has many points beyond its first
// phrases (a quarter of the phrases or more) sums their links in a row per second phrase.
constexpr uint32_t kBlockPoints = 1u << 14;
static_assert(kBlockPoints <= 1u << 16, "a point's offset in its block fits TIncoming");
// The sums of a chunk take at most this many bytes: a list longer than the buffer is swept in
// several chunks.
constexpr uint64_t kChunkBytes = uint64_t{64} << 20;

// The buffers of a chunk: vectors of sums, and lanes per point (each point has a vector at least).
size_t ValueCapacity(uint64_t points, uint32_t mostVectors) {
  // Without the limit, each point has room for its widest sums at once: 1000 points of 2 vectors
  // take 2000.
  return static_cast<size_t>(
      std::min<uint64_t>(points * mostVectors, kChunkBytes / sizeof(TLanes)));
}
size_t MaskCapacity(uint64_t points, uint32_t mostVectors) {
  // A point in a chunk takes at least one vector of sums, so a chunk can never hold more points
  // than ValueCapacity has vectors.
  return std::min<size_t>(static_cast<size_t>(points), ValueCapacity(points, mostVectors));
}

uint32_t Blocks(size_t points) {
  // Rounds up, so a short last block counts: 16385 points make 2 blocks, and an empty list makes
  // none.
  return static_cast<uint32_t>((points + kBlockPoints - 1) / kBlockPoints);
}

}  // namespace

// What a member keeps: per block of a list, the points that reach its pairs, by position; its
// working memory; and its plan of the wave.
struct TGroupedWave::TMemberSweep {
  // Offsets rise within a block; ApplyUnit relies on that when it stops at the first one past the
  // unit's end.
  std::vector<TIncoming> Incoming;
  std::vector<uint32_t> IncomingBegin;  // per block and one more
  std::vector<uint32_t> NodeMask;
  std::vector<TLanes> NodeLanes;
  std::vector<uint32_t> RowMask;
  std::vector<TLanes> RowLanes;
  std::vector<grouped_wave::TFetched> Batch;
  std::vector<TLanes> BatchLanes;
  // Points into the vectors above, so they must keep their sizes once Prepare has set it.
  TScratch Scratch{};
  const TLinks* Links = nullptr;   // those of the wave's pairs
  std::vector<TSummary> All;       // per letter pair, over the members
  std::vector<uint32_t> LinksEnd;  // per letter pair: after the last link of an active first
  // By letter pair, then by block. This is the order the sums are added in; Order is the one the
  // units are drawn in.
  std::vector<TUnit> Units;
  std::vector<uint32_t> ChunkBegin;  // per chunk and one more: its first unit
  std::vector<uint32_t> Order;       // per chunk, its units, the largest first
};

// A counting sort that calls pairs twice, so both calls must visit the same links in the same
// order. It keeps the order of the visits within a letter pair. The visits must therefore come by
// rising first phrase, then rising second, since Plan searches the links by first phrase and the
// sweep reads them backwards.
template <class Pairs>
TGroupedWave::TLinks TGroupedWave::LinksByLetterPair(Pairs pairs) const {
  // Counted per letter pair, then put in place.
  const size_t letterPairs = G.FPoints.size();
  TLinks result;
  result.Begin.assign(letterPairs + 1, 0);
  pairs([&](int32_t, int32_t, const spread_wave::TLink* links, uint32_t begin, uint32_t end) {
    for (uint32_t l = begin; l < end; ++l)
      ++result.Begin[static_cast<size_t>(links[l].LetterPair) + 1];
  });
  // Turns the counts, each stored one place late, into starts: 2, 0 and 3 links give 0, 2, 2, 5,
  // so the second letter pair's range is empty.
  std::partial_sum(result.Begin.begin(), result.Begin.end(), result.Begin.begin());
  result.Links.resize(result.Begin.back());
  // The next free place of each letter pair; a copy, because Begin has to keep the starts.
  std::vector<uint32_t> next(result.Begin.begin(), result.Begin.end() - 1);
  pairs([&](int32_t first, int32_t second, const spread_wave::TLink* links, uint32_t begin,
            uint32_t end) {
    for (uint32_t l = begin; l < end; ++l)
      result.Links[next[static_cast<size_t>(links[l].LetterPair)]++] = {first, second,
                                                                        links[l].Share};
  });
  return result;
}

// Sets up what stays the same from wave to wave, along with the shared buffers. The members' own
// working memory is left to Prepare.
TGroupedWave::TGroupedWave(const TSpreadGraph& graph, const std::vector<TRuleStart>& rules,
                           const std::vector<uint32_t>& ruleLinkBegin,
                           const std::vector<spread_wave::TLink>& ruleLinks,
                           const std::vector<std::vector<size_t>>& firstWaves,
                           const std::vector<uint32_t>& columnMember,
                           const std::vector<uint32_t>& columnLocal, unsigned members,
                           uint32_t mostVectors, const grouped_wave::TKernel& kernel)
    : G(graph),
      FKernel(kernel),
      FQuestion(graph.FClauseCount - 1),
      FRuleLinks(ruleLinks),
      FColumnMember(columnMember),
      FColumnLocal(columnLocal),
      FMemberCount(members),
      FMostVectors(mostVectors),
      FSlotActive(static_cast<size_t>(graph.SlotCount()), grouped_wave::TSlotActive{0, 0, nullptr}),
      FSummaries(static_cast<size_t>(members) * graph.FPoints.size()),
      FMembers(members) {
  uint64_t points = 0;
  FBlockBegin.push_back(0);
  // Taking the first phrase off lets the sweep find the pair (X, Y) by adding Y alone, which needs
  // the slots of one first phrase to be consecutive.
  for (int32_t first = 0; first < G.FClauseCount; ++first)
    FRowBase.push_back(G.Slot(first, first) - first);
  const size_t rowsFrom = static_cast<size_t>(G.FClauseCount) / 4;
  for (const auto& list : G.FPoints) {
    // For an empty list this is greater than any phrase, so Listed passes over its links.
    FFirstOfAll.push_back(list.empty() ? G.FClauseCount : list[0].first);
    points += list.size();
    // Numbers the blocks through all the lists: lists of 20000, 0 and 5 points give 0, 2, 2, 3.
    // Prepare walks the lists in the same order, so the same number finds a block's entry in
    // IncomingBegin.
    FBlockBegin.push_back(FBlockBegin.back() + Blocks(list.size()));
    for (uint32_t block = 0; block < Blocks(list.size()); ++block) {
      const size_t end = std::min<size_t>(list.size(), size_t{block + 1} * kBlockPoints);
      const int32_t top = list[end - 1].first;
      // The list is sorted by first phrase, so the points beyond the block's last first phrase are
      // its tail. With 100 phrases, 25 such points are enough for rows.
      const auto beyond = std::partition_point(
          list.begin(), list.end(), [&](const auto& point) { return point.first <= top; });
      FBlocks.push_back({top, static_cast<size_t>(list.end() - beyond) >= rowsFrom});
    }
  }

  // The stored pairs' links, and those of the rules' pairs with the question of each pass of a
  // first wave; a rule stands in a pass once.
  FStoredLinks = LinksByLetterPair([&](auto visit) {
    // Pairs whose second phrase is the question are left out, as their links come from the rules'
    // lists below.
    for (int32_t first = 0; first < G.FClauseCount; ++first)
      for (int32_t second = first; second < FQuestion; ++second) {
        const size_t slot = static_cast<size_t>(G.Slot(first, second));
        visit(first, second, G.FLinks.data(), G.FLinkBegin[slot], G.FLinkBegin[slot + 1]);
      }
  });
  for (const std::vector<size_t>& pass : firstWaves)
    FFirstWaveLinks.push_back(LinksByLetterPair([&](auto visit) {
      // The pass has to name its rules by rising phrase, or its links would not stand in the order
      // that Plan and the sweep need.
      for (const size_t r : pass)
        visit(rules[r].Rule, FQuestion, FRuleLinks.data(), ruleLinkBegin[r], ruleLinkBegin[r + 1]);
    }));

  FValueCapacity = ValueCapacity(points, mostVectors);
  FMaskCapacity = MaskCapacity(points, mostVectors);
  // Neither buffer needs clearing: a sweep writes the mask of each point in its unit, and the sums
  // are read only where that mask is not zero.
  FMasks.reset(new uint32_t[FMaskCapacity]);
  FValues.reset(new TLanes[FValueCapacity]);
}

TGroupedWave::~TGroupedWave() = default;

uint64_t TGroupedWave::Bytes(uint64_t points, uint64_t letterPairs, uint64_t links, int32_t phrases,
                             unsigned members, uint32_t mostVectors) {
  const uint64_t n = static_cast<uint64_t>(phrases) + 1;
  // Bounds the sum of the rounded-up block counts, since each list adds at most one partly filled
  // block.
  const uint64_t blocks = letterPairs + points / kBlockPoints;
  // Per member: its summaries and its view of all of them, its places, its tree, rows and batch,
  // and its plan (a unit per block at most).
  const uint64_t member =
      letterPairs * (2 * sizeof(TSummary) + sizeof(uint32_t)) +
      blocks * (sizeof(TUnit) + 3 * sizeof(uint32_t)) +
      n * (2 * sizeof(uint32_t) + 2 * mostVectors * sizeof(TLanes)) +
      grouped_wave::kBatch * (sizeof(grouped_wave::TFetched) + mostVectors * sizeof(TLanes));
  // The places are counted once, not per member, because each point belongs to one member. The
  // term n * n / 2 covers all pairs with First <= Second: 100 phrases have 5050 of them, and it
  // gives 5100.
  return points * sizeof(TIncoming) + links * sizeof(TLetterPairLink) +
         n * n / 2 * sizeof(grouped_wave::TSlotActive) + n * sizeof(int64_t) +
         letterPairs * 2 * sizeof(uint32_t) + blocks * (sizeof(uint32_t) + sizeof(TBlock)) +
         MaskCapacity(points, mostVectors) * sizeof(uint32_t) +
         ValueCapacity(points, mostVectors) * sizeof(TLanes) + members * member;
}

void TGroupedWave::Prepare(unsigned member) {
  auto me = std::make_unique<TMemberSweep>();
  for (const auto& list : G.FPoints) {
    for (uint32_t block = 0; block < Blocks(list.size()); ++block) {
      me->IncomingBegin.push_back(static_cast<uint32_t>(me->Incoming.size()));
      const uint32_t end =
          std::min<uint32_t>(static_cast<uint32_t>(list.size()), (block + 1) * kBlockPoints);
      for (uint32_t position = block * kBlockPoints; position < end; ++position) {
        const auto [first, second] = list[position];
        // A pair belongs to the member that holds the column of its larger phrase, so the point
        // (7, 3) goes to the owner of column 7. With one owner per pair, members can add their
        // sums without locks.
        if (FColumnMember[static_cast<size_t>(std::max(first, second))] != member) continue;
        // Position 16390 lies in block 1 and is kept as offset 6.
        me->Incoming.push_back({static_cast<uint16_t>(position - block * kBlockPoints)});
      }
    }
  }
  me->IncomingBegin.push_back(static_cast<uint32_t>(me->Incoming.size()));
  me->Incoming.shrink_to_fit();
  const size_t n = static_cast<size_t>(G.FClauseCount);
  me->NodeMask.assign(n + 1, 0);
  me->NodeLanes.resize((n + 1) * FMostVectors);
  me->RowMask.assign(n, 0);
  me->RowLanes.resize(n * FMostVectors);
  me->Batch.resize(grouped_wave::kBatch);
  me->BatchLanes.resize(static_cast<size_t>(grouped_wave::kBatch) * FMostVectors);
  // Moving the pointer below leaves the vectors where they are, so these addresses stay valid.
  me->Scratch = {G.FClauseCount,      me->Batch.data(),     me->BatchLanes.data(),
                 me->NodeMask.data(), me->NodeLanes.data(), me->RowMask.data(),
                 me->RowLanes.data()};
  FMembers[member] = std::move(me);
}

// Writes only this member's row of summaries and the slots of its own pairs. The activities are
// not copied, so the list's values must stay in place until the wave has been swept.
void TGroupedWave::Listed(unsigned member, int32_t wave, const spread_wave::TActiveList& list,
                          uint32_t vectors) {
  TSummary* const summaries = FSummaries.data() + static_cast<size_t>(member) * G.FPoints.size();
  std::fill(summaries, summaries + G.FPoints.size(), TSummary{0, -1, -1, 0});
  for (uint32_t a = 0; a < list.Count; ++a) {
    const TActive& pair = list.Active[a];
    // The wave's number marks the entry as current, so entries of earlier waves need no clearing.
    // With 2 vectors per pair, the pair at index 3 has its activities from double 24 on.
    FSlotActive[static_cast<size_t>(G.Slot(pair.First, pair.Second))] = {
        static_cast<uint32_t>(wave) + 1, pair.Mask,
        list.Values + static_cast<size_t>(a) * vectors * kVectorLanes};
    const spread_wave::TLink* const links = LinksOf(pair.Second);
    for (uint32_t l = pair.LinkBegin; l < pair.LinkEnd; ++l) {
      const size_t letterPair = static_cast<size_t>(links[l].LetterPair);
      // A point is reached only if its first phrase is smaller than the pair's, and this is the
      // smallest in the list.
      if (FFirstOfAll[letterPair] >= pair.First) continue;  // it reaches none of the points
      TSummary& summary = summaries[letterPair];
      ++summary.Count;
      summary.MostFirst = std::max(summary.MostFirst, pair.First);
      summary.MostSecond = std::max(summary.MostSecond, pair.Second);
      summary.Mask |= pair.Mask;
    }
  }
}

// Each member runs this for itself and must get the same result, because the shared counter hands
// out bare numbers and the units' places in the buffers are common to all. It therefore depends
// only on the summaries of all members and on the graph.
void TGroupedWave::Plan(TMemberSweep& me) const {
  const size_t letterPairs = G.FPoints.size();
  // The -1 lies below every phrase, so the first real maximum replaces it.
  me.All.assign(letterPairs, TSummary{0, -1, -1, 0});
  for (unsigned m = 0; m < FMemberCount; ++m)
    for (size_t pair = 0; pair < letterPairs; ++pair) {
      const TSummary& summary = FSummaries[m * letterPairs + pair];
      TSummary& all = me.All[pair];
      all.Count += summary.Count;
      all.MostFirst = std::max(all.MostFirst, summary.MostFirst);
      all.MostSecond = std::max(all.MostSecond, summary.MostSecond);
      all.Mask |= summary.Mask;
    }
  me.Units.clear();
  me.ChunkBegin.assign(1, 0);
  me.Order.clear();
  me.LinksEnd.resize(letterPairs);
  size_t masks = 0;
  size_t values = 0;
  // Ends the chunk and starts the buffers afresh. Drawing the longest units first leaves short
  // ones to even out the members' finish; the stable sort keeps ties in the same order for
  // everyone.
  const auto closeChunk = [&] {
    const uint32_t begin = me.ChunkBegin.back();
    const uint32_t end = static_cast<uint32_t>(me.Units.size());
    me.ChunkBegin.push_back(end);
    me.Order.resize(end);
    const auto from = me.Order.begin() + begin;
    std::iota(from, me.Order.end(), begin);
    std::stable_sort(from, me.Order.end(), [&](uint32_t a, uint32_t b) {
      return me.Units[a].End - me.Units[a].Begin > me.Units[b].End - me.Units[b].Begin;
    });
    masks = 0;
    values = 0;
  };
  for (size_t pair = 0; pair < letterPairs; ++pair) {
    const TSummary& all = me.All[pair];
    if (all.Count == 0) continue;
    const auto linksBegin = me.Links->Links.begin() + me.Links->Begin[pair];
    const auto linksEnd = me.Links->Links.begin() + me.Links->Begin[pair + 1];
    // Links past this point belong to pairs with a greater first phrase than any active one, so
    // the sweep need not scan them.
    me.LinksEnd[pair] =
        static_cast<uint32_t>(std::partition_point(linksBegin, linksEnd,
                                                   [&](const TLetterPairLink& link) {
                                                     return link.First <= all.MostFirst;
                                                   }) -
                              me.Links->Links.begin());
    // The points before the largest first phrase of the active pairs are the ones they may
    // reach.
    const auto& points = G.FPoints[pair];
    // The comparison is strict: a point whose first phrase equals the largest active one is not
    // reached.
    const uint32_t reachable = static_cast<uint32_t>(
        std::partition_point(points.begin(), points.end(),
                             [&](const auto& point) { return point.first < all.MostFirst; }) -
        points.begin());
    // Narrows the sums to the vectors that hold an active lane. If lanes 5 to 9 are set, the first
    // vector is 1 and the end is 3, so 2 vectors cover lanes 4 to 11. The bit counts are undefined
    // for zero, so each counted pair must have a lane set.
    const uint32_t firstVector = static_cast<uint32_t>(__builtin_ctz(all.Mask)) / kVectorLanes;
    const uint32_t endVector =
        (31 - static_cast<uint32_t>(__builtin_clz(all.Mask))) / kVectorLanes + 1;
    const uint32_t vectors = endVector - firstVector;
    for (uint32_t block = 0; block * kBlockPoints < reachable; ++block) {
      const uint32_t begin = block * kBlockPoints;
      const uint32_t end = std::min(reachable, begin + kBlockPoints);
      const size_t length = end - begin;
      // A unit is never split between chunks; one that no longer fits opens the next chunk at the
      // start of the buffers.
      if (masks + length > FMaskCapacity || values + length * vectors > FValueCapacity)
        closeChunk();
      // Top and Rows describe the whole block even if the unit is cut short. In that case Top is
      // at least the largest active first phrase, so no link goes into the rows.
      const TBlock& sweep = FBlocks[FBlockBegin[pair] + block];
      me.Units.push_back({static_cast<int32_t>(pair), FBlockBegin[pair] + block, begin, end,
                          firstVector, vectors, all.MostSecond, sweep.Top, sweep.Rows, masks,
                          values});
      masks += length;
      values += length * vectors;
    }
  }
  // With no units there is no chunk either: ChunkBegin holds just its first 0, and SweepChunk
  // returns at once.
  if (me.Units.size() > me.ChunkBegin.back()) closeChunk();
}

void TGroupedWave::SweepChunk(TMemberSweep& me, int32_t wave, size_t chunk, const TGoOn& goOn) {
  if (chunk + 1 >= me.ChunkBegin.size()) return;
  const uint32_t begin = me.ChunkBegin[chunk];
  const uint32_t units = me.ChunkBegin[chunk + 1] - begin;
  // Relaxed order is enough, as only the uniqueness of the number matters here; the meeting after
  // the sweep is what lets others read the sums. Each unit has its own part of the buffers, so
  // sweeps do not collide.
  for (uint32_t taken; (taken = FNextUnit.fetch_add(1, std::memory_order_relaxed)) < units;) {
    // Passes on the share of the wave's units drawn before this one: unit 10 of a chunk that
    // begins at 40, out of 200, gives 0.25.
    if (!goOn(static_cast<double>(begin + taken) / static_cast<double>(me.Units.size()))) return;
    const TUnit& unit = me.Units[me.Order[begin + taken]];
    const size_t pair = static_cast<size_t>(unit.LetterPair);
    const TSweep sweep{G.FPoints[pair].data(),
                       me.Links->Links.data() + me.Links->Begin[pair],
                       me.Links->Links.data() + me.LinksEnd[pair],
                       FSlotActive.data(),
                       FRowBase.data(),
                       static_cast<uint32_t>(wave) + 1,
                       FMasks.get(),
                       FValues.get()};
    // The kernels are stored from one vector up, so a unit of 3 vectors uses entry 2.
    FKernel.Sweep[unit.Vectors - 1](sweep, unit, me.Scratch);
  }
}

// Goes through all the chunk's units, whoever swept them, and adds only to this member's pairs.
// Following Units rather than Order keeps the additions in one fixed order. The chunk must be
// fully swept by all members first.
void TGroupedWave::ApplyChunk(const TMemberSweep& me, size_t chunk,
                              const TMemberPairs& pairs) const {
  for (uint32_t u = me.ChunkBegin[chunk]; u < me.ChunkBegin[chunk + 1]; ++u) {
    const TUnit& unit = me.Units[u];
    FKernel.Apply[unit.Vectors - 1](unit, me.Incoming.data() + me.IncomingBegin[unit.Block],
                                    me.Incoming.data() + me.IncomingBegin[unit.Block + 1],
                                    G.FPoints[static_cast<size_t>(unit.LetterPair)].data(),
                                    {FColumnLocal.data()}, FMasks.get(), FValues.get(), pairs);
  }
}

// Each call of meet does its work and then waits for the others, which keeps sweeping and adding
// apart: sums are read only when complete, and overwritten only after each member has added them.
// A false from meet ends the wave early.
bool TGroupedWave::Spread(unsigned member, int32_t wave, size_t firstWave,
                          const TMemberPairs& pairs, const TMeet& meet, const TGoOn& goOn) {
  TMemberSweep& me = *FMembers[member];
  me.Links = firstWave == kLaterWave ? &FStoredLinks : &FFirstWaveLinks[firstWave];
  if (!meet([&] {
        Plan(me);
        SweepChunk(me, wave, 0, goOn);
      }))
    return false;
  // Every member has drawn its last unit of a chunk before the meeting after its sweep.
  const size_t chunks = me.ChunkBegin.size() - 1;
  for (size_t chunk = 1; chunk < chunks; ++chunk) {
    if (!meet([&] {
          ApplyChunk(me, chunk - 1, pairs);
          if (member == 0) FNextUnit.store(0, std::memory_order_relaxed);
        }))
      return false;
    if (!meet([&] { SweepChunk(me, wave, chunk, goOn); })) return false;
  }
  // The last chunk's sums are added as the wave ends, before the members meet again.
  if (chunks > 0) ApplyChunk(me, chunks - 1, pairs);
  // The counter has run past the chunk's units, so it must return to 0 before the next wave's
  // sweep. The members have to meet between this call and the next Spread.
  if (member == 0) FNextUnit.store(0, std::memory_order_relaxed);
  return true;
}
