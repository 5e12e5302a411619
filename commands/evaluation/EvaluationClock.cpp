/*
 * Turns the seconds reported for finished work into a guess of the seconds still to come. Built,
 * Measured and Ended file figures under a step's place from 0, and SecondsLeft reads them back,
 * asking Exponent how the paces grow with the training phrases. Built has to be told of the
 * running step before SecondsLeft is asked, or the builds of the later steps count as taking no
 * time.
 */
#include "commands/evaluation/EvaluationClock.h"

#include <algorithm>
#include <cmath>

namespace {

// Seconds per unit, none without units.
std::optional<double> Pace(double seconds, int64_t units) {
  if (units <= 0) return std::nullopt;
  return seconds / static_cast<double>(units);
}

}  // namespace

TTimeLeft::TTimeLeft(const TPlanFigures& figures)
    : FSizes(figures.Sizes),
      FPositions(figures.StepPositions),
      FSymbols(figures.StepContinuedSymbols),
      FBuilt(figures.Sizes.size(), 0.0),
      FDone(figures.Sizes.size()) {}

void TTimeLeft::Built(size_t step, double seconds) {
  FBuilt.at(step) = seconds;
}

void TTimeLeft::Measured(size_t step, int64_t symbols, double seconds) {
  TDone& done = FDone.at(step);
  if (symbols == 0) {
    ++done.Positions;
    done.PositionSeconds += seconds;
  } else {
    done.Symbols += symbols;
    done.SymbolSeconds += seconds;
  }
}

void TTimeLeft::Ended(size_t step) {
  const TDone& done = FDone.at(step);
  // A step without work has no pace, and Exponent dereferences the paces of the steps listed here.
  if (done.Positions + done.Symbols > 0) FEnded.push_back(step);
}

double TTimeLeft::Exponent() const {
  if (FEnded.size() < 2) return kDefaultExponent;
  const auto paceOf = [this](size_t step) {
    const TDone& done = FDone[step];
    return *Pace(done.PositionSeconds + done.SymbolSeconds, done.Positions + done.Symbols);
  };
  const size_t before = FEnded[FEnded.size() - 2];
  const size_t last = FEnded.back();
  const double ratio = static_cast<double>(FSizes[last]) / static_cast<double>(FSizes[before]);
  if (ratio <= 1.0 || paceOf(before) <= 0.0 || paceOf(last) <= 0.0) return kDefaultExponent;
  // From 100 to 200 phrases, with paces of 0.01 s and 0.04 s, log 4 / log 2 gives the exponent 2.
  return std::clamp(std::log(paceOf(last) / paceOf(before)) / std::log(ratio), 0.0, 6.0);
}

std::optional<double> TTimeLeft::SecondsLeft(size_t step) const {
  const TDone& done = FDone.at(step);
  std::optional<double> position = Pace(done.PositionSeconds, done.Positions);
  std::optional<double> symbol = Pace(done.SymbolSeconds, done.Symbols);
  if (!symbol && position) {
    double ratio = 1.0;
    for (auto ended = FEnded.rbegin(); ended != FEnded.rend(); ++ended) {
      const TDone& before = FDone[*ended];
      const std::optional<double> p = Pace(before.PositionSeconds, before.Positions);
      const std::optional<double> s = Pace(before.SymbolSeconds, before.Symbols);
      if (p && s && *p > 0.0) {
        // An earlier 0.01 s per position and 0.03 s per symbol give 3, so a running pace of 0.02 s
        // per position makes 0.06 s per symbol.
        ratio = *s / *p;
        break;
      }
    }
    symbol = *position * ratio;
  }
  if (!position) position = symbol;
  // By now both paces are set or neither is, so this one check covers both.
  if (!position) return std::nullopt;
  double left =
      static_cast<double>(std::max<int64_t>(FPositions[step] - done.Positions, 0)) * *position +
      static_cast<double>(std::max<int64_t>(FSymbols[step] - done.Symbols, 0)) * *symbol;
  const double exponent = Exponent();
  const auto training = static_cast<double>(std::max<int64_t>(FSizes[step], 1));
  for (size_t later = step + 1; later < FSizes.size(); ++later) {
    if (FPositions[later] + FSymbols[later] == 0) continue;
    const double ratio = static_cast<double>(std::max<int64_t>(FSizes[later], 1)) / training;
    // With twice the phrases the build counts 4 times and, at exponent 3, the forecasts 8 times.
    left += FBuilt[step] * ratio * ratio + (static_cast<double>(FPositions[later]) * *position +
                                            static_cast<double>(FSymbols[later]) * *symbol) *
                                               std::pow(ratio, exponent);
  }
  return left;
}
