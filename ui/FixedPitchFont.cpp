/*
 * Chooses a font by measuring it: the preferred one first, then four named families, then those
 * the font database calls fixed pitch.
 */
#include "ui/FixedPitchFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

namespace {

// Narrow and wide letters, signs and Cyrillic together expose a font whose widths agree for only
// some of them.
const QString kSample = QStringLiteral("iW0 .:|*—жЖщЩ№");

}  // namespace

bool DrawsFixedPitch(const QFont& font) {
  const QFontMetricsF metrics(font);
  const qreal width = metrics.horizontalAdvance(kSample.front());
  for (const QChar c : kSample)
    if (metrics.horizontalAdvance(c) != width) return false;
  return true;
}

QFont FixedPitchFont(const QFont& preferred, int pixelSize) {
  QFont font = preferred;
  font.setPixelSize(pixelSize);
  if (DrawsFixedPitch(font)) return font;
  QStringList families = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                          QStringLiteral("Noto Mono"), QStringLiteral("Courier New")};
  for (const QString& family : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(family)) families << family;
  for (const QString& family : families) {
    if (!QFontDatabase::hasFamily(family)) continue;
    QFont candidate(family);
    candidate.setPixelSize(pixelSize);
    candidate.setBold(preferred.bold());
    if (DrawsFixedPitch(candidate)) return candidate;
  }
  // When no candidate passes, the preferred font is returned at the requested size, even though
  // its widths differ.
  return font;
}
