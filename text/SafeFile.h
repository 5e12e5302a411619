#pragma once

#include <QSaveFile>
#include <QString>
#include <string_view>

// A description of a failed file operation from the toolkit or the system, in the program's
// language: as it is when the toolkit gave it in Russian, otherwise after a Russian sentence that
// introduces it (the system's own text in another language).
QString InProgramLanguage(const QString& description);

// A file written through a temporary one that takes its place only at Commit, once every byte is
// on the disk; an existing file stays as it was until then, and for good when anything fails.
// Every write is checked: the device is unbuffered, because a buffered one does not report a
// short write at its last flush.
class TSafeFile {
 public:
  explicit TSafeFile(const QString& path) : FFile(path) {}

  // Each returns false on failure; ErrorString() then tells the system's description.
  bool Open() { return FFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
  bool Write(std::string_view bytes);
  bool Commit() { return FFile.commit(); }
  QString ErrorString() const { return InProgramLanguage(FFile.errorString()); }

 private:
  QSaveFile FFile;
};
