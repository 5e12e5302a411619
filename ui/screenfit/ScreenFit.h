#pragma once

#include <QRect>
#include <QSize>

// Bounds (a window's outer rectangle, its frame included) moved and, where they do not fit,
// shrunk so that they lie inside Available; never smaller than Minimum. Bounds whose minimum is
// larger than Available keep the top left corner, and with it the title bar, on the screen.
QRect FitInside(const QRect& bounds, const QRect& available, const QSize& minimum);
