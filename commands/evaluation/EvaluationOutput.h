#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/evaluation/Evaluation.h"
#include "commands/evaluation/Ranking.h"

// An evaluation's results as the console shows them and as programs read them.

// The summary table, in Russian, as lines of the log (Windows-1251): a heading, then per step and
// test set its line and a row per model, and a note on how ranks are formed. The sets are named
// only when there are several; a sample tells how many positions it was drawn from.
std::vector<std::string> EvaluationTableLines(const TEvaluationReport& report);

// One JSON object (UTF-8) per step and test set: {"step", "steps", "training", "test_set" (its
// name), "test" (its phrases), "split" ("half" or the number of symbols), "top", "positions",
// "continuations", "continued_symbols", "complete", "sampled", "of_positions", "of_continuations"
// (all the set's positions and continuations, of which the measured ones are a sample),
// "build_seconds" (the wall time of the step's database, which all its test sets share),
// "seconds" (of the measures on this set), "peak_memory" (the process's peak in bytes, when
// they ended), "models": [{"model", "top1", "topk", "mrr", "empty", "tied", "recalled", "recall",
// "agreement"}]}; the shares are fractions of the positions measured (of the continuations, of the
// continued symbols), null when there were none.
std::vector<std::string> EvaluationJsonLines(const TEvaluationReport& report);

// A header row and then one row per step, test set and model, comma-separated (UTF-8), with the
// members of the JSON objects as columns (step, steps, training, test_set, test, split, top,
// positions, continuations, continued_symbols, complete, sampled, of_positions, of_continuations,
// build_seconds, seconds, peak_memory, model, top1, topk, mrr, empty, tied, recalled, recall,
// agreement).
std::vector<std::string> EvaluationCsvRows(const TEvaluationReport& report);

// The same, printed as the evaluation goes: each step's part on a test set (its lines of the
// table, its JSON object, its CSV rows) as it ends (TEvaluationHooks::StepEnded), the table's
// heading or the CSV header before the first, and the table's notes at the end.
class TEvaluationPrinter {
 public:
  enum class TForm { Table, Json, Csv };

  // Each line goes to Print: Windows-1251 for the table (log lines), UTF-8 for the others.
  TEvaluationPrinter(TForm form, std::function<void(const std::string& line)> print);

  // Prints the part of the report's last step.
  void StepEnded(const TEvaluationReport& report);
  // Prints what is left once the evaluation has ended.
  void Ended(const TEvaluationReport& report);

 private:
  void Begin(const TEvaluationReport& report);

  TForm FForm;
  std::function<void(const std::string& line)> FPrint;
  bool FBegun = false;
};

// What a slice of an evaluation plans, as lines (UTF-8): its steps and databases, its test sets
// with their positions and continuations (sampled or all), and its forecasts in all.
std::vector<std::string> EvaluationPlanLines(const TPlanFigures& plan);

// The plan's lines, then a line per step with what it will cost, and the estimate in all (UTF-8).
std::vector<std::string> EvaluationEstimateLines(const TEvaluationEstimate& estimate);

// The estimate as one JSON object (UTF-8): {"shard", "shards", "steps": [{"step", "training",
// "positions", "continued_symbols", "build_seconds", "timed_positions", "seconds_per_position",
// "timed_symbols", "seconds_per_symbol", "seconds"}] (the steps with work in the slice),
// "databases", "test_sets": [{"test_set", "test", "positions", "of_positions", "continuations",
// "of_continuations"}] (what each step measures of each set), "sampled", "positions",
// "continuations", "continued_symbols", "forecasts" (of all the steps), "seconds" (the estimate),
// "took_seconds" (what the estimate took), "threads"}.
std::string EvaluationEstimateJson(const TEvaluationEstimate& estimate);

// A time as people read it: "850 ms", "12.5 s", "4 min 05 s", "2 h 10 min".
std::string DurationText(double seconds);

// One model's forecast at a position: the rank of the true symbol and the forecast's first items.
struct TModelPositionDetail {
  std::string Model;
  TRank Rank;
  std::vector<TScoredSymbol> Top;
};

// {"kind": "position", "step", "test_set" (its name, Set), "phrase" (from 0, in the test file's
// order), "position" (the true
// symbol's place in the phrase, from 0, which is the prefix's length), "prefix", "code", "symbol",
// "models": [{"model", "rank" (null when not in the forecast), "tied" (TRank::Tied: 1 for a
// baseline, whose order is strict), "top": [{"code", "symbol", "weight"}, ...]}]}
std::string PositionDetailJson(int32_t step, const std::string& set, int64_t phrase,
                               const std::string& text, size_t position,
                               const std::vector<TModelPositionDetail>& models);

// One model's continuation of a test phrase's prefix.
struct TModelContinuationDetail {
  std::string Model;
  std::string Answer;  // the prefix with what was appended
  int64_t Agreeing = 0;
};

// {"kind": "continuation", "step", "test_set", "phrase", "position" (where the continuation
// began), "expected"
// (the whole phrase), "models": [{"model", "answer", "recalled", "agreeing"}]}
std::string ContinuationDetailJson(int32_t step, const std::string& set, int64_t phrase,
                                   const std::string& text, size_t position,
                                   const std::vector<TModelContinuationDetail>& models);
