#pragma once

#include <string>

#include "BrainCore_u.h"
#include "Continuation.h"

// One line of `forecast --json`: {"question": "...", "items": [{"code": 97, "symbol": "a",
// "weight": 7}, ...]} for Question (Windows-1251) and its forecast, whose items must already be
// sorted. Texts are written as UTF-8 JSON strings and weights in shortest round-trip form.
std::string ForecastJsonLine(const std::string& question, const TExpectation& expectation);

// One line of `continue --json`: {"question": "...", "answer": "...", "stop": "empty", "steps":
// [{"code": 100, "symbol": "d", "weight": 7}, ...]} for Question and its finished Continuation:
// the answer is the whole continued text, the steps the appended symbols with their forecasts'
// weights.
std::string ContinuationJsonLine(const std::string& question, const TContinuation& continuation);
