/*
 * Turns single values into JSON text; TJsonObject::Add then appends such finished text unchanged,
 * so a string value has to pass through JsonString first.
 */
#include "text/JsonText.h"

#include <charconv>

#include "text/Encoding.h"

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

std::string JsonNumber(double value) {
  char buffer[32];
  // The longest shortest form of a double has 24 characters, as in -1.7976931348623157e+308, so 32
  // suffice. No NUL is written; result.ptr marks the end.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string JsonBool(bool value) {
  return value ? "true" : "false";
}

TJsonObject& TJsonObject::Add(std::string_view key, const std::string& json) {
  // A size of 1 is the opening brace alone.
  if (FText.size() > 1) FText += ", ";
  FText += '"';
  FText += key;
  FText += "\": ";
  FText += json;
  return *this;
}
