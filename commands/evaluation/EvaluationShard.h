#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "commands/evaluation/Evaluation.h"

// The shards of an evaluation: what one slice of its work measured, as a JSON text that another
// process or machine writes, and the merge of all the slices into the measures of the whole run.
//
// A shard's text is one JSON object on one line (UTF-8, ASCII in fact), the format's first
// version:
//   {"format": "sentoria-evaluation-shard", "version": 1, "shard": K (from 1), "shards": N,
//    "inputs": the EvaluationIdentity, "training", "test" (the numbers of phrases), "split",
//    "top", "steps", "models", "summation", "lengths": [the test phrases' lengths in symbols],
//    "complete": false when the run was broken off,
//    "measures": [per step begun {"step", "training", "complete",
//        "positions": [[phrase, position, [rank or null, tied, empty] per model], ...],
//        "continuations": [[phrase, [recalled, agreeing] per model], ...]}]}
// with phrases and positions from 0 and the flags 0 or 1.

inline constexpr const char* kShardFormat = "sentoria-evaluation-shard";
inline constexpr int kShardVersion = 1;

// What the figures of an evaluation depend on, as a SHA-256 in hex: its training phrases (texts and
// the grades they are trained with, in order), its test phrases (texts, in order) and its settings
// (split, top, steps, baselines, the program's summation order); not the threads, which change no
// bit.
std::string EvaluationIdentity(const TEvaluationSettings& settings);

// The text of Shard's measures (MeasureEvaluation) of the evaluation of Settings.
std::string ShardJson(const TEvaluationSettings& settings, const TShard& shard,
                      const TEvaluationMeasures& measures);

// A shard's text with the name that messages give it (its file's).
struct TShardText {
  std::string Name;
  std::string Json;
};

// Shards that cannot be merged; what() says why (UTF-8), naming the shard's file.
class TShardError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The measures of the whole evaluation that Shards are the slices of, as MeasureEvaluation gives
// them for one whole shard (the positions in another order, which the figures do not see). Throws
// TShardError unless they are whole shards of the format's version, one each of shards 1 to N of
// the same inputs and settings, each holding exactly the work that its slice is dealt.
TEvaluationMeasures MergeShards(const std::vector<TShardText>& shards);
