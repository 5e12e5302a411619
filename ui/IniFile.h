#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

// The settings file: an INI text in UTF-8 with "[section]" lines and "key=value" lines. Section
// and key names compare without regard to letter case; a later duplicate of a key wins. Lines
// that begin with ";" or "#" are comments, blank lines are skipped.
//
// Quoting rule, so that any text survives a round trip: a value is written bare when it does not
// begin or end with a blank or a tab, does not begin with a double quote and holds no character
// below code 32; every other value is written between double quotes, inside which a backslash is
// written as \\, a double quote as \" and a character below code 32 as \xHH (two hex digits).
// On reading, the text after the first "=" loses its blanks and tabs at both ends; when it then
// begins with a double quote it must be one quoted value as above, else it is taken as it is.
class TIniFile {
 public:
  // A parsed file and, when something could not be read, the description of the first problem;
  // File then holds everything before the line at fault.
  struct TReadResult;

  // Parses Text.
  static TReadResult FromText(QStringView text);
  // Reads the file at Path; a missing file is an empty one, without error.
  static TReadResult Load(const QString& path);

  // The stored value, or Default when the key is missing; an integer or Boolean value that is
  // not a decimal number gives Default too. A Boolean is true for any non-zero number.
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  int32_t ReadInteger(const QString& section, const QString& key, int32_t defaultValue) const;
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

  // Sets a value; a new section or key goes after the existing ones. Booleans are written 1 or 0.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int32_t value);
  void WriteBool(const QString& section, const QString& key, bool value);

  QString ToText() const;
  // Writes ToText() to Path in UTF-8; the old file is replaced only once the new one is
  // complete. Returns the description of a failure, or nothing.
  std::optional<QString> Save(const QString& path) const;

 private:
  struct TEntry {
    QString Key;
    QString Value;
  };
  struct TSection {
    QString Name;
    std::vector<TEntry> Entries;
  };

  const QString* Find(const QString& section, const QString& key) const;
  TSection& SectionNamed(const QString& name);

  std::vector<TSection> FSections;
};

struct TIniFile::TReadResult {
  TIniFile File;
  std::optional<QString> Error;
};
