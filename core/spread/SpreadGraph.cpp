// The spreading's view of the stored phrases' links (TSpreadGraph, ActivitySpreading.h): each
// letter pair's points, each stored pair's links with their shares, a rule's links with the
// question, and the bytes a spreading on it takes. The database makes it once until a phrase is
// stored (TTask::SpreadGraph); it changes only while it is made, and spreadings only read it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "core/spread/ActivitySpreading.h"
#include "core/spread/GroupedWave.h"
#include "core/spread/SpreadWave.h"

namespace {

using spread_wave::kMaxLanes;
using spread_wave::kVectorLanes;
using spread_wave::TActive;
using spread_wave::TColumn;
using spread_wave::TColumnSlot;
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
