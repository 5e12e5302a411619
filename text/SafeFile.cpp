#include "text/SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "text/Encoding.h"
#include "util/Utf8.h"

QString InProgramLanguage(const QString& description) {
  const bool russian = std::any_of(description.begin(), description.end(),
                                   [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
  if (russian) return description;
  return QStringLiteral("Операция с файлом не удалась; описание системы: ") + description;
}

namespace {

constexpr std::string_view kTemporaryMark = ".sentoria-tmp-";
constexpr size_t kUniqueLength = 6;
constexpr std::string_view kUniqueCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The most links followed one after the other, as the system follows them.
constexpr int kMostLinks = 40;

// TargetName as far as it fits into a temporary's name.
std::string_view EmbeddedName(std::string_view targetName) {
  return targetName.substr(0, NAME_MAX - 1 - kTemporaryMark.size() - kUniqueLength);
}

std::string UniqueCharacters() {
  thread_local std::mt19937_64 random{std::random_device()()};
  std::uniform_int_distribution<size_t> pick(0, kUniqueCharacters.size() - 1);
  std::string unique;
  for (size_t i = 0; i < kUniqueLength; ++i) unique.push_back(kUniqueCharacters[pick(random)]);
  return unique;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a path names once its symbolic links are followed: the file and its status (none when it
// does not exist yet), or the system's error.
struct TResolvedPath {
  std::string Path;
  std::optional<struct stat> Status;
  int Error = 0;
};

TResolvedPath Resolved(std::string path) {
  for (int link = 0; link <= kMostLinks; ++link) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return {path, std::nullopt, errno == ENOENT ? 0 : errno};
    if (!S_ISLNK(status.st_mode)) return {path, status, 0};
    std::string target(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX), '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return {path, std::nullopt, errno};
    target.resize(static_cast<size_t>(length));
    path = target.starts_with('/') ? target : DirectoryOf(path) + "/" + target;
  }
  return {path, std::nullopt, ELOOP};
}

// Why a node that exists may not be replaced, or nothing when it may.
std::optional<QString> Refusal(const std::string& shownPath, const std::string& target,
                               mode_t mode) {
  const QString path = QString::fromStdString(QuotedForMessage(shownPath));
  const auto notRegular = [&](const char* kind) {
    return QString::fromUtf8(
               "Файл не записан: %1 — не обычный файл, а %2; программа заменяет "
               "только обычные файлы.")
        .arg(path, QString::fromUtf8(kind));
  };
  if (S_ISDIR(mode)) return QString::fromUtf8("Файл не записан: %1 — это папка.").arg(path);
  if (S_ISCHR(mode) || S_ISBLK(mode)) return notRegular("устройство");
  if (S_ISFIFO(mode)) return notRegular("именованный канал");
  if (S_ISSOCK(mode)) return notRegular("сокет");
  if (!S_ISREG(mode)) return notRegular("особый файл");
  if ((mode & S_IWUSR) == 0)
    return QString::fromUtf8(
               "Файл не записан: %1 — файл только для чтения (у его владельца нет права на "
               "запись).")
        .arg(path);
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return QString::fromUtf8("Файл не записан: нет права на запись в %1 (%2).")
        .arg(path, InProgramLanguage(QString::fromLocal8Bit(std::strerror(errno))));
  return std::nullopt;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporaries of TargetName in Directory that no save holds: each one that is a
// regular file and can be locked. A save holds its temporary's lock from before it is written to
// after it has taken the target's place.
void RemoveStaleTemporaries(const std::string& directory, std::string_view targetName) {
  DIR* folder = opendir(directory.c_str());
  if (!folder) return;
  const int folderDescriptor = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    if (!IsTemporaryNameOf(name, targetName)) continue;
    const int descriptor =
        openat(folderDescriptor, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) continue;
    struct stat opened {};
    struct stat named {};
    if (fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
        flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folderDescriptor, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(opened, named))
      unlinkat(folderDescriptor, name, 0);
    close(descriptor);
  }
  closedir(folder);
}

}  // namespace

std::string TemporaryNameFor(std::string_view targetName, std::string_view unique) {
  std::string name = ".";
  name += EmbeddedName(targetName);
  name += kTemporaryMark;
  name += unique;
  return name;
}

bool IsTemporaryNameOf(std::string_view name, std::string_view targetName) {
  const std::string prefix = TemporaryNameFor(targetName, "");
  if (name.size() != prefix.size() + kUniqueLength || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return kUniqueCharacters.find(c) != std::string_view::npos; });
}

TSafeFile::TSafeFile(const QString& path) : FPath(NativeFileName(path)) {}

TSafeFile::~TSafeFile() {
  Discard();
}

bool TSafeFile::Fail(const QString& description) {
  FError = description;
  Discard();
  return false;
}

bool TSafeFile::FailWithSystemError(int error) {
  return Fail(InProgramLanguage(QString::fromLocal8Bit(std::strerror(error))));
}

void TSafeFile::Discard() {
  if (FDescriptor >= 0) close(FDescriptor);
  FDescriptor = -1;
  if (!FTemporary.empty()) unlink(FTemporary.c_str());
  FTemporary.clear();
}

bool TSafeFile::Open() {
  const TResolvedPath target = Resolved(FPath);
  if (target.Error != 0) return FailWithSystemError(target.Error);
  FTarget = target.Path;
  if (target.Status)
    if (const std::optional<QString> refusal = Refusal(FPath, FTarget, target.Status->st_mode))
      return Fail(*refusal);
  const std::string directory = DirectoryOf(FTarget);
  const std::string name = NameOf(FTarget);
  RemoveStaleTemporaries(directory, name);
  // A file that is replaced is private until it has its mode bits; a new one gets what the umask
  // leaves.
  const mode_t creationMode = target.Status ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = directory + "/" + TemporaryNameFor(name, UniqueCharacters());
    const int descriptor =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, creationMode);
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      return FailWithSystemError(errno);
    }
    // Another save's removal of stale temporaries may take it between its creation and the lock
    // (it holds it locked, or has removed it already): a new one is made then.
    struct stat opened {};
    struct stat named {};
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 || fstat(descriptor, &opened) != 0 ||
        lstat(temporary.c_str(), &named) != 0 || !SameFile(opened, named)) {
      close(descriptor);
      continue;
    }
    FDescriptor = descriptor;
    FTemporary = temporary;
    if (target.Status && fchmod(descriptor, target.Status->st_mode & 07777) != 0)
      return FailWithSystemError(errno);
    return true;
  }
  return FailWithSystemError(EEXIST);
}

bool TSafeFile::Write(std::string_view bytes) {
  if (FDescriptor < 0) return FError.isEmpty() ? FailWithSystemError(EBADF) : false;
  while (!bytes.empty()) {
    const ssize_t written = write(FDescriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return FailWithSystemError(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool TSafeFile::Commit() {
  if (FDescriptor < 0) return FError.isEmpty() ? FailWithSystemError(EBADF) : false;
  // The lock is held until the temporary has taken the target's place.
  if (fsync(FDescriptor) != 0 || rename(FTemporary.c_str(), FTarget.c_str()) != 0)
    return FailWithSystemError(errno);
  FTemporary.clear();
  close(FDescriptor);
  FDescriptor = -1;
  return true;
}
