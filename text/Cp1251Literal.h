#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "text/Encoding.h"

// The Windows-1251 bytes of a program text written as a UTF-8 literal in the source. The
// program's texts all lie within the code page, so a literal outside it is a programming error
// and throws std::bad_optional_access.
inline std::string Cp1251(std::string_view utf8) {
  return ToCp1251(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))).value();
}
