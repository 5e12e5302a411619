#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The encoding boundary: inside the program text is Windows-1251 bytes; widgets and the console
// use Unicode. All 256 bytes round-trip.

QString FromCp1251(std::string_view bytes);
// The Windows-1251 bytes of Text, or nothing when Text holds a character that code page lacks.
std::optional<std::string> ToCp1251(QStringView text);
// The Windows-1251 bytes of Text; throws TTextEncodingError ("the character 中 (U+4E2D) is not in
// Windows-1251") for the first character that the code page lacks.
std::string Cp1251OfText(QStringView text);
// As ToCp1251, with each character the code page lacks written as "?" (for display-only texts
// such as file paths in log lines).
std::string ToCp1251Lossy(QStringView text);

// A file name as the system hands it over (any bytes, UTF-8 where they form it) and back. Each
// byte that is not part of well-formed UTF-8 stands for itself as one of the code points U+DC80 to
// U+DCFF, which no valid text holds, so that every name opens the file the shell would open.
QString FileNameFromNative(std::string_view bytes);
std::string NativeFileName(QStringView name);

// The Windows-1251 bytes of a text file written in UTF-8 (a byte order mark at its start is
// dropped). Line breaks stay as they are. Throws TTextEncodingError, naming the first line (from
// 1) that is not well-formed UTF-8, holds a NUL byte (which is no text: it would end the text of
// a Windows-1251 file) or a character that Windows-1251 lacks.
std::string Cp1251FromUtf8Text(std::string_view utf8);

class TTextEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
