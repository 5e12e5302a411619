/*
 * Checks UTF-8 one sequence at a time and builds printable message text on that check. The quoting
 * loop advances by the length the check returns, or by a single byte where it returns 0, so valid
 * text after a malformed byte is still kept.
 */
#include "util/Utf8.h"

#include <algorithm>
#include <cstdint>

// At must be below the size of Bytes, since the lead byte is read before any length check.
size_t Utf8SequenceLength(std::string_view bytes, size_t at) {
  const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byteAt(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = byteAt(at + i);
    if ((next & 0xC0u) != 0x80u) return 0;
    codePoint = codePoint << 6 | (next & 0x3Fu);
  }
  // E0 80 80 passes the loop but decodes to 0, below 0x800, so it is refused as overlong.
  const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (codePoint < smallest || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

std::string QuotedForMessage(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string quoted;
  quoted.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = Utf8SequenceLength(bytes, at);
    const auto byte = static_cast<uint8_t>(bytes[at]);
    // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F.
    const bool c1Control =
        length == 2 && byte == 0xC2 && static_cast<uint8_t>(bytes[at + 1]) < 0xA0;
    if (length == 0 || byte < 32 || byte == 127 || c1Control) {
      for (size_t i = 0; i < std::max<size_t>(length, 1); ++i) {
        const auto escaped = static_cast<uint8_t>(bytes[at + i]);
        quoted += "\\x";
        quoted += kHex[escaped >> 4];
        quoted += kHex[escaped & 0x0Fu];
      }
      at += std::max<size_t>(length, 1);
      continue;
    }
    // Undoubled, the four characters \x0A in the input would look the same as an escaped line
    // feed.
    if (byte == '\\') quoted += '\\';
    quoted.append(bytes.substr(at, length));
    at += length;
  }
  return quoted;
}
