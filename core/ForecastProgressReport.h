#pragma once

// How far a forecast is (TTask::TForecast::TProgressReport), for the forecast's files: the
// forecast (Forecast.cpp) makes one per forecast and tells it of the evaluation, its spreading
// phase (ForecastSpreading.cpp) of the spreading.

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/BrainCore_u.h"
#include "core/Forecast.h"
#include "core/spread/ActivitySpreading.h"

// How far a forecast's rules are, told about every ForecastProgressInterval on the calling thread
// as steps of ForecastSteps, shared by the work each part has: their spreading (its work done of
// what it is reckoned to take, TSpreadProgress), then their evaluation (the presence of every rule
// entry, then each rule's expectations), whose work is counted in the same units before anything
// runs. The steps told never fall; once anything was told, the end is told too.
class TTask::TForecast::TProgressReport {
 public:
  explicit TProgressReport(const TForecastProgress& progress)
      : FProgress(progress), FLast(std::chrono::steady_clock::now()) {}

  bool Wanted() const { return static_cast<bool>(FProgress); }
  // The evaluation's work, told before the spreading.
  void SetEvaluationWork(double work) { FEvaluationWork = std::max(work, 1.0); }
  // Told also while nothing is reckoned yet, so that the caller hears of the work regularly.
  void Spreading(const TSpreadProgress& at) {
    if (at.Expected > 0.0) FSpreadingWork = at.Expected;
    Report(FSpreadingWork > 0.0 ? at.Done / (FSpreadingWork + FEvaluationWork) : 0.0);
  }
  // Fraction (0 to 1) of the evaluation done.
  void Evaluating(double fraction) {
    Report((FSpreadingWork + fraction * FEvaluationWork) / (FSpreadingWork + FEvaluationWork));
  }
  void Finished() {
    if (FTold) FProgress(ForecastSteps, ForecastSteps);
  }

 private:
  void Report(double share) {
    if (!FProgress) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - FLast < ForecastProgressInterval) return;
    FLast = now;
    FSteps = std::max(FSteps, static_cast<int32_t>(share * ForecastSteps));
    FTold = true;
    FProgress(FSteps, ForecastSteps);
  }

  const TForecastProgress& FProgress;
  std::chrono::steady_clock::time_point FLast;
  double FEvaluationWork = 1.0;
  double FSpreadingWork = 0.0;
  int32_t FSteps = 0;
  bool FTold = false;
};
