#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Bounds (a window's outer rectangle, its frame included) moved and, where they do not fit,
// shrunk so that they lie inside Available; never smaller than Minimum. Bounds whose minimum is
// larger than Available keep the top left corner, and with it the title bar, on the screen.
QRect FitInside(const QRect& bounds, const QRect& available, const QSize& minimum);

// The bounds of the next window of a cascade inside Available, Latest being those of the one
// opened last: Step below and right of it, shrunk where Available ends, down to Minimum. Where
// not even Minimum fits there, the cascade starts again in the top left corner of Available with
// Size (fitted to Available), going on by steps past the bounds that an open window of the
// cascade (Open) has exactly, and once all those places are taken, from a step further right; so
// the new window lies exactly on none of them while the screen has room for another place.
QRect CascadeFrom(const QRect& latest, const QList<QRect>& open, int step, const QSize& size,
                  const QRect& available, const QSize& minimum);
