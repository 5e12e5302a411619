#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What an evaluation measured, position by position and continuation by continuation, and the
// figures made of it. The figures are worked out here alone, for a whole run and for the merge of
// its shards alike, so that both give the same bits.

// Where the prefixes of a test phrase of L symbols begin: at half of it (L / 2 rounded down), or
// at the first Symbols symbols (all of it when it is shorter).
struct TSplit {
  bool Half = true;
  int32_t Symbols = 0;
  // The number of symbols of a phrase of Length symbols that every prefix holds.
  size_t PointIn(size_t length) const;
  bool operator==(const TSplit&) const = default;
};

// Split as JSON: "half" (a string) or its number of symbols.
std::string SplitJson(const TSplit& split);

// One model at a position: the true symbol's rank from 1 (0: not in the forecast), whether another
// symbol shares that rank, whether the forecast was empty.
struct TPositionMark {
  int32_t Rank = 0;
  bool Tied = false;
  bool Empty = false;
  bool operator==(const TPositionMark&) const = default;
};

// A position of a test phrase (Phrase from 0, in the test file's order; Position, the true
// symbol's place from 0) with every model's mark, the program's first.
struct TMeasuredPosition {
  int64_t Phrase = 0;
  int64_t Position = 0;
  std::vector<TPositionMark> Models;
};

// One model's continuation of a test phrase's prefix: whether it gave the whole phrase, and how
// many of the appended symbols agree with the phrase's.
struct TContinuationMark {
  bool Recalled = false;
  int64_t Agreeing = 0;
  bool operator==(const TContinuationMark&) const = default;
};

// The continuation of a test phrase, of Symbols symbols (the rest after its split), with every
// model's mark.
struct TMeasuredContinuation {
  int64_t Phrase = 0;
  int64_t Symbols = 0;
  std::vector<TContinuationMark> Models;
};

// A set of test phrases as the figures name it.
struct TTestSetInfo {
  std::string Name;  // Windows-1251
  int64_t Phrases = 0;
  int64_t AllPositions = 0;      // of its phrases from their split on, which a sample is drawn from
  int64_t AllContinuations = 0;  // its phrases longer than their split
  bool operator==(const TTestSetInfo&) const = default;
};

// What a step's work on a test set took: the wall time of the step's database (and the baselines'
// training), which every test set of the step shares, the wall time of the measures on this set,
// and the peak of the process's resident memory when they ended, in bytes (0: unknown).
struct TStepCost {
  double BuildSeconds = 0.0;
  double Seconds = 0.0;
  uint64_t PeakMemory = 0;
};

// A learning-curve step's measures on one test set, in any order.
struct TStepMeasures {
  int32_t Step = 0;     // from 1
  int32_t TestSet = 0;  // from 0, in the settings' order
  int64_t TrainingPhrases = 0;
  int64_t PlannedPositions = 0;  // of what was to be measured
  int64_t PlannedContinuations = 0;
  std::vector<TMeasuredPosition> Positions;  // Phrase counts in its test set
  std::vector<TMeasuredContinuation> Continuations;
  bool Complete = false;  // everything planned was measured
  TStepCost Cost;
};

struct TEvaluationMeasures {
  int32_t Steps = 0;
  std::vector<TTestSetInfo> TestSets;
  bool Sampled = false;  // the positions are a sample of each set's (--sample)
  TSplit Split;
  int32_t Top = 0;
  std::vector<std::string> Models;          // the program ("sentoria"), then the baselines
  std::vector<TStepMeasures> StepMeasures;  // per step begun, its test sets in order
  bool Interrupted = false;
};

// One model's counts in a step; "sentoria" is the program itself.
struct TModelScore {
  std::string Model;
  int64_t Top1 = 0;              // positions whose true symbol has rank 1
  int64_t TopK = 0;              // ... a rank from 1 to K
  double ReciprocalRanks = 0.0;  // the sum of 1 / rank, in the order of the positions
  int64_t Empty = 0;             // positions with an empty forecast
  int64_t Tied = 0;              // positions whose true symbol shares its rank with another
  int64_t Recalled = 0;          // continuations that gave the whole phrase
  int64_t AgreeingSymbols = 0;   // appended symbols equal to the phrase's
};

struct TStepScore {
  int32_t Step = 0;     // from 1
  int32_t TestSet = 0;  // from 0: the report's TestSets
  int64_t TrainingPhrases = 0;
  int64_t Positions = 0;         // measured
  int64_t PlannedPositions = 0;  // of the step
  int64_t Continuations = 0;     // measured
  int64_t PlannedContinuations = 0;
  int64_t ContinuedSymbols = 0;  // the lengths of the measured continuations' rests
  bool Complete = false;         // everything of the step was measured
  TStepCost Cost;
  std::vector<TModelScore> Models;  // the program, then the baselines in the settings' order
};

struct TEvaluationReport {
  int32_t Steps = 0;
  std::vector<TTestSetInfo> TestSets;
  bool Sampled = false;
  TSplit Split;
  int32_t Top = 0;
  // Per step begun, its test sets in order; the last one incomplete when broken off.
  std::vector<TStepScore> StepScores;
  bool Interrupted = false;
};

// The figures of a step: the positions are counted in the order of the positions (phrase by
// phrase, each from its first position on), whatever order they stand in, so that the reciprocal
// ranks add up in that order; Top is K of top-K.
TStepScore ScoreStep(const TStepMeasures& step, const std::vector<std::string>& models,
                     int32_t top);

// The figures of every step measured.
TEvaluationReport ScoreEvaluation(const TEvaluationMeasures& measures);
