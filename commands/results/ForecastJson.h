#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/Continuation.h"

// The JSON of forecasts and continuations, as `forecast --json` and `continue --json` print them.
// Texts are written as UTF-8 JSON strings and weights in shortest round-trip form.

// One line of `forecast --json`: {"question": "...", "items": [{"code": 97, "symbol": "a",
// "weight": 7}, ...]} for Question (Windows-1251) and its forecast, whose items must already be
// sorted.
std::string ForecastJsonLine(const std::string& question, const TExpectation& expectation);

// Forecasts Question on Task as Options say (with the forecast's side effects on it) and gives its
// line of `forecast --json`; the break request goes on to the caller as TInterrupted.
std::string ForecastJsonOf(TTask& task, const std::string& question,
                           const TForecastOptions& options);

// {"code": 97, "symbol": "a", "weight": 7}
std::string SymbolWeightJson(char symbol, double weight);

// The name of a stop in JSON: "length", "point", "repeat", "empty" or "start".
const char* StopName(TContinuationStop stop);

// [{"code": 100, "symbol": "d", "weight": 7}, ...]: the appended symbols with their weights.
std::string StepsJson(const std::vector<TContinuationStep>& steps);

// One line of `continue --json`: {"question": "...", "answer": "...", "stop": "empty", "steps":
// [...]} for Question and the Result of its continuation: the answer is the whole continued text,
// the steps the appended symbols with their forecasts' weights. With Expected (a question/answer
// pair's answer), "expected" follows the question and "right" the answer: whether the answer is
// the expected text exactly.
std::string ContinuationJsonLine(const std::string& question, const TContinuationResult& result,
                                 const std::optional<std::string>& expected = std::nullopt);

// Continues Question on Task under Limits, its forecasts as Options say, and gives its line of
// `continue --json` (with Expected, as ContinuationJsonLine has it); the break request goes on to
// the caller as TInterrupted.
std::string ContinuationJsonOf(TTask& task, const std::string& question,
                               const TContinuationLimits& limits, const TForecastOptions& options,
                               const std::optional<std::string>& expected = std::nullopt);
