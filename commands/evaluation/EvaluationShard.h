#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "commands/evaluation/Evaluation.h"

// The shards of an evaluation: what one slice of its work measured, as a JSON text that another
// process or machine writes, and the merge of all the slices into the measures of the whole run.
//
// A shard's text is one JSON object on one line (UTF-8), the format's second version:
//   {"format": "sentoria-evaluation-shard", "version": 2, "shard": K (from 1), "shards": N,
//    "inputs": the EvaluationIdentity, "training" (the number of training phrases), "split",
//    "top", "sizes": [the training phrases of each step], "models", "summation",
//    "test_sets": [{"name", "lengths": [its phrases' lengths in symbols]}],
//    "sample": the positions sampled of each set or null, "seed",
//    "continuations": "sample", "all" or "none",
//    "complete": false when the run was broken off,
//    "measures": [per step begun and test set {"step", "test_set" (its place from 0), "training",
//        "complete", "build_seconds", "seconds", "peak_memory",
//        "positions": [[phrase, position, [rank or null, tied, empty] per model], ...],
//        "continuations": [[phrase, [recalled, agreeing] per model], ...]}]}
// with phrases and positions from 0 and the flags 0 or 1.

inline constexpr const char* kShardFormat = "sentoria-evaluation-shard";
inline constexpr int kShardVersion = 2;

// What the figures of an evaluation depend on, as a SHA-256 in hex: its training phrases (texts and
// the grades they are trained with, in order), its test sets' phrases (texts, in order) and its
// settings (split, top, the steps' sizes, the sample, its seed and the continuations, baselines,
// the program's summation order); not the threads, which change no bit, nor the sets' names.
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
// them for one whole shard (the positions in another order, which the figures do not see), but
// for the costs: a step's seconds (its build's and each test set's) are the sum of the shards'
// (the work's whole time, on however many machines), its peak memory the largest of theirs.
// Throws TShardError unless they are whole shards of the format's version, one each of shards 1
// to N of the same inputs and settings, each holding exactly the work that its slice is dealt.
TEvaluationMeasures MergeShards(const std::vector<TShardText>& shards);
