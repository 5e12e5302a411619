#pragma once

#include <string>

// Pieces of the console tool's JSON output.

// A JSON string of the Windows-1251 Text in UTF-8: quote and backslash escaped, and every control
// character (C0, DEL and C1) written as \u00XX.
std::string JsonString(const std::string& text);

// Value in the shortest form that reads back as the same double.
std::string JsonNumber(double value);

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
