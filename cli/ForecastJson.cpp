#include "ForecastJson.h"

#include <charconv>

#include "Encoding.h"

namespace {

// A JSON string of the Windows-1251 Text in UTF-8: quote and backslash escaped, and every control
// character (C0, DEL and C1) written as \u00XX.
std::string JsonString(const std::string& text) {
  QString json = QStringLiteral("\"");
  for (const QChar c : FromCp1251(text)) {
    const char16_t unit = c.unicode();
    if (unit == u'"' || unit == u'\\') {
      json += u'\\';
      json += c;
    } else if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) {
      json += QString::asprintf("\\u%04X", static_cast<unsigned>(unit));
    } else {
      json += c;
    }
  }
  json += u'"';
  return json.toStdString();
}

std::string ShortestRoundTrip(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// {"code": 97, "symbol": "a", "weight": 7}
std::string SymbolWeightJson(char symbol, double weight) {
  return "{\"code\": " + std::to_string(static_cast<unsigned char>(symbol)) +
         ", \"symbol\": " + JsonString(std::string(1, symbol)) +
         ", \"weight\": " + ShortestRoundTrip(weight) + "}";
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
      break;
  }
  return "start";
}

}  // namespace

std::string ForecastJsonLine(const std::string& question, const TExpectation& expectation) {
  std::string line = "{\"question\": " + JsonString(question) + ", \"items\": [";
  for (int32_t i = 0; i < expectation.ItemCount(); ++i) {
    const TExpectationItem& item = *expectation.GetItem(i);
    if (i > 0) line += ", ";
    line += SymbolWeightJson(item.FLetter->Code(), item.FWeight);
  }
  return line + "]}";
}

std::string ContinuationJsonLine(const std::string& question, const TContinuation& continuation) {
  std::string line = "{\"question\": " + JsonString(question) +
                     ", \"answer\": " + JsonString(continuation.Text()) + ", \"stop\": \"" +
                     StopName(*continuation.Stop()) + "\", \"steps\": [";
  for (size_t i = 0; i < continuation.Steps().size(); ++i) {
    const TContinuationStep& step = continuation.Steps()[i];
    if (i > 0) line += ", ";
    line += SymbolWeightJson(step.Symbol, step.Weight);
  }
  return line + "]}";
}
