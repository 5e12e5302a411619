#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "commands/evaluation/EvaluationPlan.h"

// The time an evaluation's slice has left, worked out from the time its work took so far.
//
// The step that runs goes on at the paces it has had: seconds per position, and per symbol of a
// continuation (before its first continuation, the position's pace times the ratio of the two in
// the last step that had both, else the position's pace). Each later step with work goes at those
// paces times (its training phrases / those of the running step)^P, and builds its database in
// the running step's build time times that ratio squared (a phrase is aligned with every stored
// one). P comes from the paces (seconds per forecast) of the last two steps measured whole
// (from 0 to 6), else it is 3.
class TTimeLeft {
 public:
  explicit TTimeLeft(const TPlanFigures& figures);

  // Step (from 0) built its database in Seconds.
  void Built(size_t step, double seconds);
  // Step measured a position (Symbols 0) or a continuation of Symbols symbols in Seconds.
  void Measured(size_t step, int64_t symbols, double seconds);
  // The seconds left once Step has measured what Measured told; none before its first position or
  // continuation.
  std::optional<double> SecondsLeft(size_t step) const;
  // Step has ended.
  void Ended(size_t step);

  static constexpr double kDefaultExponent = 3.0;

 private:
  struct TDone {
    int64_t Positions = 0;
    double PositionSeconds = 0.0;
    int64_t Symbols = 0;
    double SymbolSeconds = 0.0;
  };

  // The exponent of the paces' growth with the training phrases.
  double Exponent() const;

  std::vector<int64_t> FSizes;
  std::vector<int64_t> FPositions;  // planned per step
  std::vector<int64_t> FSymbols;
  std::vector<double> FBuilt;  // per step, its build's seconds
  std::vector<TDone> FDone;    // per step
  std::vector<size_t> FEnded;  // the steps ended with work, in order
};
