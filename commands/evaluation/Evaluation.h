#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/evaluation/EvaluationScore.h"
#include "commands/PhraseCommands.h"
#include "commands/RulePattern.h"
#include "commands/evaluation/StepDatabases.h"
#include "core/BrainCore_u.h"

// The evaluation of the program's forecast on test phrases, beside standard baselines trained on
// the same phrases and scored on the same positions. Text is Windows-1251 bytes.
//
// Next symbol: every position of every test phrase from its split on is forecast from the prefix
// before it (as a question; what a forecast leaves in the database changes no later forecast's
// bits, so the positions may be measured in any order and on several databases), and the true
// symbol's rank is taken: the program's equal weights share the best rank of their group,
// the baselines' order is strict. A symbol the forecast does not hold has no rank: a miss for
// top-1 and top-K that adds 0 to the reciprocal ranks.
// Continuation: each test phrase's prefix up to its split is continued as long as the rest of the
// phrase, with both stops off (the baselines append their best symbol each time); an exact recall
// gives the whole phrase, and every appended symbol equal to the phrase's symbol at its place
// agrees.
// Learning curve: the training phrases are taken in Steps equal parts, in order; after each part
// a database is built afresh from all the parts so far, so that a step's figures are those of an
// evaluation on just those phrases. Within a step every next-symbol position is measured first,
// test phrase by test phrase, then every continuation.
// Shards: the work may be cut into N slices, each measured on its own (by another process or
// machine) and merged afterwards (EvaluationShard.h) into what one run gives.

struct TEvaluationSettings {
  std::vector<std::string> Training;  // phrases as typed: a last "+" or "-" is the grade
  std::vector<std::string> Test;      // phrases as typed: a grade mark is cut off and ignored
  TRulePattern Rules;  // the grades of the training phrases, numbered from 1 in their order
  TSplit Split;
  int32_t Top = 5;    // K of top-K, at least 1
  int32_t Steps = 1;  // of the learning curve, at least 1 and at most the training phrases
  std::vector<std::string> Baselines;  // names for MakeBaseline, each at most once
  unsigned Threads = 0;       // the most threads of the program's work; 0: the CPUs it may run on
  TForecastOptions Forecast;  // how the program's forecasts work their weights out
};

// Throws std::invalid_argument, saying why (UTF-8), unless every name is a baseline's
// (MakeBaseline) and no model is named twice, under any spelling ("ppm:3", "ppm:03").
void CheckBaselineNames(const std::vector<std::string>& names);
// Throws std::invalid_argument, saying why (UTF-8), when Settings cannot be evaluated.
void CheckEvaluationSettings(const TEvaluationSettings& settings);

// The training phrases with the grades the evaluation trains them with (Rules applied).
std::vector<TGradedPhrase> TrainingPhrases(const TEvaluationSettings& settings);

// What the evaluation is doing, told after each position and continuation.
struct TEvaluationProgress {
  int32_t Step = 0;
  int32_t Steps = 0;
  int64_t Done = 0;  // positions, then continuations, of the step
  int64_t Total = 0;
  bool Continuations = false;
};

struct TEvaluationHooks {
  // Breaks the evaluation off at the program's check points and between positions; none never.
  const TBreakRequest* Break = nullptr;
  std::function<void(const TEvaluationProgress&)> Progress;
  // Given a JSON line (UTF-8) for each position and continuation measured (EvaluationOutput.h).
  std::function<void(const std::string& line)> Details;
  // Told of each step as it ends, measured whole or broken off (then the last), with the measures
  // so far, whose last step it is; so that its results can be printed at once.
  std::function<void(const TEvaluationMeasures& measures)> StepEnded;
  // Where the steps' databases are kept for later evaluations; none: each is built for its step
  // and goes with it.
  TStepDatabases* StepDatabases = nullptr;
};

// The K-th (Index, from 1) of Count slices of an evaluation's work.
struct TShard {
  int32_t Index = 1;
  int32_t Count = 1;
  bool operator==(const TShard&) const = default;
};

// The work of a test phrase: its positions and the symbols of its continuation, for a phrase of
// Length symbols split at Split.
int64_t TestPhraseCost(size_t length, const TSplit& split);

// Which slice (from 0) measures each test phrase in each step: Result[step - 1][phrase], -1 for a
// phrase without work (Costs[phrase] of 0). Within each step the phrases go, the costliest first
// (of equal costs the earlier), each to the slice with the least work so far, counted over the
// steps before too (of equal work the first slice), so that the slices cost about the same and a
// slice with nothing in one step gets work in the next. Slices is at least 1.
std::vector<std::vector<int32_t>> DealTestPhrases(const std::vector<int64_t>& costs, int32_t steps,
                                                  int32_t slices);

// Measures Shard's slice of the evaluation: in each step, only the test phrases dealt to it
// (DealTestPhrases with the phrases' TestPhraseCost), on a database built for the step only when
// it has some. A break ends it after the last whole position or continuation, with what was
// measured so far (Interrupted). Errors of the core (memory budget, overflow) go on to the
// caller. Throws std::invalid_argument for settings that CheckEvaluationSettings refuses, and for
// a shard that is not the K-th of N with 1 <= K <= N.
TEvaluationMeasures MeasureEvaluation(const TEvaluationSettings& settings, const TShard& shard,
                                      const TEvaluationHooks& hooks = {});

// Runs the whole evaluation: the figures (ScoreEvaluation) of its one whole shard. A break ends it
// after the last whole position or continuation, with what was measured so far (Interrupted).
// Errors of the core (memory budget, overflow) go on to the caller. Throws std::invalid_argument
// for settings that CheckEvaluationSettings refuses.
TEvaluationReport Evaluate(const TEvaluationSettings& settings, const TEvaluationHooks& hooks = {});
