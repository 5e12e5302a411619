#pragma once

// Continuing a text into an answer: forecast the text, append the best symbol, and again, until a
// stop rule holds. Standard library only; text is Windows-1251 bytes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/BrainCore_u.h"

// When a continuation stops appending symbols.
struct TContinuationLimits {
  int32_t MaxLength = 20;    // symbols appended at most, at least 1
  bool StopOnPoint = true;   // stop after appending "."
  bool StopOnRepeat = true;  // stop once the last three appended symbols are one symbol
};

// Why a continuation stopped: MaxLength symbols appended, a point or a threefold repeat appended,
// a forecast without items, or a forecast whose best symbol is the start-of-text symbol.
enum class TContinuationStop { Length, Point, Repeat, Empty, Start };

// One appended symbol with the weight it had in its forecast.
struct TContinuationStep {
  char Symbol;
  double Weight;
};

// What a finished continuation gave: the continued text (the question included), the appended
// symbols, and why it stopped.
struct TContinuationResult {
  std::string Text;
  std::vector<TContinuationStep> Steps;
  TContinuationStop Stop = TContinuationStop::Length;
};

// One continuation of a text on a database: the text so far, the steps taken and, once it has
// stopped, why. Each step is a whole forecast with the side effects a forecast has on the
// database (new letters stay, letter-pair weights are raised).
class TContinuation {
 public:
  // Told, on the calling thread, how many steps are done: after every step, and about every
  // ForecastProgressInterval while the forecast of a long step runs.
  using TProgress = std::function<void(int32_t stepsDone, int32_t maxLength)>;

  // Starts from Text as it is (a trailing "+" or "-" belongs to it); every step forecasts as
  // Options say. The steps take again what forecasts with Reuse kept (one of its own when none is
  // given; it guesses the texts ahead). Throws std::invalid_argument when Limits.MaxLength is
  // below 1.
  TContinuation(TTask& task, std::string text, const TContinuationLimits& limits,
                const TForecastOptions& options, TForecastReuse* reuse = nullptr);

  // Runs steps until a stop rule holds. An error or the break request (TInterrupted) leaves off
  // after the steps done so far: the database is as the forecast that failed leaves it, and Text
  // and Steps hold what was appended before it.
  void Run(const TProgress& progress = {});

  const std::string& Text() const { return FText; }
  const std::vector<TContinuationStep>& Steps() const { return FSteps; }
  // Why it stopped; none before Run has ended normally.
  const std::optional<TContinuationStop>& Stop() const { return FStop; }
  // The text, the steps and the stop, once Run has ended normally.
  TContinuationResult Result() const { return {FText, FSteps, FStop.value()}; }

 private:
  // One forecast of the text: appends its best symbol, or sets the stop for an empty forecast
  // or one led by the start-of-text symbol; then sets the stop that the appended symbol causes.
  void Step(const TTask::TForecastProgress& forecastProgress);
  std::optional<TContinuationStop> StopAfterAppending() const;

  TTask& FTask;
  TContinuationLimits FLimits;
  TForecastOptions FOptions;
  std::string FText;
  std::vector<TContinuationStep> FSteps;
  std::optional<TContinuationStop> FStop;
  // The steps' questions grow by one symbol: many rules spread as in the step before.
  TForecastReuse FOwnReuse;
  TForecastReuse& FReuse;
};
