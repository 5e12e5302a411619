#include "ui/screenfit/ScreenFit.h"

#include <algorithm>
#include <optional>

namespace {

// The start of a span of Length inside the span [AvailableStart, AvailableStart + Available),
// as near to Start as it can be; the available start when the span is longer than the room.
int FitSpan(int start, int length, int availableStart, int available) {
  return std::max(availableStart, std::min(start, availableStart + available - length));
}

}  // namespace

QRect FitInside(const QRect& bounds, const QRect& available, const QSize& minimum) {
  const int width = std::max(std::min(bounds.width(), available.width()), minimum.width());
  const int height = std::max(std::min(bounds.height(), available.height()), minimum.height());
  return QRect(FitSpan(bounds.x(), width, available.x(), available.width()),
               FitSpan(bounds.y(), height, available.y(), available.height()), width, height);
}

QRect CascadeFrom(const QRect& latest, const QList<QRect>& open, int step, const QSize& size,
                  const QRect& available, const QSize& minimum) {
  // Bounds cut where Available ends, their top left corner in it; none when that leaves less than
  // Minimum.
  const auto from = [&](const QRect& bounds) -> std::optional<QRect> {
    const QRect inside = bounds.intersected(available);
    if (inside.topLeft() != bounds.topLeft() || inside.width() < minimum.width() ||
        inside.height() < minimum.height())
      return std::nullopt;
    return inside;
  };
  step = std::max(step, 1);
  const QPoint shift(step, step);
  if (const std::optional<QRect> below = from(latest.translated(shift))) return *below;
  // Again from the top left corner, and once every place of that cascade is taken, from a step
  // further right.
  const QRect start = FitInside(QRect(available.topLeft(), size), available, minimum);
  for (QRect corner = start; from(corner); corner.translate(step, 0))
    for (QRect bounds = corner;; bounds.translate(shift)) {
      const std::optional<QRect> again = from(bounds);
      if (!again) break;
      if (!open.contains(*again)) return *again;
    }
  return FitInside(latest.translated(shift), available, minimum);
}
