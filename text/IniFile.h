#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The settings file: an INI text in UTF-8 with "[section]" lines and "key=value" lines. Section
// and key names compare without regard to letter case; a later duplicate of a key wins. Lines
// that begin with ";" or "#" are comments, blank lines are skipped.
//
// Quoting rule, so that any name and any text survive a round trip: a value is written bare when
// it does not begin or end with a blank or a tab, does not begin with a double quote and holds no
// control character (below code 32, or from 127 to 159) and no unpaired surrogate; every other
// value is written between double quotes, inside which a backslash is written as \\, a double
// quote as \", a control character as \xHH and an unpaired surrogate as \uHHHH (hex digits). A
// key is quoted the same way also when it is empty, holds "=" or begins with "[", ";" or "#"; a
// section name (inside its brackets) when a value would be.
//
// Reading stops at the first line that is not understood (not a section, entry, comment or blank
// line, an entry before any section, or bytes that are not UTF-8): what comes before it is read,
// the rest is not. Every line is kept as it was read, so writing the file back changes only the
// lines of the keys that were written: a written key replaces the value of each line in the part
// that is read that holds it; a key that stands only in the part that is not read keeps its value
// there as it is, since the reader never took it; a new key goes after the last line of its
// section (in the part that is read, when the section is there), a new section at the end of the
// file.
class TIniFile {
 public:
  // A parsed file and, when something could not be read, the description of the first problem.
  struct TReadResult;

  // Parses Bytes.
  static TReadResult FromBytes(QByteArrayView bytes);
  // Reads the file at Path; a missing file is an empty one, without error. A file that exists but
  // cannot be read (see ReadWholeFile) gives an empty result that refuses to be saved over it.
  static TReadResult Load(const QString& path);

  // The stored value, or Default when the key is missing; an integer or Boolean value that is
  // not a decimal number gives Default too. A Boolean is true for any non-zero number.
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  int32_t ReadInteger(const QString& section, const QString& key, int32_t defaultValue) const;
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

  // Sets a value (but one that stands only after the first line not understood). Booleans are
  // written 1 or 0.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int32_t value);
  void WriteBool(const QString& section, const QString& key, bool value);

  QByteArray ToBytes() const;
  // Writes ToBytes() to Path, every write checked; the old file is replaced only once the new
  // one is complete on the disk. Returns the description of a failure, or nothing.
  std::optional<QString> Save(const QString& path) const;

 private:
  enum class TLineKind { Section, Entry, Other };
  struct TLine {
    TLineKind Kind = TLineKind::Other;
    QString Section;  // the section the line stands in; a section line's own name
    QString Key;
    QString Value;
    QByteArray Bytes;  // the line as it is written, without its line break
    QByteArray Break;  // the line break after it ("\n", "\r\n", or none at the end)
  };

  const TLine* Find(const QString& section, const QString& key) const;
  // Where a new entry of Section goes: after the last non-blank line of the section's last
  // block (preferring the blocks that are read), or nothing when the file lacks the section.
  std::optional<size_t> InsertionPointIn(const QString& section) const;
  void Insert(size_t index, TLine line);
  QByteArray NewLineBreak() const;

  std::vector<TLine> FLines;
  size_t FReadLines = 0;               // the lines before the first one that is not understood
  std::optional<QString> FUnreadable;  // why the loaded file could not be read
};

struct TIniFile::TReadResult {
  TIniFile File;
  std::optional<QString> Error;
};
