#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/PhraseCommands.h"
#include "commands/RulePattern.h"
#include "commands/evaluation/EvaluationPlan.h"
#include "commands/evaluation/EvaluationScore.h"
#include "commands/evaluation/StepDatabases.h"
#include "core/BrainCore_u.h"

// The evaluation of the program's forecast on sets of test phrases, beside standard baselines
// trained on the same phrases and scored on the same positions. Text is Windows-1251 bytes.
//
// Next symbol: every position of every test phrase from its split on (or a sample of each set's
// positions, EvaluationPlan.h) is forecast from the prefix before it (as a question; what a
// forecast leaves in the database changes no later forecast's bits, so the positions may be
// measured in any order and on several databases), and the true symbol's rank is taken: the
// program's equal weights share the best rank of their group, the baselines' order is strict. A
// symbol the forecast does not hold has no rank: a miss for top-1 and top-K that adds 0 to the
// reciprocal ranks.
// Continuation: a test phrase's prefix up to its split is continued as long as the rest of the
// phrase, with both stops off (the baselines append their best symbol each time); an exact recall
// gives the whole phrase, and every appended symbol equal to the phrase's symbol at its place
// agrees.
// Learning curve: each step trains on the first training phrases, as many as Sizes says (or a
// Steps-th part more each step); its database is built afresh from them, so that a step's figures
// are those of an evaluation on just those phrases, and is measured on every test set in turn:
// every next-symbol position first, test phrase by test phrase, then every continuation.
// Shards: the work may be cut into N slices, each measured on its own (by another process or
// machine) and merged afterwards (EvaluationShard.h) into what one run gives.

// The largest seed of a sample: the largest whole number that every JSON reader keeps exactly.
inline constexpr uint64_t kMaxEvaluationSeed = (uint64_t{1} << 53) - 1;

// A set of test phrases with the name the results give it (Windows-1251).
struct TTestSet {
  std::string Name;
  std::vector<std::string> Phrases;  // as typed: a grade mark is cut off and ignored
};

struct TEvaluationSettings {
  std::vector<std::string> Training;  // phrases as typed: a last "+" or "-" is the grade
  std::vector<TTestSet> TestSets;     // at least one, their names all different
  TRulePattern Rules;  // the grades of the training phrases, numbered from 1 in their order
  TSplit Split;
  int32_t Top = 5;    // K of top-K, at least 1
  int32_t Steps = 1;  // equal parts of the learning curve, at least 1 and at most the training
                      // phrases; 1 with Sizes
  std::vector<int64_t> Sizes;     // the learning curve's numbers of training phrases, rising
  std::optional<int64_t> Sample;  // the positions sampled of each test set, at least 1
  uint64_t Seed = 0;              // of the sample, at most kMaxEvaluationSeed
  TContinuationChoice Continuations = TContinuationChoice::Sample;
  std::vector<std::string> Baselines;  // names for MakeBaseline, each at most once
  // How the program's forecasts work their weights out, on how many threads at the most (none:
  // the default count, the CPUs it may run on, of which a large forecast's spreading takes those
  // that other work leaves free).
  TForecastOptions Forecast;
};

// Throws std::invalid_argument, saying why (UTF-8), unless every name is a baseline's
// (MakeBaseline) and no model is named twice, under any spelling ("ppm:3", "ppm:03").
void CheckBaselineNames(const std::vector<std::string>& names);
// Throws std::invalid_argument, saying why (UTF-8), when Settings cannot be evaluated.
void CheckEvaluationSettings(const TEvaluationSettings& settings);

// The training phrases with the grades the evaluation trains them with (Rules applied).
std::vector<TGradedPhrase> TrainingPhrases(const TEvaluationSettings& settings);

// The number of training phrases of each step: Sizes, or the Steps equal parts.
std::vector<int64_t> CurveSizes(const TEvaluationSettings& settings);

// The plan of the evaluation (EvaluationPlan.h).
TEvaluationPlan EvaluationPlanOf(const TEvaluationSettings& settings);

// What the evaluation is doing, told after each position and continuation measured (and while it
// estimates, after each forecast it times).
struct TEvaluationProgress {
  int32_t Step = 0;
  int32_t Steps = 0;
  int32_t TestSet = 0;  // from 0
  int32_t TestSets = 0;
  int64_t Done = 0;  // positions, then continuations, of the step's test set
  int64_t Total = 0;
  bool Continuations = false;
  bool Estimating = false;            // Done of Total timed forecasts of the step
  std::optional<double> SecondsLeft;  // of the whole run (TTimeLeft)
};

struct TEvaluationHooks {
  // Breaks the evaluation off at the program's check points and between positions; none never.
  const TBreakRequest* Break = nullptr;
  std::function<void(const TEvaluationProgress&)> Progress;
  // Given a JSON line (UTF-8) for each position and continuation measured (EvaluationOutput.h).
  std::function<void(const std::string& line)> Details;
  // Told of each step's measures on a test set as they end, whole or broken off (then the last),
  // with the measures so far, whose last entry they are; so that its results can be printed at
  // once.
  std::function<void(const TEvaluationMeasures& measures)> StepEnded;
  // Where the steps' databases are kept for later evaluations; none: each is built for its step
  // and goes with it.
  TStepDatabases* StepDatabases = nullptr;
};

// Measures Shard's slice of the evaluation: in each step, only the work dealt to it (SliceWork of
// the plan), on a database built for the step only when it has some. A break ends it after the
// last whole position or continuation, with what was measured so far (Interrupted). Errors of the
// core (memory budget, overflow) go on to the caller. Throws std::invalid_argument for settings
// that CheckEvaluationSettings refuses, and for a shard that is not the K-th of N with
// 1 <= K <= N.
TEvaluationMeasures MeasureEvaluation(const TEvaluationSettings& settings, const TShard& shard,
                                      const TEvaluationHooks& hooks = {});

// Runs the whole evaluation: the figures (ScoreEvaluation) of its one whole shard. A break ends it
// after the last whole position or continuation, with what was measured so far (Interrupted).
// Errors of the core (memory budget, overflow) go on to the caller. Throws std::invalid_argument
// for settings that CheckEvaluationSettings refuses.
TEvaluationReport Evaluate(const TEvaluationSettings& settings, const TEvaluationHooks& hooks = {});

// What a step of a slice will cost, from its database's build and a few forecasts timed on it.
struct TStepEstimate {
  int32_t Step = 0;  // from 1
  int64_t TrainingPhrases = 0;
  int64_t Positions = 0;  // of the slice in the step
  int64_t ContinuedSymbols = 0;
  double BuildSeconds = 0.0;
  int32_t TimedPositions = 0;
  double SecondsPerPosition = 0.0;
  int32_t TimedSymbols = 0;  // of a continuation
  double SecondsPerSymbol = 0.0;
  double Seconds() const {
    return BuildSeconds + static_cast<double>(Positions) * SecondsPerPosition +
           static_cast<double>(ContinuedSymbols) * SecondsPerSymbol;
  }
};

struct TEvaluationEstimate {
  TPlanFigures Plan;
  std::vector<TStepEstimate> Steps;  // those with work in the slice
  double Seconds = 0.0;              // of them all
  double TookSeconds = 0.0;          // what the estimate itself took
  unsigned Threads = 0;
};

// The plan of Shard's slice, and what it will cost. One database grows phrase by phrase to each
// step's training phrases (the time it took so far is the step's build), the baselines with it,
// and on it, as the run measures them (the baselines included), up to kEstimateForecasts
// positions of the step's piece of work of the middle cost (its first planned ones), and the first
// kEstimateForecasts symbols of the continuation of the piece of the middle cost among those
// continued; the step's positions and continued symbols are taken to go at their paces. A break
// ends it (TInterrupted). Throws as MeasureEvaluation.
inline constexpr int32_t kEstimateForecasts = 3;
TEvaluationEstimate EstimateEvaluation(const TEvaluationSettings& settings, const TShard& shard,
                                       const TEvaluationHooks& hooks = {});
