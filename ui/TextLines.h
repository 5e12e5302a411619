#pragma once

#include <QString>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Text files as the program reads them: whole, as raw Windows-1251 bytes, split into lines.

// A file that cannot be read or written; what() is the system's description (UTF-8).
class TFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lines of Bytes split at CR LF, lone CR and lone LF; a NUL byte ends the text, and a final line
// break ends the last line without starting an empty one.
std::vector<std::string> SplitTextLines(std::string_view bytes);

// Line without the bytes of code 32 or less at both ends.
std::string TrimControls(std::string_view line);

// The whole content of the file at Path; throws TFileError with the system's description.
std::string ReadWholeFile(const QString& path);
