#pragma once

#include <QString>
#include <QStringView>

// The text MaxLengthEdit keeps for a typed or restored Text: Text read as a 32-bit signed decimal
// number (an optional sign and digits, nothing else), its absolute value, at least 1. A text that
// is not such a number gives 8; the smallest 32-bit number, whose absolute value does not fit,
// gives the largest one.
QString NormalizedMaxLength(QStringView text);
