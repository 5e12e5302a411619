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

}  // namespace

std::string ForecastJsonLine(const std::string& question, const TExpectation& expectation) {
  std::string line = "{\"question\": " + JsonString(question) + ", \"items\": [";
  for (int32_t i = 0; i < expectation.ItemCount(); ++i) {
    const TExpectationItem& item = *expectation.GetItem(i);
    const char symbol = item.FLetter->Code();
    if (i > 0) line += ", ";
    line += "{\"code\": " + std::to_string(static_cast<unsigned char>(symbol)) +
            ", \"symbol\": " + JsonString(std::string(1, symbol)) +
            ", \"weight\": " + ShortestRoundTrip(item.FWeight) + "}";
  }
  return line + "]}";
}
