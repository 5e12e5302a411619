/*
 * Reads, changes and writes an INI file while keeping the bytes of the lines it does not change.
 * FromBytes cuts the bytes into lines, ParseLine says what each one is, and the lines go into
 * FLines in file order. FReadLines marks the lines before the first fault: only these answer Find
 * and have their values replaced, while the later ones are kept for writing. WriteString changes
 * or inserts lines, and ToBytes joins them again. Quoted and Unquoted are the two ends of the
 * escaping, so a change to one needs its match in the other.
 */
#include "text/IniFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringView>

#include "text/SafeFile.h"
#include "text/TextLines.h"

namespace {

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t';
}

QStringView TrimBlanks(QStringView text) {
  while (!text.isEmpty() && IsBlank(text.front())) text = text.mid(1);
  while (!text.isEmpty() && IsBlank(text.back())) text.chop(1);
  return text;
}

// Characters below code 32, code 127 (the last-line display's mark of a blank) and the control
// characters from 128 to 159, which would make the file no longer a text file.
bool IsControl(QChar c) {
  return c.unicode() < 32 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

// Whether Text[I] is half of a surrogate pair that is not completed.
bool IsUnpairedSurrogate(QStringView text, qsizetype i) {
  if (text[i].isHighSurrogate()) return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
  if (text[i].isLowSurrogate()) return i == 0 || !text[i - 1].isHighSurrogate();
  return false;
}

// A blank at an end would be trimmed by ParseLine, and a leading double quote would be read as the
// start of a quoted text. A quote further in needs nothing: a"b is written as it is.
bool NeedsQuotes(QStringView value) {
  if (value.isEmpty()) return false;
  if (IsBlank(value.front()) || IsBlank(value.back()) || value.front() == u'"') return true;
  for (qsizetype i = 0; i < value.size(); ++i)
    if (IsControl(value[i]) || IsUnpairedSurrogate(value, i)) return true;
  return false;
}

// A bare empty key is refused on reading, "=" would end the key early, and a leading ";" or "#"
// would make the line a comment. With "[" first, a line such as [a=b] would be read as a section.
bool KeyNeedsQuotes(QStringView key) {
  return key.isEmpty() || NeedsQuotes(key) || key.contains(u'=') || key.front() == u'[' ||
         key.front() == u';' || key.front() == u'#';
}

QString Quoted(QStringView value) {
  QString result = QStringLiteral("\"");
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c == u'\\' || c == u'"') {
      result += u'\\';
      result += c;
    } else if (IsControl(c)) {
      // Two digits are enough, as the codes that IsControl accepts end at 0x9F: a tab becomes
      // \x09.
      result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
    } else if (IsUnpairedSurrogate(value, i)) {
      result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
    } else {
      result += c;
    }
  }
  return result + u'"';
}

QString Written(QStringView text, bool quoted) {
  return quoted ? Quoted(text) : text.toString();
}

QByteArray EntryBytes(const QString& key, const QString& value) {
  return (Written(key, KeyNeedsQuotes(key)) + u'=' + Written(value, NeedsQuotes(value))).toUtf8();
}

QByteArray SectionBytes(const QString& name) {
  return (u'[' + Written(name, NeedsQuotes(name)) + u']').toUtf8();
}

int HexDigit(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// The number that Digits hex digits at Text[At] give, or -1.
int HexNumber(QStringView text, qsizetype at, int digits) {
  if (at + digits > text.size()) return -1;
  int number = 0;
  for (int i = 0; i < digits; ++i) {
    const int digit = HexDigit(text[at + i]);
    if (digit < 0) return -1;
    number = number * 16 + digit;
  }
  return number;
}

// The quoted text at the start of Text (which begins with a double quote): its value and the
// length of the quoted form, or the description of its fault.
struct TUnquoted {
  QString Value;
  qsizetype Length = 0;
  std::optional<QString> Error;
};

// Length counts both quotes. For "a\"b" the backslash at 2 adds the quote at 3 to the value and
// steps past it, so the quote at 5 ends the text: the value is a"b and the length 6.
TUnquoted Unquoted(QStringView text) {
  QString value;
  for (qsizetype i = 1; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'"') return {value, i + 1, std::nullopt};
    if (c != u'\\') {
      value += c;
      continue;
    }
    // A backslash at the very end gives a null character here, which fits no sequence and leads to
    // the error.
    const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
    const int digits = next == u'x' ? 2 : next == u'u' ? 4 : 0;
    const int number = digits > 0 ? HexNumber(text, i + 2, digits) : -1;
    if (next == u'\\' || next == u'"') {
      value += next;
      ++i;
    } else if (number >= 0) {
      value += QChar(static_cast<char16_t>(number));
      i += 1 + digits;
    } else {
      return {{}, 0, QString::fromUtf8("неверная последовательность после \"\\\"")};
    }
  }
  return {{}, 0, QString::fromUtf8("нет закрывающей кавычки")};
}

// A value or name: quoted when it begins with a double quote, then nothing may follow it.
TUnquoted WholeValue(QStringView text) {
  // Bare text is taken literally, so the backslash in C:\new begins no sequence.
  if (!text.startsWith(u'"')) return {text.toString(), text.size(), std::nullopt};
  TUnquoted unquoted = Unquoted(text);
  if (!unquoted.Error && unquoted.Length != text.size())
    unquoted.Error = QString::fromUtf8("лишний текст после закрывающей кавычки");
  return unquoted;
}

// What a line of the file says.
struct TParsedLine {
  enum class TKind { Section, Entry, Other } Kind = TKind::Other;
  QString Name;  // section name or key
  QString Value;
  std::optional<QString> Error;
};

TParsedLine ParseLine(QStringView rawLine) {
  const QStringView line = TrimBlanks(rawLine);
  if (line.isEmpty() || line.front() == u';' || line.front() == u'#') return {};
  if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
    const TUnquoted name = WholeValue(TrimBlanks(line.mid(1, line.size() - 2)));
    return {TParsedLine::TKind::Section, name.Value, {}, name.Error};
  }
  QString key;
  qsizetype equals = -1;
  if (line.front() == u'"') {
    const TUnquoted quotedKey = Unquoted(line);
    if (quotedKey.Error) return {TParsedLine::TKind::Other, {}, {}, quotedKey.Error};
    const QStringView rest = TrimBlanks(line.mid(quotedKey.Length));
    if (rest.startsWith(u'=')) {
      key = quotedKey.Value;
      // The line is already trimmed, so rest reaches to its end and the difference is the place of
      // "=": for "k" = v it is 7 - 3 = 4.
      equals = line.size() - rest.size();
    }
  } else {
    // The first "=" divides, so a=b=c gives the key a and the value b=c; a line that begins with
    // "=" is refused.
    equals = line.indexOf(u'=');
    if (equals > 0) key = TrimBlanks(line.first(equals)).toString();
    if (key.isEmpty()) equals = -1;
  }
  if (equals < 0)
    return {TParsedLine::TKind::Other,
            {},
            {},
            QString::fromUtf8("ожидается \"[раздел]\" или \"ключ=значение\"")};
  const TUnquoted value = WholeValue(TrimBlanks(line.mid(equals + 1)));
  return {TParsedLine::TKind::Entry, key, value.Value, value.Error};
}

QString LineError(size_t lineNumber, const QString& description) {
  return QString::fromUtf8("строка %1: %2").arg(lineNumber).arg(description);
}

bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsBlankLine(const QByteArray& bytes) {
  return bytes.trimmed().isEmpty();
}

}  // namespace

TIniFile::TReadResult TIniFile::FromBytes(QByteArrayView bytes) {
  TReadResult result;
  TIniFile& file = result.File;
  std::optional<QString> section;
  for (qsizetype start = 0; start < bytes.size();) {
    const qsizetype newLine = bytes.indexOf('\n', start);
    const qsizetype end = newLine < 0 ? bytes.size() : newLine;
    TLine line;
    line.Bytes = bytes.sliced(start, end - start).toByteArray();
    line.Break = newLine < 0 ? QByteArray() : QByteArray("\n");
    if (line.Bytes.endsWith('\r')) {
      line.Bytes.chop(1);
      line.Break.prepend('\r');
    }
    start = end + 1;

    QByteArrayView content = line.Bytes;
    // Only the view skips the byte order mark; line.Bytes keeps it, so ToBytes writes it back.
    if (file.FLines.empty() && content.startsWith("\xEF\xBB\xBF")) content = content.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(content);
    TParsedLine parsed;
    if (decoder.hasError())
      parsed.Error = QString::fromUtf8("строка не в кодировке UTF-8");
    else
      parsed = ParseLine(text);
    if (parsed.Kind == TParsedLine::TKind::Section && !parsed.Error) {
      section = parsed.Name;
      line.Kind = TLineKind::Section;
      line.Section = parsed.Name;
    } else if (parsed.Kind == TParsedLine::TKind::Entry && !parsed.Error) {
      if (section) {
        line.Kind = TLineKind::Entry;
        line.Section = *section;
        line.Key = parsed.Name;
        line.Value = parsed.Value;
      } else {
        parsed.Error = QString::fromUtf8("ключ вне раздела");
      }
    }
    if (parsed.Error && !result.Error) {
      result.Error = LineError(file.FLines.size() + 1, *parsed.Error);
      file.FReadLines = file.FLines.size();
    }
    file.FLines.push_back(std::move(line));
  }
  if (!result.Error) file.FReadLines = file.FLines.size();
  return result;
}

TIniFile::TReadResult TIniFile::Load(const QString& path) {
  if (!QFile::exists(path)) return {};
  try {
    return FromBytes(QByteArray::fromStdString(ReadWholeFile(path)));
  } catch (const TFileError& error) {
    TReadResult result;
    result.Error = InProgramLanguage(QString::fromUtf8(error.what()));
    // Makes Save refuse, since it would otherwise replace the file that could not be read with an
    // empty one.
    result.File.FUnreadable = result.Error;
    return result;
  }
}

// The loop does not stop at a match, so the last of several equal keys counts. The pointer goes
// into FLines and is good only until a line is inserted.
const TIniFile::TLine* TIniFile::Find(const QString& section, const QString& key) const {
  const TLine* found = nullptr;
  for (size_t i = 0; i < FReadLines; ++i) {
    const TLine& line = FLines[i];
    if (line.Kind == TLineKind::Entry && SameName(line.Section, section) && SameName(line.Key, key))
      found = &line;
  }
  return found;
}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
  const TLine* line = Find(section, key);
  return line ? line->Value : defaultValue;
}

int32_t TIniFile::ReadInteger(const QString& section, const QString& key,
                              int32_t defaultValue) const {
  const TLine* line = Find(section, key);
  bool ok = false;
  const int32_t number = line ? line->Value.toInt(&ok, 10) : 0;
  // Text that is no whole number, or one that does not fit in 32 bits, gives the default.
  return ok ? number : defaultValue;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  // Any number but 0 is true; a word such as "true" is no number and gives the default.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  bool found = false;
  for (size_t i = 0; i < FLines.size(); ++i) {
    TLine& line = FLines[i];
    if (line.Kind != TLineKind::Entry || !SameName(line.Section, section) ||
        !SameName(line.Key, key))
      continue;
    // Set before the check below, so an entry that stands only past the fault is not added a
    // second time.
    found = true;
    // The reader did not take the value: it stays as the file has it.
    if (i >= FReadLines) continue;
    line.Value = value;
    // line.Key keeps the spelling the file has, but blanks around "=" are lost.
    line.Bytes = EntryBytes(line.Key, value);
  }
  if (found) return;
  TLine entry{TLineKind::Entry, section, key, value, EntryBytes(key, value), {}};
  if (const std::optional<size_t> at = InsertionPointIn(section)) {
    Insert(*at, std::move(entry));
    return;
  }
  // An empty line sets the new section off, unless the file is empty or already ends with a blank
  // line.
  if (!FLines.empty() && !IsBlankLine(FLines.back().Bytes)) Insert(FLines.size(), TLine{});
  Insert(FLines.size(), TLine{TLineKind::Section, section, {}, {}, SectionBytes(section), {}});
  Insert(FLines.size(), std::move(entry));
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int32_t value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<size_t> TIniFile::InsertionPointIn(const QString& section) const {
  std::optional<size_t> inReadPart;
  std::optional<size_t> anywhere;
  for (size_t header = 0; header < FLines.size(); ++header) {
    if (FLines[header].Kind != TLineKind::Section || !SameName(FLines[header].Section, section))
      continue;
    size_t last = header;
    size_t lastRead = header;
    for (size_t i = header + 1; i < FLines.size() && FLines[i].Kind != TLineKind::Section; ++i) {
      // Blank lines do not move the place, so a new entry goes before the gap to the next section.
      // With the header at 0, entries at 1 and 2 and a blank line at 3, the place is 3.
      if (IsBlankLine(FLines[i].Bytes)) continue;
      last = i;
      if (i < FReadLines) lastRead = i;
    }
    anywhere = last + 1;
    // This place is at most FReadLines, so Insert counts the new line as read and Find sees it;
    // that is why it is preferred below.
    if (header < FReadLines) inReadPart = lastRead + 1;
  }
  return inReadPart ? inReadPart : anywhere;
}

void TIniFile::Insert(size_t index, TLine line) {
  // Worked out before the insertion; at an index equal to FReadLines the new line extends the read
  // part.
  const bool read = index <= FReadLines;
  line.Break = NewLineBreak();
  // Without this the new line would run on in the last one when the file ends without a line
  // break.
  if (index == FLines.size() && !FLines.empty() && FLines.back().Break.isEmpty())
    FLines.back().Break = line.Break;
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
  if (read) ++FReadLines;
}

// The first break found decides, so a file with "\r\n" gets "\r\n" in its new lines too.
QByteArray TIniFile::NewLineBreak() const {
  for (const TLine& line : FLines)
    if (!line.Break.isEmpty()) return line.Break;
  return "\n";
}

QByteArray TIniFile::ToBytes() const {
  QByteArray bytes;
  for (const TLine& line : FLines) bytes += line.Bytes + line.Break;
  return bytes;
}

std::optional<QString> TIniFile::Save(const QString& path) const {
  if (FUnreadable)
    return QString::fromUtf8("файл не удалось прочитать, он оставлен как есть: ") + *FUnreadable;
  const QByteArray bytes = ToBytes();
  TSafeFile file(path);
  if (!file.Open() || !file.Write(std::string_view(bytes.constData(), bytes.size())) ||
      !file.Commit())
    return file.ErrorString();
  return std::nullopt;
}
