/*
 * Builds the JSON lines for a forecast and for a continuation by plain concatenation, without the
 * closing line break. Both describe a symbol and its weight through SymbolWeightJson, so the two
 * outputs share one object shape.
 */
#include "ForecastJson.h"

#include "JsonText.h"

namespace {

// {"code": 97, "symbol": "a", "weight": 7}
std::string SymbolWeightJson(char symbol, double weight) {
  // Where char is signed, byte 0xE0 would print as -32; the cast makes it 224.
  return "{\"code\": " + std::to_string(static_cast<unsigned char>(symbol)) +
         ", \"symbol\": " + JsonString(std::string(1, symbol)) +
         ", \"weight\": " + JsonNumber(weight) + "}";
}

const char* StopName(TContinuationStop stop) {
  switch (stop) {
    case TContinuationStop::Length:
      return "length";
    case TContinuationStop::Point:
      return "point";
    case TContinuationStop::Repeat:
      return "repeat";
    case TContinuationStop::Empty:
      return "empty";
    case TContinuationStop::Start:
      // Leaves the switch for the final return, which also gives the function a result on every
      // path.
      break;
  }
  return "start";
}

}  // namespace

std::string ForecastJsonLine(const std::string& question, const TExpectation& expectation) {
  std::string line = "{\"question\": " + JsonString(question) + ", \"items\": [";
  // With no items the loop adds nothing and the array stays "[]".
  for (int32_t i = 0; i < expectation.ItemCount(); ++i) {
    const TExpectationItem& item = *expectation.GetItem(i);
    if (i > 0) line += ", ";
    line += SymbolWeightJson(item.FLetter->Code(), item.FWeight);
  }
  return line + "]}";
}

std::string ContinuationJsonLine(const std::string& question, const TContinuation& continuation) {
  // Stop() is dereferenced unchecked, so the continuation must already have a stop reason.
  return "{\"question\": " + JsonString(question) +
         ", \"answer\": " + JsonString(continuation.Text()) + ", \"stop\": \"" +
         StopName(*continuation.Stop()) + "\", \"steps\": " +
         JsonArray(continuation.Steps(),
                   [](const TContinuationStep& step) {
                     return SymbolWeightJson(step.Symbol, step.Weight);
                   }) +
         "}";
}
