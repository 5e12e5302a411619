#include "text/SafeFile.h"

#include <algorithm>

QString InProgramLanguage(const QString& description) {
  const bool russian = std::any_of(description.begin(), description.end(),
                                   [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
  if (russian) return description;
  return QStringLiteral("Операция с файлом не удалась; описание системы: ") + description;
}

// A short write is retried with the rest, so that a full disk ends in an error with the system's
// description.
bool TSafeFile::Write(std::string_view bytes) {
  const char* data = bytes.data();
  qint64 left = static_cast<qint64>(bytes.size());
  while (left > 0) {
    const qint64 written = FFile.write(data, left);
    if (written <= 0) return false;
    data += written;
    left -= written;
  }
  return true;
}
