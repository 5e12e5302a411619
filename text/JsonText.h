#pragma once

#include <string>
#include <string_view>

// Pieces of the program's JSON output (the console tool's and the results of experiments).

// A JSON string of the Windows-1251 Text in UTF-8: quote and backslash escaped, and every control
// character (C0, DEL and C1) written as \u00XX.
std::string JsonString(const std::string& text);

// Value in the shortest form that reads back as the same double.
std::string JsonNumber(double value);

// "true" or "false".
std::string JsonBool(bool value);

// "[a, b, ...]" of Element(x) for every x of Values.
template <class TValues, class TElement>
std::string JsonArray(const TValues& values, TElement element) {
  std::string json = "[";
  for (const auto& value : values) {
    if (json.size() > 1) json += ", ";
    json += element(value);
  }
  return json + "]";
}

// The text of a JSON object, written in the order its members are added: {"key": value, ...}.
class TJsonObject {
 public:
  // Adds a member whose value is JSON text already (a number, a string, an array, ...).
  TJsonObject& Add(std::string_view key, const std::string& json);
  std::string Text() const { return FText + "}"; }

 private:
  std::string FText = "{";
};
