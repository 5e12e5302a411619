/*
 * Formats forecasts and continuations as single JSON lines. The two functions at the end do the
 * work on the database first and then pass the outcome to the line builders, which only format
 * what they are given. Both kinds of line write a symbol with its weight through the same helper,
 * so their entries look alike.
 */
#include "commands/results/ForecastJson.h"

#include "text/JsonText.h"

std::string SymbolWeightJson(char symbol, double weight) {
  // Going through unsigned char gives byte 0xE0 the code 224 rather than a negative number where
  // char is signed.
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
      // Leaves the switch for the final return, which also covers a value outside the enumeration.
      break;
  }
  return "start";
}

std::string StepsJson(const std::vector<TContinuationStep>& steps) {
  return JsonArray(steps, [](const TContinuationStep& step) {
    return SymbolWeightJson(step.Symbol, step.Weight);
  });
}

std::string ForecastJsonLine(const std::string& question, const TExpectation& expectation) {
  std::string line = "{\"question\": " + JsonString(question) + ", \"items\": [";
  for (int32_t i = 0; i < expectation.ItemCount(); ++i) {
    const TExpectationItem& item = *expectation.GetItem(i);
    if (i > 0) line += ", ";
    line += SymbolWeightJson(item.FLetter->Code(), item.FWeight);
  }
  return line + "]}";
}

std::string ContinuationJsonLine(const std::string& question, const TContinuationResult& result,
                                 const std::optional<std::string>& expected) {
  TJsonObject line;
  line.Add("question", JsonString(question));
  if (expected) line.Add("expected", JsonString(*expected));
  line.Add("answer", JsonString(result.Text));
  // The comparison covers the whole continued text, question included: if "ab" is continued to
  // "abcd", an expected "abcd" is right and "cd" is not.
  if (expected) line.Add("right", JsonBool(result.Text == *expected));
  return line.Add("stop", std::string("\"") + StopName(result.Stop) + "\"")
      .Add("steps", StepsJson(result.Steps))
      .Text();
}

std::string ForecastJsonOf(TTask& task, const std::string& question,
                           const TForecastOptions& options) {
  const std::unique_ptr<TExpectation> expectation = task.CalcExpectations(question, options);
  // Sorting must come first, because the line builder writes the items in the order it finds them.
  expectation->SortByWeight();
  return ForecastJsonLine(question, *expectation);
}

std::string ContinuationJsonOf(TTask& task, const std::string& question,
                               const TContinuationLimits& limits, const TForecastOptions& options,
                               const std::optional<std::string>& expected) {
  TContinuation continuation(task, question, limits, options);
  // The result is read only after the run; an exception from the run leaves here before any line
  // is made.
  continuation.Run();
  return ContinuationJsonLine(question, continuation.Result(), expected);
}
