#pragma once

#include <sys/stat.h>

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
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

// Where a NUL byte ends a text: the line it stands in (from 1, as SplitTextLines counts them)
// and the number of bytes after it, which are not read.
struct TNulEnd {
  size_t Line = 0;
  uint64_t BytesLeft = 0;
};
// Where the first NUL byte of Bytes ends the text, or nothing when Bytes holds none.
std::optional<TNulEnd> NulEndOf(std::string_view bytes);
// What a NUL byte did to the text of the file at Path (as messages name it), for standard error
// and Python's warnings (UTF-8): "NAME: line 2 ends the text at a NUL byte; the 12 bytes after it
// are not read". Nothing when Content holds no NUL byte.
std::optional<std::string> NulEndNote(const QString& path, std::string_view content);
// The same for the log (Windows-1251), in the window's language.
std::optional<std::string> NulEndLogLine(const QString& path, std::string_view content);

// Whether Bytes, as far as a Windows-1251 text reads them (up to a NUL byte), are well-formed
// UTF-8 that holds a character beyond ASCII: a file written in UTF-8 and read as Windows-1251.
bool LooksLikeUtf8(std::string_view bytes);
// What to tell of the file at Path, read as Windows-1251, whose Content LooksLikeUtf8, for
// standard error and Python's warnings (UTF-8): "NAME: read as Windows-1251, but it is well-formed
// UTF-8 ...; if it is written in UTF-8, read it with " and Remedy ("--encoding utf-8"). Nothing
// when it does not look so.
std::optional<std::string> Utf8LookNote(const QString& path, std::string_view content,
                                        std::string_view remedy);
// The same for the window's log (Windows-1251), in its language, naming the console's option and
// the module's.
std::optional<std::string> Utf8LookLogLine(const QString& path, std::string_view content);

// What to tell of the file at Path, read as Content, on standard error or in Python's warnings:
// its NulEndNote, and with WarnOfUtf8Look (a text read as Windows-1251 where UTF-8 is not
// expected) its Utf8LookNote with Remedy.
std::vector<std::string> ReadingNotes(const QString& path, std::string_view content,
                                      bool warnOfUtf8Look, std::string_view remedy);
// The same for the window's log: NulEndLogLine, and with WarnOfUtf8Look Utf8LookLogLine.
std::vector<std::string> ReadingLogLines(const QString& path, std::string_view content,
                                         bool warnOfUtf8Look);

// Line without the bytes of code 32 or less at both ends.
std::string TrimControls(std::string_view line);

// What a file that is read whole may cost: its largest size, and how long a named pipe that no
// program writes to yet is waited for.
struct TReadLimits {
  uint64_t MaxBytes;
  std::chrono::milliseconds WriterWait;
};

// A quarter of the memory the process may still take (so that its lines and what is made of
// them fit too), and two seconds for a writer.
TReadLimits DefaultReadLimits();

// The files read so far, known by the device and inode of what was opened. One that can be read
// only once (a pipe, a terminal: what is read of it is gone) and is named again under any name
// ("-", /dev/stdin, /proc/self/fd/0) is refused instead of read as empty; and a file about to be
// written can be told from every input, so that no output takes an input's place.
class TInputFiles {
 public:
  // Notes the open file Descriptor, read under the name Path; throws TFileError when it can be
  // read only once and was read before.
  void Take(int descriptor, const QString& path);
  // The name of the input that is the file of Status, or nothing when it is none of them.
  std::optional<QString> InputAt(const struct stat& status) const;

 private:
  struct TInput {
    uint64_t Device;
    uint64_t Inode;
    bool ReadOnce;
    QString Path;
  };
  std::vector<TInput> FRead;
};

// The whole content of the file at Path, read once: a regular file, a pipe or a terminal (until
// its end of input). Throws TFileError with a clear description for anything else (a directory,
// a device such as /dev/zero), for a file larger than Limits allow and for a named pipe that no
// program opens for writing within Limits.WriterWait; and with the system's description when
// the file cannot be opened or read. With Inputs, the file is noted there (and one that can be read
// only once and was read before is refused).
std::string ReadWholeFile(const QString& path, const TReadLimits& limits = DefaultReadLimits(),
                          TInputFiles* inputs = nullptr);
// The whole of standard input, under the same rules.
std::string ReadStandardInput(const TReadLimits& limits = DefaultReadLimits(),
                              TInputFiles* inputs = nullptr);

// The file name that stands for standard input.
inline const QString kStandardInput = QStringLiteral("-");

// How a text file that the program reads is written: Windows-1251 bytes, or UTF-8.
enum class TFileEncoding { Cp1251, Utf8 };

// Path as messages name it: its bytes, made safe to show (QuotedForMessage).
std::string FileNameForMessage(const QString& path);

// The whole content of the input file at Path (kStandardInput: standard input) in Windows-1251,
// converted from UTF-8 when Encoding says it is written so (Cp1251FromUtf8Text). Throws TFileError
// "cannot read NAME: why", or TTextEncodingError "NAME: line N: why".
std::string ReadInputFile(const QString& path, TFileEncoding encoding,
                          TInputFiles* inputs = nullptr);
// Content, the bytes of the input file at Path read elsewhere, as ReadInputFile gives them.
std::string InputFileText(const QString& path, std::string content, TFileEncoding encoding);
