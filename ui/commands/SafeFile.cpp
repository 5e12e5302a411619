#include "SafeFile.h"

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
