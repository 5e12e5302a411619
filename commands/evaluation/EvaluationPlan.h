#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/evaluation/EvaluationScore.h"

// What an evaluation measures: the training phrases of each step, the positions and the
// continuation of each test phrase (all of them or a sample, the same in every step), and how that
// work is dealt among the slices of a run cut into shards. Worked out from the test phrases'
// lengths alone, so that a merge works out from a shard's header the very plan of its run.

// Which continuations are measured: those of the phrases that a measured position falls in
// (without a sample, every phrase longer than its split), all of them, or none.
enum class TContinuationChoice { Sample, All, None };

// The choice's name as options and files give it: "sample", "all" or "none".
const char* ContinuationChoiceName(TContinuationChoice choice);
// The choice that Name names; none for any other text.
std::optional<TContinuationChoice> ContinuationChoiceNamed(std::string_view name);

// A test set as the plan needs it: its name (Windows-1251) and its phrases' lengths in symbols.
struct TTestSetLengths {
  std::string Name;
  std::vector<int64_t> Lengths;
};

struct TPlanSettings {
  std::vector<int64_t> Sizes;  // the number of training phrases of each step, the first ones
  std::vector<TTestSetLengths> TestSets;
  TSplit Split;
  std::optional<int64_t> Sample;  // the positions drawn from each test set; none: all of them
  uint64_t Seed = 0;
  TContinuationChoice Continuations = TContinuationChoice::Sample;
};

// The work on one test phrase in a step: the positions measured, in order, and whether its
// continuation is.
struct TPhraseWork {
  int32_t TestSet = 0;  // from 0
  int64_t Phrase = 0;   // from 0 in its test set
  std::vector<int64_t> Positions;
  bool Continuation = false;
  int64_t ContinuedSymbols = 0;  // the rest after the split, which a continuation appends
  // The forecasts it takes: a position's one, and one per symbol of the continuation.
  int64_t Cost() const;
};

struct TEvaluationPlan {
  std::vector<int64_t> Sizes;
  std::vector<TTestSetInfo> TestSets;
  bool Sampled = false;
  std::vector<TPhraseWork> Work;  // the phrases with work, test set by test set, in order
};

// The plan of Settings. With a sample, each test set's positions (from the split on, phrase by
// phrase) are drawn by SampleOf with the seed mixed with the set's place, so that the sample is
// the same in every run of the same settings and lengths, whatever runs it and on how many
// threads.
TEvaluationPlan PlanEvaluation(const TPlanSettings& settings);

// Count of the numbers 0 to Population - 1 (all of them when Count is larger), drawn by a
// generator seeded with Seed, each choice of Count numbers as likely as any other; in rising
// order. The generator (SplitMix64) and the draw (a partial Fisher-Yates shuffle, the bounded
// numbers by rejection) are this program's own, so that no library changes a sample.
std::vector<int64_t> SampleOf(int64_t population, int64_t count, uint64_t seed);

// Which slice (from 0) measures each piece of work in each step: Result[step - 1][piece], -1 for
// a piece without work (Costs[piece] of 0). Within each step the pieces go, the costliest first
// (of equal costs the earlier), each to the slice with the least work so far, counted over the
// steps before too (of equal work the first slice), so that the slices cost about the same and a
// slice with nothing in one step gets work in the next. Slices is at least 1.
std::vector<std::vector<int32_t>> DealTestPhrases(const std::vector<int64_t>& costs, int32_t steps,
                                                  int32_t slices);

// The K-th (Index, from 1) of Count slices of an evaluation's work.
struct TShard {
  int32_t Index = 1;
  int32_t Count = 1;
  bool operator==(const TShard&) const = default;
};

// The plan's work that Shard's slice measures: per step, the places in Plan.Work of its pieces,
// in order.
std::vector<std::vector<size_t>> SliceWork(const TEvaluationPlan& plan, const TShard& shard);

// The figures of what Shard's slice of an evaluation measures.
struct TPlanFigures {
  TShard Shard;
  std::vector<int64_t> Sizes;
  // Of the slice in each step (both 0: it builds no database then).
  std::vector<int64_t> StepPositions;
  std::vector<int64_t> StepContinuedSymbols;
  int32_t Databases = 0;  // the steps with work in the slice
  std::vector<TTestSetInfo> TestSets;
  bool Sampled = false;
  // Per test set, what the whole evaluation measures of it in each step.
  std::vector<int64_t> SetPositions;
  std::vector<int64_t> SetContinuations;
  // What the slice measures over all its steps.
  int64_t Positions = 0;
  int64_t Continuations = 0;
  int64_t ContinuedSymbols = 0;
  int64_t Forecasts() const { return Positions + ContinuedSymbols; }
};

TPlanFigures PlanFigures(const TEvaluationPlan& plan, const TShard& shard);
