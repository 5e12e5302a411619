#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// What the fuzz targets share: a property that does not hold ends the run with a message, so
// that libFuzzer keeps the input that broke it.

inline void Require(bool condition, const char* property) {
  if (condition) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

inline std::string_view BytesOf(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A line-by-line reading written apart from the program's own: the text up to its first NUL
// byte, split at CR LF, CR and LF, a final line break starting no empty line.
inline std::vector<std::string> ReferenceLines(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

inline std::string ReferenceTrim(const std::string& line) {
  size_t first = 0;
  size_t last = line.size();
  while (first < last && static_cast<unsigned char>(line[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(line[last - 1]) <= 32) --last;
  return line.substr(first, last - first);
}

// A phrase line's text and grade: a trailing "+" or "-" is the grade and no part of the text.
struct TReferencePhrase {
  std::string Text;
  int32_t Grade = 0;
  bool operator==(const TReferencePhrase&) const = default;
};

inline TReferencePhrase ReferencePhrase(const std::string& line) {
  if (!line.empty() && (line.back() == '+' || line.back() == '-'))
    return {line.substr(0, line.size() - 1), line.back() == '+' ? 1 : -1};
  return {line, 0};
}
