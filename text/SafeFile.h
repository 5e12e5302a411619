#pragma once

#include <QString>
#include <string>
#include <string_view>

// A description of a failed file operation from the toolkit or the system, in the program's
// language: as it is when the toolkit gave it in Russian, otherwise after a Russian sentence that
// introduces it (the system's own text in another language).
QString InProgramLanguage(const QString& description);

// A file written through a temporary one next to it that takes its place only at Commit, once
// every byte is on the disk; an existing file stays as it was until then, and for good when
// anything fails. A symbolic link is followed: the file it points to is replaced, the link stays.
//
// Only a regular file is ever replaced: Open refuses, before anything is written, a target that is
// a device, a named pipe, a socket or a folder, and a regular file without write permission for
// its owner (read-only, as editors treat it, whoever runs the program) or for this process. A
// replaced file keeps its mode bits; a new one gets those the umask leaves of 0666.
//
// The temporary is named after the target (TemporaryNameFor) and locked while it is written, so
// that one left behind by a save that was killed is known: Open removes every such temporary of
// the same target that no save holds any more.
class TSafeFile {
 public:
  explicit TSafeFile(const QString& path);
  // Removes the temporary unless Commit put it in the target's place.
  ~TSafeFile();
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  // Each returns false on failure; ErrorString() then tells why, in the program's language.
  bool Open();
  // A short write is retried with the rest, so that a full disk ends in an error.
  bool Write(std::string_view bytes);
  bool Commit();
  QString ErrorString() const { return FError; }

 private:
  bool Fail(const QString& description);
  bool FailWithSystemError(int error);
  void Discard();

  std::string FPath;       // as given, in the system's bytes
  std::string FTarget;     // the file that is replaced: FPath with its links followed
  std::string FTemporary;  // the temporary being written, empty when there is none
  int FDescriptor = -1;
  QString FError;
};

// The name of a temporary of the save of the file named TargetName (the last part of its path)
// with the six characters Unique: "." + TargetName + ".sentoria-tmp-" + Unique, the target's name
// shortened at its end where the whole would be longer than a file name may be.
std::string TemporaryNameFor(std::string_view targetName, std::string_view unique);
// Whether Name is such a temporary of TargetName, whatever its six characters are.
bool IsTemporaryNameOf(std::string_view name, std::string_view targetName);
