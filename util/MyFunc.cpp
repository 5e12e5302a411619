/*
 * Formats numbers, pads text to byte widths and reads the working directory; the functions keep no
 * state and return new strings.
 */
#include "util/MyFunc.h"

#include <charconv>
#include <filesystem>
#include <system_error>

std::string RealToStr(uint8_t width, uint8_t decimals, double value) {
  // Long enough for the largest finite double in fixed notation with 255 decimals.
  char buffer[310 + 256];
  // The longest result, a sign, 309 digits, the point and 255 decimals, takes 566 bytes, exactly
  // the buffer.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string CurrentDirWithSlash() {
  std::string dir = std::filesystem::current_path().string();
  if (dir.empty() || dir.back() != std::filesystem::path::preferred_separator)
    dir += static_cast<char>(std::filesystem::path::preferred_separator);
  return dir;
}

std::string PadLeft(const std::string& text, uint16_t width, char fill) {
  std::string result = text.substr(0, width);
  result.insert(0, width - result.size(), fill);
  return result;
}

std::string PadCenter(const std::string& text, uint16_t width, char fill) {
  std::string result = text.substr(0, width);
  while (result.size() < width) {
    // With "ab" and width 5 the fill goes before, after, then before: two in front, one behind.
    if (result.size() % 2 == 1)
      result.push_back(fill);
    else
      result.insert(result.begin(), fill);
  }
  return result;
}
