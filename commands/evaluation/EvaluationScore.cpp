/*
 * Turns the raw marks of an evaluation into the counts of its report. ScoreEvaluation copies the
 * run-wide settings and has ScoreStep work on each step and test set; ScoreStep hands each model's
 * mark to CountPosition, position by position, then adds up the continuations. Nothing is divided
 * here: the sums stand beside the numbers of positions and continuations they were made from.
 */
#include "commands/evaluation/EvaluationScore.h"

#include <algorithm>
#include <numeric>
#include <tuple>

size_t TSplit::PointIn(size_t length) const {
  if (Half) return length / 2;
  // Clamping at 0 has to come before the cast, which would turn -1 into a huge size_t and so
  // select the whole phrase. With Symbols 5, a phrase of 3 gives 3 and one of 8 gives 5.
  return std::min(length, static_cast<size_t>(std::max(Symbols, 0)));
}

std::string SplitJson(const TSplit& split) {
  return split.Half ? std::string("\"half\"") : std::to_string(split.Symbols);
}

namespace {

// The places of Items in the order of their keys.
template <class TItem, class TKey>
std::vector<size_t> OrderOf(const std::vector<TItem>& items, TKey key) {
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return key(items[a]) < key(items[b]); });
  return order;
}

void CountPosition(TModelScore& score, const TPositionMark& mark, int32_t top) {
  if (mark.Empty) ++score.Empty;
  // A rank of 0 leaves before the division below, but after the empty forecast was counted.
  if (mark.Rank == 0) return;
  if (mark.Rank == 1) ++score.Top1;
  if (mark.Rank <= top) ++score.TopK;
  score.ReciprocalRanks += 1.0 / mark.Rank;
  if (mark.Tied) ++score.Tied;
}

}  // namespace

TStepScore ScoreStep(const TStepMeasures& step, const std::vector<std::string>& models,
                     int32_t top) {
  TStepScore score;
  score.Step = step.Step;
  score.TestSet = step.TestSet;
  score.Cost = step.Cost;
  score.TrainingPhrases = step.TrainingPhrases;
  score.Positions = static_cast<int64_t>(step.Positions.size());
  score.PlannedPositions = step.PlannedPositions;
  score.Continuations = static_cast<int64_t>(step.Continuations.size());
  score.PlannedContinuations = step.PlannedContinuations;
  score.Complete = step.Complete;
  for (const std::string& model : models) score.Models.push_back({model});
  // Floating-point sums depend on their order, so the positions are sorted through an index while
  // the step itself stays untouched.
  for (const size_t p : OrderOf(step.Positions, [](const TMeasuredPosition& position) {
         return std::tuple(position.Phrase, position.Position);
       })) {
    const TMeasuredPosition& position = step.Positions[p];
    // A position with fewer marks than there are models makes at() throw std::out_of_range.
    for (size_t m = 0; m < score.Models.size(); ++m)
      CountPosition(score.Models[m], position.Models.at(m), top);
  }
  for (const TMeasuredContinuation& continuation : step.Continuations) {
    score.ContinuedSymbols += continuation.Symbols;
    for (size_t m = 0; m < score.Models.size(); ++m) {
      const TContinuationMark& mark = continuation.Models.at(m);
      score.Models[m].AgreeingSymbols += mark.Agreeing;
      if (mark.Recalled) ++score.Models[m].Recalled;
    }
  }
  return score;
}

TEvaluationReport ScoreEvaluation(const TEvaluationMeasures& measures) {
  TEvaluationReport report;
  report.Steps = measures.Steps;
  report.TestSets = measures.TestSets;
  report.Sampled = measures.Sampled;
  report.Split = measures.Split;
  report.Top = measures.Top;
  report.Interrupted = measures.Interrupted;
  for (const TStepMeasures& step : measures.StepMeasures)
    report.StepScores.push_back(ScoreStep(step, measures.Models, measures.Top));
  return report;
}
