#pragma once

#include <QFont>

// Whether every character of the log's tables (Latin and Cyrillic letters, digits, blanks and
// signs) takes one width in Font as the system draws it, fallbacks included.
bool DrawsFixedPitch(const QFont& font);

// Preferred at PixelSize if it draws fixed pitch, else the first font family of the system that
// does (the desktop's fixed font may be set to any font, or resolve to one that is not); Preferred
// when the system has none.
QFont FixedPitchFont(const QFont& preferred, int pixelSize);
