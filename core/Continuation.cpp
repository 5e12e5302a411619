/*
 * Grows an answer symbol by symbol: each round forecasts the whole text so far, appends the best
 * symbol and then checks the stop rules. The stop is both the loop's condition and its outcome, so
 * a round that sets none leads to another. The rounds share one reuse, the caller's or the
 * object's own.
 */
#include "core/Continuation.h"

#include <stdexcept>
#include <utility>

TContinuation::TContinuation(TTask& task, std::string text, const TContinuationLimits& limits,
                             const TForecastOptions& options, TForecastReuse* reuse)
    : FTask(task),
      FLimits(limits),
      FOptions(options),
      FText(std::move(text)),
      FReuse(reuse ? *reuse : FOwnReuse) {
  // With 0 a symbol would still be appended, as the length is only tested after appending.
  if (limits.MaxLength < 1)
    throw std::invalid_argument("The maximum answer length must be at least 1.");
}

void TContinuation::Run(const TProgress& progress) {
  const auto report = [&] { progress(static_cast<int32_t>(FSteps.size()), FLimits.MaxLength); };
  TTask::TForecastProgress forecastProgress;
  if (progress) forecastProgress = [&](int32_t, int32_t) { report(); };
  while (!FStop) {
    Step(forecastProgress);
    if (progress) report();
  }
}

// With MaxLength 20 and 3 steps done the look ahead is 16: the symbols that may still follow this
// round's own.
void TContinuation::Step(const TTask::TForecastProgress& forecastProgress) {
  FTask.ThrowIfInterrupted();
  // The texts asked after this one grow by a symbol each, up to the length limit.
  FReuse.SetLookAhead(FLimits.MaxLength - static_cast<int32_t>(FSteps.size()) - 1);
  const std::unique_ptr<TExpectation> forecast =
      FTask.CalcExpectations(FText, FOptions, forecastProgress, nullptr, &FReuse);
  forecast->SortByWeight();
  if (forecast->ItemCount() == 0) {
    FStop = TContinuationStop::Empty;
    return;
  }
  // Of items with equal weights the first in the sorted order wins, as the forecast table shows.
  const TExpectationItem& best = *forecast->GetItem(0);
  const char symbol = best.FLetter->Code();
  if (symbol == StartSymbol) {
    FStop = TContinuationStop::Start;
    return;
  }
  // Room is made first, so that a failed allocation cannot leave FText with a symbol that has no
  // step.
  FSteps.reserve(FSteps.size() + 1);
  FText.push_back(symbol);
  FSteps.push_back({symbol, best.FWeight});
  FStop = StopAfterAppending();
}

std::optional<TContinuationStop> TContinuation::StopAfterAppending() const {
  const size_t count = FSteps.size();
  const char last = FSteps.back().Symbol;
  // Tested first, so a point appended as the last allowed symbol gives Length, not Point.
  if (count >= static_cast<size_t>(FLimits.MaxLength)) return TContinuationStop::Length;
  if (FLimits.StopOnPoint && last == '.') return TContinuationStop::Point;
  if (FLimits.StopOnRepeat && count >= 3 && FSteps[count - 2].Symbol == last &&
      FSteps[count - 3].Symbol == last)
    return TContinuationStop::Repeat;
  return std::nullopt;
}
