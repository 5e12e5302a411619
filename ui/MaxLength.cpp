/*
 * Parses typed text strictly as a signed decimal and maps the outcome, a number or nothing, to the
 * text of a length between 1 and the largest int32_t.
 */
#include "ui/MaxLength.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

std::optional<int64_t> DecimalInt32(QStringView text) {
  bool negative = false;
  if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text = text.mid(1);
  }
  if (text.isEmpty()) return std::nullopt;
  int64_t magnitude = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    magnitude = magnitude * 10 + (c.unicode() - u'0');
    // Tested after each digit, so magnitude stays far below the int64_t limit however long the
    // text is. The extra 1 lets "-2147483648" through; the same digits without a minus are refused
    // after the loop.
    if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return value;
}

}  // namespace

QString NormalizedMaxLength(QStringView text) {
  const std::optional<int64_t> value = DecimalInt32(text);
  if (!value) return QStringLiteral("8");
  const int64_t magnitude = *value < 0 ? -*value : *value;
  if (magnitude == 0) return QStringLiteral("1");
  return QString::number(std::min<int64_t>(magnitude, std::numeric_limits<int32_t>::max()));
}
