/*
 * Keeps settings in memory as a list of sections, each with a list of entries, in the order they
 * first appeared, and turns them into text and back. Loading decodes the bytes and parses them
 * line by line, storing values through the same method that callers use; saving builds the whole
 * text before writing it. Lookups walk the lists, and numbers and Booleans are held as strings
 * that are converted at each read.
 */
#include "IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t';
}

QStringView TrimBlanks(QStringView text) {
  while (!text.isEmpty() && IsBlank(text.front())) text = text.mid(1);
  while (!text.isEmpty() && IsBlank(text.back())) text.chop(1);
  return text;
}

bool NeedsQuotes(QStringView value) {
  if (value.isEmpty()) return false;
  // Reading trims blanks at both ends and takes a leading double quote as the start of a quoted
  // value, so these values would come back changed or be refused if written bare.
  if (IsBlank(value.front()) || IsBlank(value.back()) || value.front() == u'"') return true;
  for (const QChar c : value)
    if (c.unicode() < 32) return true;
  return false;
}

QString Quoted(QStringView value) {
  QString result = QStringLiteral("\"");
  for (const QChar c : value) {
    if (c == u'\\' || c == u'"') {
      result += u'\\';
      result += c;
    } else if (c.unicode() < 32) {
      // Two digits with a leading zero, as the reader expects: a line feed, code 10, becomes \x0a
      // and cannot break the line.
      result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
    } else {
      result += c;
    }
  }
  return result + u'"';
}

int HexDigit(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// The value of a quoted text (it begins with a double quote), or the description of its fault.
struct TUnquoted {
  QString Value;
  std::optional<QString> Error;
};

TUnquoted Unquoted(QStringView text) {
  QString value;
  // Starts after the opening quote. The closing one must be the last character; running out of the
  // loop means there was none.
  for (qsizetype i = 1; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'"') {
      if (i + 1 != text.size())
        return {{}, QString::fromUtf8("лишний текст после закрывающей кавычки")};
      return {value, std::nullopt};
    }
    if (c != u'\\') {
      value += c;
      continue;
    }
    // A backslash at the very end gives a null character here, which matches no escape and so ends
    // in the error below.
    const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
    if (next == u'\\' || next == u'"') {
      value += next;
      ++i;
    } else if (next == u'x' && i + 3 < text.size() && HexDigit(text[i + 2]) >= 0 &&
               HexDigit(text[i + 3]) >= 0) {
      // For \x0a this is 0 * 16 + 10 = 10. The 3 skips the x and both digits; the loop's own step
      // does the rest.
      value += QChar(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
      i += 3;
    } else {
      return {{}, QString::fromUtf8("неверная последовательность после \"\\\"")};
    }
  }
  return {{}, QString::fromUtf8("нет закрывающей кавычки")};
}

QString LineError(qsizetype lineNumber, const QString& description) {
  return QString::fromUtf8("строка %1: %2").arg(lineNumber).arg(description);
}

}  // namespace

TIniFile::TReadResult TIniFile::FromText(QStringView text) {
  TReadResult result;
  // Points into the list of sections, whose elements may move when one is added. Here that happens
  // only at a section line, which sets the pointer anew; the write at the end of the loop finds
  // its section already there.
  TSection* section = nullptr;
  qsizetype lineNumber = 0;
  for (QStringView rawLine : text.split(u'\n')) {
    ++lineNumber;
    // Removes the rest of a CR LF line end, which TrimBlanks does not count as a blank.
    if (rawLine.endsWith(u'\r')) rawLine.chop(1);
    const QStringView line = TrimBlanks(rawLine);
    if (line.isEmpty() || line.front() == u';' || line.front() == u'#') continue;
    if (line.front() == u'[' && line.back() == u']') {
      section = &result.File.SectionNamed(TrimBlanks(line.mid(1, line.size() - 2)).toString());
      continue;
    }
    // Only the first "=" splits the line, so "a=b=c" is key a with value b=c.
    const qsizetype equals = line.indexOf(u'=');
    const QStringView key = equals > 0 ? TrimBlanks(line.first(equals)) : QStringView();
    if (key.isEmpty()) {
      result.Error =
          LineError(lineNumber, QString::fromUtf8("ожидается \"[раздел]\" или \"ключ=значение\""));
      return result;
    }
    if (!section) {
      result.Error = LineError(lineNumber, QString::fromUtf8("ключ вне раздела"));
      return result;
    }
    const QStringView rawValue = TrimBlanks(line.mid(equals + 1));
    QString value = rawValue.toString();
    if (rawValue.startsWith(u'"')) {
      TUnquoted unquoted = Unquoted(rawValue);
      if (unquoted.Error) {
        result.Error = LineError(lineNumber, *unquoted.Error);
        return result;
      }
      value = std::move(unquoted.Value);
    }
    // Overwrites an entry of the same name, which is how a later duplicate wins.
    result.File.WriteString(section->Name, key.toString(), value);
  }
  return result;
}

TIniFile::TReadResult TIniFile::Load(const QString& path) {
  QFile file(path);
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) return {{}, file.errorString()};
  const QByteArray bytes = file.readAll();
  // readAll returns what it got even when it fails, so the error state has to be asked separately.
  if (file.error() != QFileDevice::NoError) return {{}, file.errorString()};
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) return {{}, QString::fromUtf8("файл не в кодировке UTF-8")};
  return FromText(text);
}

// The result points into the stored entry, so it must not be kept across a change to the settings.
const QString* TIniFile::Find(const QString& section, const QString& key) const {
  for (const TSection& candidate : FSections) {
    if (candidate.Name.compare(section, Qt::CaseInsensitive) != 0) continue;
    for (const TEntry& entry : candidate.Entries)
      if (entry.Key.compare(key, Qt::CaseInsensitive) == 0) return &entry.Value;
  }
  return nullptr;
}

TIniFile::TSection& TIniFile::SectionNamed(const QString& name) {
  for (TSection& section : FSections)
    if (section.Name.compare(name, Qt::CaseInsensitive) == 0) return section;
  return FSections.emplace_back(TSection{name, {}});
}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
  const QString* value = Find(section, key);
  return value ? *value : defaultValue;
}

int32_t TIniFile::ReadInteger(const QString& section, const QString& key,
                              int32_t defaultValue) const {
  const QString* value = Find(section, key);
  bool ok = false;
  // ok stays false for a missing key, so one test covers that as well as text that is no number or
  // is out of range.
  const int32_t number = value ? value->toInt(&ok, 10) : 0;
  return ok ? number : defaultValue;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  TSection& target = SectionNamed(section);
  for (TEntry& entry : target.Entries) {
    if (entry.Key.compare(key, Qt::CaseInsensitive) == 0) {
      entry.Value = value;
      return;
    }
  }
  target.Entries.push_back({key, value});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int32_t value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TIniFile::ToText() const {
  QString text;
  for (const TSection& section : FSections) {
    if (!text.isEmpty()) text += u'\n';
    text += u'[' + section.Name + QStringLiteral("]\n");
    for (const TEntry& entry : section.Entries)
      text +=
          entry.Key + u'=' + (NeedsQuotes(entry.Value) ? Quoted(entry.Value) : entry.Value) + u'\n';
  }
  return text;
}

std::optional<QString> TIniFile::Save(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  const QByteArray bytes = ToText().toUtf8();
  // Until commit succeeds the data sits apart from the target; leaving early discards it and the
  // old file stays.
  if (file.write(bytes) != bytes.size() || !file.commit()) return file.errorString();
  return std::nullopt;
}
