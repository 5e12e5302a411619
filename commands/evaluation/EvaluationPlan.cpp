/*
 * Turns phrase lengths and settings into a list of work pieces, deals those pieces among slices
 * step by step, and totals the result. PlanEvaluation builds the list, calling SampleOf when a
 * sample is set. SliceWork feeds the pieces' costs to DealTestPhrases and keeps one slice's share,
 * which PlanFigures adds up. Pieces are known by their index in the plan's Work, so its order must
 * not change between planning and slicing. Nothing is shared or stored between calls: equal inputs
 * give equal plans and deals, which lets separate slices agree without talking to each other.
 */
#include "commands/evaluation/EvaluationPlan.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace {

// The finalizer of SplitMix64: every bit of the result depends on every bit of X.
uint64_t Mixed(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The state steps by a constant with unsigned wraparound and Mixed scrambles each value, so the
// seed alone fixes the whole sequence.
class TSplitMix64 {
 public:
  explicit TSplitMix64(uint64_t seed) : FState(seed) {}
  uint64_t Next() { return Mixed(FState += 0x9e3779b97f4a7c15ULL); }
  // A number from 0 to Bound - 1, each as likely: the draws below 2^64 mod Bound, which would
  // favour the small remainders, are drawn again.
  uint64_t Below(uint64_t bound) {
    // Unsigned 0 - bound is 2^64 - bound, which has the same remainder as 2^64. For a bound of 6
    // the threshold is 4: draws 0 to 3 are rejected and the count of those left divides evenly by
    // 6. Bound must not be 0.
    const uint64_t threshold = (0 - bound) % bound;
    for (;;)
      if (const uint64_t draw = Next(); draw >= threshold) return draw % bound;
  }

 private:
  uint64_t FState;
};

// The seed of the sample of the test set at Place, from the evaluation's.
uint64_t SetSeed(uint64_t seed, size_t place) {
  // Mixed maps 0 to 0, so the 1 added keeps the first set from using a bare mix of the seed.
  return Mixed(seed ^ Mixed(static_cast<uint64_t>(place) + 1));
}

}  // namespace

const char* ContinuationChoiceName(TContinuationChoice choice) {
  switch (choice) {
    case TContinuationChoice::Sample:
      return "sample";
    case TContinuationChoice::All:
      return "all";
    case TContinuationChoice::None:
      return "none";
  }
  return "";
}

// Matches exactly, case included. A new choice must join this list as well as the switch above, or
// its name is not recognised.
std::optional<TContinuationChoice> ContinuationChoiceNamed(std::string_view name) {
  for (const TContinuationChoice choice :
       {TContinuationChoice::Sample, TContinuationChoice::All, TContinuationChoice::None})
    if (name == ContinuationChoiceName(choice)) return choice;
  return std::nullopt;
}

int64_t TPhraseWork::Cost() const {
  // ContinuedSymbols is filled in even when no continuation is measured, hence the test. Three
  // positions and a continuation of 5 symbols cost 8, without the continuation 3.
  return static_cast<int64_t>(Positions.size()) + (Continuation ? ContinuedSymbols : 0);
}

std::vector<int64_t> SampleOf(int64_t population, int64_t count, uint64_t seed) {
  std::vector<int64_t> sample;
  // Past this point count is below population, so the bound passed to Below is at least 1.
  if (count >= population) {
    sample.resize(static_cast<size_t>(std::max<int64_t>(population, 0)));
    std::iota(sample.begin(), sample.end(), int64_t{0});
    return sample;
  }
  // The shuffle of 0 .. Population - 1 in place, with only the places it moved kept.
  std::unordered_map<int64_t, int64_t> moved;
  const auto at = [&moved](int64_t place) {
    const auto found = moved.find(place);
    return found == moved.end() ? place : found->second;
  };
  TSplitMix64 generator(seed);
  for (int64_t i = 0; i < count; ++i) {
    const int64_t j =
        i + static_cast<int64_t>(generator.Below(static_cast<uint64_t>(population - i)));
    const int64_t drawn = at(j);
    // Place i is not drawn from again, so its number moves to j. With a population of 5 and j
    // drawn as 3 twice, the first round takes 3 and leaves 0 there, and the second takes 0.
    moved[j] = at(i);
    sample.push_back(drawn);
  }
  // PlanEvaluation walks the sample once alongside the phrases and relies on this order.
  std::sort(sample.begin(), sample.end());
  return sample;
}

TEvaluationPlan PlanEvaluation(const TPlanSettings& settings) {
  TEvaluationPlan plan;
  plan.Sizes = settings.Sizes;
  plan.Sampled = settings.Sample.has_value();
  for (size_t s = 0; s < settings.TestSets.size(); ++s) {
    const TTestSetLengths& set = settings.TestSets[s];
    TTestSetInfo& info = plan.TestSets.emplace_back();
    info.Name = set.Name;
    info.Phrases = static_cast<int64_t>(set.Lengths.size());
    // Each phrase's positions are numbered on from those of the phrases before it.
    std::vector<int64_t> first = {0};
    for (const int64_t length : set.Lengths) {
      const auto point = static_cast<int64_t>(settings.Split.PointIn(static_cast<size_t>(length)));
      // Lengths 6 and 4 split at 3 and 2 give first = {0, 3, 5}: phrase 1 owns the numbers 3 and
      // 4.
      first.push_back(first.back() + length - point);
      if (point < length) ++info.AllContinuations;
    }
    info.AllPositions = first.back();
    std::vector<int64_t> chosen;
    if (settings.Sample)
      chosen = SampleOf(info.AllPositions, *settings.Sample, SetSeed(settings.Seed, s));
    // Carries on from phrase to phrase, so each drawn number lands in just one of them.
    size_t next = 0;
    for (size_t phrase = 0; phrase < set.Lengths.size(); ++phrase) {
      const int64_t length = set.Lengths[phrase];
      const int64_t rest = first[phrase + 1] - first[phrase];
      TPhraseWork work;
      work.TestSet = static_cast<int32_t>(s);
      work.Phrase = static_cast<int64_t>(phrase);
      work.ContinuedSymbols = rest;
      if (!settings.Sample) {
        for (int64_t position = length - rest; position < length; ++position)
          work.Positions.push_back(position);
      }
      // Turns a number within the set back into a place in the phrase; length - rest is the split
      // point. In the example above, number 4 becomes 4 - 2 + 4 - 3 = 3 in phrase 1.
      for (; next < chosen.size() && chosen[next] < first[phrase + 1]; ++next)
        work.Positions.push_back(length - rest + chosen[next] - first[phrase]);
      // With All, a phrase that no drawn position falls in still gets a piece, with Positions
      // empty.
      work.Continuation =
          rest > 0 &&
          (settings.Continuations == TContinuationChoice::All ||
           (settings.Continuations == TContinuationChoice::Sample && !work.Positions.empty()));
      if (!work.Positions.empty() || work.Continuation) plan.Work.push_back(std::move(work));
    }
  }
  return plan;
}

std::vector<std::vector<int32_t>> DealTestPhrases(const std::vector<int64_t>& costs, int32_t steps,
                                                  int32_t slices) {
  std::vector<size_t> costliestFirst(costs.size());
  std::iota(costliestFirst.begin(), costliestFirst.end(), size_t{0});
  // Stability keeps equal costs in plan order, so that every slice computes the same deal.
  std::stable_sort(costliestFirst.begin(), costliestFirst.end(),
                   [&](size_t a, size_t b) { return costs[a] > costs[b]; });
  // Only the first Items slices can get work (Items: the pieces with work, times the steps):
  // until all are dealt, one of those has none, which is the least, and of the least work the
  // first slice is taken.
  const auto items = static_cast<int64_t>(std::count_if(costs.begin(), costs.end(),
                                                        [](int64_t cost) { return cost > 0; })) *
                     steps;
  // At least one entry, so that min_element below has something to point to. Two pieces with work
  // over 3 steps need at most 6 entries, even for 100 slices.
  std::vector<int64_t> work(static_cast<size_t>(std::clamp<int64_t>(items, 1, slices)), 0);
  std::vector<std::vector<int32_t>> dealt;
  for (int32_t step = 0; step < steps; ++step) {
    std::vector<int32_t>& sliceOf = dealt.emplace_back(costs.size(), -1);
    for (const size_t piece : costliestFirst) {
      if (costs[piece] == 0) continue;
      // Totals carry over between steps. Costs {5, 3, 3} on two slices give 5 and 6 after one
      // step, 10 and 12 after two.
      const auto least = std::min_element(work.begin(), work.end());
      *least += costs[piece];
      sliceOf[piece] = static_cast<int32_t>(least - work.begin());
    }
  }
  return dealt;
}

// Deals the work of all slices and picks out this one's; a step without work for it still gets an
// empty entry, keeping indices aligned with Sizes.
std::vector<std::vector<size_t>> SliceWork(const TEvaluationPlan& plan, const TShard& shard) {
  std::vector<int64_t> costs;
  for (const TPhraseWork& work : plan.Work) costs.push_back(work.Cost());
  const std::vector<std::vector<int32_t>> dealt =
      DealTestPhrases(costs, static_cast<int32_t>(plan.Sizes.size()), shard.Count);
  std::vector<std::vector<size_t>> sliced;
  for (const std::vector<int32_t>& step : dealt) {
    std::vector<size_t>& mine = sliced.emplace_back();
    for (size_t piece = 0; piece < step.size(); ++piece)
      if (step[piece] == shard.Index - 1) mine.push_back(piece);
  }
  return sliced;
}

TPlanFigures PlanFigures(const TEvaluationPlan& plan, const TShard& shard) {
  TPlanFigures figures;
  figures.Shard = shard;
  figures.Sizes = plan.Sizes;
  figures.TestSets = plan.TestSets;
  figures.Sampled = plan.Sampled;
  figures.SetPositions.assign(plan.TestSets.size(), 0);
  figures.SetContinuations.assign(plan.TestSets.size(), 0);
  // These totals per test set cover the whole plan, while the loop over SliceWork below counts the
  // shard's share only.
  for (const TPhraseWork& work : plan.Work) {
    const auto set = static_cast<size_t>(work.TestSet);
    figures.SetPositions[set] += static_cast<int64_t>(work.Positions.size());
    if (work.Continuation) ++figures.SetContinuations[set];
  }
  for (const std::vector<size_t>& step : SliceWork(plan, shard)) {
    int64_t& positions = figures.StepPositions.emplace_back(0);
    int64_t& symbols = figures.StepContinuedSymbols.emplace_back(0);
    for (const size_t piece : step) {
      const TPhraseWork& work = plan.Work[piece];
      positions += static_cast<int64_t>(work.Positions.size());
      if (work.Continuation) {
        ++figures.Continuations;
        symbols += work.ContinuedSymbols;
      }
    }
    figures.Positions += positions;
    figures.ContinuedSymbols += symbols;
    if (!step.empty()) ++figures.Databases;
  }
  return figures;
}
