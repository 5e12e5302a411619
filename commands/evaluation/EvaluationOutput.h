#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/evaluation/Evaluation.h"
#include "commands/evaluation/Ranking.h"

// An evaluation's results as the console shows them and as programs read them.

// The summary table, in Russian, as lines of the log (Windows-1251): a heading, then per step its
// line and a row per model, and a note on how ranks are formed.
std::vector<std::string> EvaluationTableLines(const TEvaluationReport& report);

// One JSON object (UTF-8) per step: {"step", "steps", "training", "test", "split" ("half" or the
// number of symbols), "top", "positions", "continuations", "continued_symbols", "complete",
// "models": [{"model", "top1", "topk", "mrr", "empty", "tied", "recalled", "recall",
// "agreement"}]}; the shares are fractions of the positions measured (of the continuations, of the
// continued symbols), null when there were none.
std::vector<std::string> EvaluationJsonLines(const TEvaluationReport& report);

// A header row and then one row per step and model, comma-separated (UTF-8), with the members of
// the JSON objects as columns (step, steps, training, test, split, top, positions, continuations,
// continued_symbols, complete, model, top1, topk, mrr, empty, tied, recalled, recall, agreement).
std::vector<std::string> EvaluationCsvRows(const TEvaluationReport& report);

// The same, printed as the evaluation goes: each step's part (its lines of the table, its JSON
// object, its CSV rows) as the step ends (TEvaluationHooks::StepEnded), the table's heading or the
// CSV header before the first, and the table's notes at the end.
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

// One model's forecast at a position: the rank of the true symbol and the forecast's first items.
struct TModelPositionDetail {
  std::string Model;
  TRank Rank;
  std::vector<TScoredSymbol> Top;
};

// {"kind": "position", "step", "phrase" (from 0, in the test file's order), "position" (the true
// symbol's place in the phrase, from 0, which is the prefix's length), "prefix", "code", "symbol",
// "models": [{"model", "rank" (null when not in the forecast), "tied" (TRank::Tied: 1 for a
// baseline, whose order is strict), "top": [{"code", "symbol", "weight"}, ...]}]}
std::string PositionDetailJson(int32_t step, int64_t phrase, const std::string& text,
                               size_t position, const std::vector<TModelPositionDetail>& models);

// One model's continuation of a test phrase's prefix.
struct TModelContinuationDetail {
  std::string Model;
  std::string Answer;  // the prefix with what was appended
  int64_t Agreeing = 0;
};

// {"kind": "continuation", "step", "phrase", "position" (where the continuation began), "expected"
// (the whole phrase), "models": [{"model", "answer", "recalled", "agreeing"}]}
std::string ContinuationDetailJson(int32_t step, int64_t phrase, const std::string& text,
                                   size_t position,
                                   const std::vector<TModelContinuationDetail>& models);
