/*
 * Reads a file whole and cuts its bytes into lines or trims them, without decoding characters.
 */
#include "TextLines.h"

#include <QFile>

std::vector<std::string> SplitTextLines(std::string_view bytes) {
  if (const auto nul = bytes.find('\0'); nul != std::string_view::npos)
    bytes = bytes.substr(0, nul);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.emplace_back(bytes.substr(start, i - start));
    // CR LF counts as one break: "a\r\n\nb" gives "a", "" and "b", the empty line coming from the
    // second LF.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

std::string TrimControls(std::string_view line) {
  // Compared as unsigned, since a signed char makes bytes above 127 negative and Cyrillic letters
  // would be trimmed as controls.
  const auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t first = 0;
  size_t last = line.size();
  while (first < last && isControl(line[first])) ++first;
  while (last > first && isControl(line[last - 1])) --last;
  return std::string(line.substr(first, last - first));
}

std::string ReadWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw TFileError(file.errorString().toStdString());
  const QByteArray content = file.readAll();
  // readAll does not report a failed read by itself, so the error state is checked after it.
  if (file.error() != QFileDevice::NoError) throw TFileError(file.errorString().toStdString());
  return content.toStdString();
}
