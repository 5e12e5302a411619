/*
 * Reads files, pipes and standard input whole into memory and prepares their bytes as Windows-1251
 * text. ReadInputFile runs the whole path: ReadWholeFile or ReadStandardInput supplies a
 * descriptor, ReadDescriptor picks the way of reading by the kind of node behind it, and
 * InputFileText converts the encoding. Failures to read travel up as TFileError, and ReadInputFile
 * puts the file's name before them. A TInputFiles handed from one read to the next remembers what
 * was read, so that a pipe or terminal is not taken twice. The notes and the line splitting work
 * on content already read and treat its first NUL byte as the end of the text.
 */
#include "text/TextLines.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "text/Cp1251Literal.h"
#include "text/Encoding.h"
#include "util/SystemMemory.h"
#include "util/Utf8.h"

// A break is "\r\n", "\r" or "\n", and one at the very end adds no empty line: "a\r\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> SplitTextLines(std::string_view bytes) {
  if (const auto nul = bytes.find('\0'); nul != std::string_view::npos)
    bytes = bytes.substr(0, nul);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.emplace_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

std::optional<TNulEnd> NulEndOf(std::string_view bytes) {
  const size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  size_t line = 1;
  for (size_t i = 0; i < nul; ++i) {
    // Stepping onto the "\n" of a pair lets the next test count the pair as one break.
    if (bytes[i] == '\r' && i + 1 < nul && bytes[i + 1] == '\n') ++i;
    if (bytes[i] == '\r' || bytes[i] == '\n') ++line;
  }
  return TNulEnd{line, bytes.size() - nul - 1};
}

std::optional<std::string> NulEndNote(const QString& path, std::string_view content) {
  const std::optional<TNulEnd> end = NulEndOf(content);
  if (!end) return std::nullopt;
  return FileNameForMessage(path) + ": line " + std::to_string(end->Line) +
         " ends the text at a NUL byte; the " + std::to_string(end->BytesLeft) +
         (end->BytesLeft == 1 ? " byte" : " bytes") + " after it " +
         (end->BytesLeft == 1 ? "is" : "are") + " not read";
}

std::optional<std::string> NulEndLogLine(const QString& path, std::string_view content) {
  const std::optional<TNulEnd> end = NulEndOf(content);
  if (!end) return std::nullopt;
  return Cp1251("Файл ") + ToCp1251Lossy(path) + Cp1251(": байт NUL в строке ") +
         std::to_string(end->Line) + Cp1251(" кончает текст; не прочитано байт после него: ") +
         std::to_string(end->BytesLeft);
}

// Pure ASCII gives false, since it reads the same in both encodings; one malformed sequence before
// the NUL is enough to give false too.
bool LooksLikeUtf8(std::string_view bytes) {
  // Without a NUL, find returns npos and substr keeps the whole text.
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  bool beyondAscii = false;
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return false;
    beyondAscii = beyondAscii || length > 1;
    at += length;
  }
  return beyondAscii;
}

std::optional<std::string> Utf8LookNote(const QString& path, std::string_view content,
                                        std::string_view remedy) {
  if (!LooksLikeUtf8(content)) return std::nullopt;
  return FileNameForMessage(path) +
         ": read as Windows-1251, but it is well-formed UTF-8 with characters beyond ASCII; if it "
         "is written in UTF-8, read it with " +
         std::string(remedy);
}

std::optional<std::string> Utf8LookLogLine(const QString& path, std::string_view content) {
  if (!LooksLikeUtf8(content)) return std::nullopt;
  return Cp1251("Файл ") + ToCp1251Lossy(path) +
         Cp1251(
             ": текст похож на UTF-8, а читается как Windows-1251; файл в UTF-8 читают "
             "sentoria-cli --encoding utf-8 и модуль Python (encoding=\"utf-8\")");
}

// The NUL note comes first. The two checks are independent, so the result holds zero, one or two
// notes; the remedy appears only in the UTF-8 one.
std::vector<std::string> ReadingNotes(const QString& path, std::string_view content,
                                      bool warnOfUtf8Look, std::string_view remedy) {
  std::vector<std::string> notes;
  if (std::optional<std::string> nulEnd = NulEndNote(path, content))
    notes.push_back(std::move(*nulEnd));
  if (warnOfUtf8Look)
    if (std::optional<std::string> utf8 = Utf8LookNote(path, content, remedy))
      notes.push_back(std::move(*utf8));
  return notes;
}

std::vector<std::string> ReadingLogLines(const QString& path, std::string_view content,
                                         bool warnOfUtf8Look) {
  std::vector<std::string> lines;
  if (std::optional<std::string> nulEnd = NulEndLogLine(path, content))
    lines.push_back(std::move(*nulEnd));
  if (warnOfUtf8Look)
    if (std::optional<std::string> utf8 = Utf8LookLogLine(path, content))
      lines.push_back(std::move(*utf8));
  return lines;
}

std::string TrimControls(std::string_view line) {
  // Windows-1251 letters lie above 127 and would be negative in a signed char, so without the cast
  // they would be trimmed as controls. Space, code 32, counts as a control here.
  const auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t first = 0;
  size_t last = line.size();
  while (first < last && isControl(line[first])) ++first;
  while (last > first && isControl(line[last - 1])) --last;
  return std::string(line.substr(first, last - first));
}

namespace {

[[noreturn]] void ThrowSystemError(int error) {
  throw TFileError(std::strerror(error));
}

// Closes the descriptor it was given when it goes.
class TDescriptor {
 public:
  explicit TDescriptor(int descriptor) : FDescriptor(descriptor) {}
  ~TDescriptor() { close(FDescriptor); }
  // A copy would close the same descriptor a second time, by then perhaps reused for another file.
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FDescriptor; }

 private:
  int FDescriptor;
};

[[noreturn]] void ThrowTooLarge(uint64_t maxBytes) {
  // From 1048576 bytes on, the limit is shown in whole MiB, rounded down.
  const std::string size = maxBytes < (1u << 20) ? std::to_string(maxBytes) + " bytes"
                                                 : std::to_string(maxBytes >> 20) + " MiB";
  throw TFileError("the file is larger than the " + size + " that the program can hold");
}

void SetBlocking(int descriptor) {
  // The present flags are fetched first so that only O_NONBLOCK changes.
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) ThrowSystemError(errno);
}

// One read that is tried again when a signal interrupts it; throws for a failure, and returns -1
// only for a non-blocking descriptor that has nothing to give yet.
ssize_t ReadSome(int descriptor, char* buffer, size_t size) {
  while (true) {
    const ssize_t count = read(descriptor, buffer, size);
    if (count >= 0) return count;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    if (errno != EINTR) ThrowSystemError(errno);
  }
}

// Appends everything up to the end of input to Content, within the size limit.
void ReadToEnd(int descriptor, uint64_t maxBytes, std::string& content) {
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t count = ReadSome(descriptor, buffer.data(), buffer.size());
    if (count == 0) return;
    // Callers make the descriptor blocking beforehand, so "nothing yet" is not expected here; it
    // ends in an error rather than a busy loop.
    if (count < 0) ThrowSystemError(EAGAIN);
    // The content never exceeds maxBytes, so the subtraction cannot wrap, whereas a sum could
    // overflow. With a limit of 10 and 8 bytes held, a read of 3 is refused because 3 > 2.
    if (static_cast<uint64_t>(count) > maxBytes - content.size()) ThrowTooLarge(maxBytes);
    content.append(buffer.data(), static_cast<size_t>(count));
  }
}

// A named pipe opened without blocking: as long as no program has it open for writing, a read
// gives 0 bytes at once. Waits for a writer (or its first bytes) up to the limit, then reads on
// blocking until the last writer closes it.
void ReadNamedPipe(int descriptor, const TReadLimits& limits, std::string& content) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limits.WriterWait;
  char first[1];
  while (true) {
    // A single byte serves as the probe; it is real input, so it is kept as the start of the
    // content.
    const ssize_t count = ReadSome(descriptor, first, sizeof first);
    if (count > 0) {
      // With a limit of 0 even this byte is too much, and storing it would make the subtraction in
      // ReadToEnd wrap.
      if (limits.MaxBytes == 0) ThrowTooLarge(limits.MaxBytes);
      content.push_back(first[0]);
      break;
    }
    if (count < 0) break;  // a writer is there, nothing written yet
    // Checked after a read that gave 0 bytes, so the pipe is tried at least once even when the
    // wait is zero.
    if (Clock::now() >= deadline) throw TFileError("no program writes to this named pipe");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // From here on the deadline no longer applies: a slow writer is waited for as long as it keeps
  // the pipe open.
  SetBlocking(descriptor);
  ReadToEnd(descriptor, limits.MaxBytes, content);
}

// S_ISFIFO is true for both kinds of pipe; only one made by pipe() lives on the pipefs filesystem.
// If fstatfs fails, the pipe is treated as a named one.
bool IsAnonymousPipe(int descriptor) {
  struct statfs filesystem {};
  return fstatfs(descriptor, &filesystem) == 0 && filesystem.f_type == PIPEFS_MAGIC;
}

std::string ReadDescriptor(int descriptor, const QString& path, const TReadLimits& limits,
                           TInputFiles* inputs) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) ThrowSystemError(errno);
  // Done before the first read, so a pipe given twice is refused without waiting on it or
  // consuming its bytes.
  if (inputs) inputs->Take(descriptor, path);
  std::string content;
  if (S_ISREG(status.st_mode)) {
    // Refuses an oversized file before reading it. ReadToEnd still checks the limit, since the
    // file may grow meanwhile or, as under /proc, report a size of 0.
    if (static_cast<uint64_t>(status.st_size) > limits.MaxBytes) ThrowTooLarge(limits.MaxBytes);
    content.reserve(static_cast<size_t>(status.st_size));
  } else if (S_ISDIR(status.st_mode)) {
    ThrowSystemError(EISDIR);
  } else if (S_ISFIFO(status.st_mode) && !IsAnonymousPipe(descriptor)) {
    ReadNamedPipe(descriptor, limits, content);
    return content;
  } else if (!S_ISFIFO(status.st_mode) && !isatty(descriptor)) {
    // Sockets and devices other than terminals end here; regular files, anonymous pipes and
    // terminals go on below.
    throw TFileError("not a regular file or a pipe");
  }
  // ReadWholeFile opens without blocking; left so, a pipe or terminal that is merely slow would
  // fail with EAGAIN.
  SetBlocking(descriptor);
  ReadToEnd(descriptor, limits.MaxBytes, content);
  return content;
}

}  // namespace

TReadLimits DefaultReadLimits() {
  // A quarter of the usable memory, so 8 GiB gives a limit of 2 GiB; when the amount is unknown,
  // the limit is practically none.
  const std::optional<uint64_t> usable = UsableMemoryBytes();
  return {usable ? *usable / 4 : std::numeric_limits<uint64_t>::max() / 4, std::chrono::seconds(2)};
}

void TInputFiles::Take(int descriptor, const QString& path) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) ThrowSystemError(errno);
  // Regular files can be read again from the start, so they may be taken repeatedly. A folder is
  // recorded too, but ReadDescriptor refuses it right afterwards.
  const bool readOnce = !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
  for (const TInput& input : FRead)
    if (readOnce && input.ReadOnce && input.Device == status.st_dev && input.Inode == status.st_ino)
      throw TFileError(
          "it is the same pipe or terminal as an input read before, which can be read only once");
  FRead.push_back({status.st_dev, status.st_ino, readOnce, path});
}

std::optional<QString> TInputFiles::InputAt(const struct stat& status) const {
  // Device and inode identify the file itself, so a hard link or another spelling of the path is
  // found as well. The path returned is that of the earliest matching input.
  for (const TInput& input : FRead)
    if (input.Device == status.st_dev && input.Inode == status.st_ino) return input.Path;
  return std::nullopt;
}

std::string ReadWholeFile(const QString& path, const TReadLimits& limits, TInputFiles* inputs) {
  // Without blocking, so that a named pipe without a writer does not hold the open forever.
  const int descriptor =
      open(NativeFileName(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) ThrowSystemError(errno);
  // Closes the descriptor also when ReadDescriptor throws.
  const TDescriptor file(descriptor);
  return ReadDescriptor(file.Get(), path, limits, inputs);
}

std::string ReadStandardInput(const TReadLimits& limits, TInputFiles* inputs) {
  // No TDescriptor here: standard input stays open after the read.
  return ReadDescriptor(STDIN_FILENO, kStandardInput, limits, inputs);
}

std::string FileNameForMessage(const QString& path) {
  return QuotedForMessage(NativeFileName(path));
}

std::string ReadInputFile(const QString& path, TFileEncoding encoding, TInputFiles* inputs) {
  std::string content;
  try {
    content = path == kStandardInput ? ReadStandardInput(DefaultReadLimits(), inputs)
                                     : ReadWholeFile(path, DefaultReadLimits(), inputs);
  } catch (const TFileError& error) {
    throw TFileError("cannot read " + FileNameForMessage(path) + ": " + error.what());
  }
  // Stands outside the try block because InputFileText puts the file name into its own errors.
  return InputFileText(path, std::move(content), encoding);
}

std::string InputFileText(const QString& path, std::string content, TFileEncoding encoding) {
  // Windows-1251 content passes through unchanged, including a NUL and what follows it.
  if (encoding == TFileEncoding::Cp1251) return content;
  try {
    return Cp1251FromUtf8Text(content);
  } catch (const TTextEncodingError& error) {
    throw TTextEncodingError(FileNameForMessage(path) + ": " + error.what());
  }
}
