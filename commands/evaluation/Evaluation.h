#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/RulePattern.h"
#include "core/BrainCore_u.h"

// The evaluation of the program's forecast on test phrases, beside standard baselines trained on
// the same phrases and scored on the same positions. Text is Windows-1251 bytes.
//
// Next symbol: every position of every test phrase from its split on is forecast from the prefix
// before it (as a question, with the forecast's side effects on the database as they are), and the
// true symbol's rank is taken: the program's equal weights share the best rank of their group,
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

// Where the prefixes of a test phrase of L symbols begin: at half of it (L / 2 rounded down), or
// at the first Symbols symbols (all of it when it is shorter).
struct TSplit {
  bool Half = true;
  int32_t Symbols = 0;
  // The number of symbols of a phrase of Length symbols that every prefix holds.
  size_t PointIn(size_t length) const;
};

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
  int32_t Step = 0;  // from 1
  int64_t TrainingPhrases = 0;
  int64_t Positions = 0;         // measured
  int64_t PlannedPositions = 0;  // of the step
  int64_t Continuations = 0;     // measured
  int64_t PlannedContinuations = 0;
  int64_t ContinuedSymbols = 0;     // the lengths of the measured continuations' rests
  bool Complete = false;            // everything of the step was measured
  std::vector<TModelScore> Models;  // the program, then the baselines in the settings' order
};

struct TEvaluationReport {
  int32_t Steps = 0;
  int64_t TestPhrases = 0;
  TSplit Split;
  int32_t Top = 0;
  std::vector<TStepScore> StepScores;  // the steps begun, the last one incomplete when broken off
  bool Interrupted = false;
};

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
  // Told of each step as it ends, measured whole or broken off (then the last), with the report so
  // far, whose last step it is; so that its results can be printed at once.
  std::function<void(const TEvaluationReport& report)> StepEnded;
};

// Runs the evaluation. A break ends it after the last whole position or continuation, with what
// was measured so far (Interrupted). Errors of the core (memory budget, overflow) go on to the
// caller. Throws std::invalid_argument for settings that CheckEvaluationSettings refuses.
TEvaluationReport Evaluate(const TEvaluationSettings& settings, const TEvaluationHooks& hooks = {});
