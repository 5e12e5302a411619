#include "ui/screenfit/ScreenFit.h"

#include <algorithm>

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
