#include "text/Encoding.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

#include "util/Utf8.h"

namespace {
constexpr const char* kCodePage = "windows-1251";
}

QString FromCp1251(std::string_view bytes) {
  QStringDecoder decoder(kCodePage);
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::optional<std::string> ToCp1251(QStringView text) {
  // Nothing is held over for a next call, so the text is judged by itself.
  QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
  const QByteArray bytes = encoder.encode(text);
  if (encoder.hasError()) return std::nullopt;
  return bytes.toStdString();
}

std::string ToCp1251Lossy(QStringView text) {
  std::string result;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const auto bytes = ToCp1251(text.mid(i, length));
    result += bytes ? *bytes : std::string("?");
    i += length;
  }
  return result;
}

namespace {
constexpr char16_t kFirstByteStandIn = 0xDC80;
constexpr char16_t kLastByteStandIn = 0xDCFF;
}  // namespace

QString FileNameFromNative(std::string_view bytes) {
  QString name;
  size_t runStart = 0;
  const auto flushRun = [&](size_t end) {
    name += QString::fromUtf8(bytes.data() + runStart, static_cast<qsizetype>(end - runStart));
  };
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = Utf8SequenceLength(bytes, at);
    if (length > 0) {
      at += length;
      continue;
    }
    flushRun(at);
    // Byte 0xE9 becomes 0xDC80 - 0x80 + 0xE9 = U+DCE9. The cast to uint8_t keeps a byte from 0x80
    // up from counting as negative where char is signed.
    name +=
        QChar(static_cast<char16_t>(kFirstByteStandIn - 0x80 + static_cast<uint8_t>(bytes[at])));
    runStart = ++at;
  }
  flushRun(bytes.size());
  return name;
}

std::string NativeFileName(QStringView name) {
  std::string bytes;
  qsizetype runStart = 0;
  const auto flushRun = [&](qsizetype end) {
    bytes += name.mid(runStart, end - runStart).toUtf8().toStdString();
  };
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i].unicode();
    if (unit < kFirstByteStandIn || unit > kLastByteStandIn) continue;
    if (i > 0 && name[i - 1].isHighSurrogate()) continue;
    flushRun(i);
    bytes += static_cast<char>(unit - kFirstByteStandIn + 0x80);
    runStart = i + 1;
  }
  flushRun(name.size());
  return bytes;
}

namespace {

// Line (from 1) of Text as it reads it: "line N: " and what is wrong with it.
[[noreturn]] void ThrowLineError(size_t line, const std::string& what) {
  throw TTextEncodingError("line " + std::to_string(line) + ": " + what);
}

// The character written as "X (U+XXXX)", X made safe to show (QuotedForMessage).
std::string DescribedCharacter(const QString& character) {
  return QuotedForMessage(character.toStdString()) + " (U+" +
         QString::number(character.toUcs4().front(), 16)
             .toUpper()
             .rightJustified(4, u'0')
             .toStdString() +
         ")";
}

// One line of a UTF-8 text in Windows-1251; throws naming Line.
std::string Cp1251FromUtf8Line(std::string_view utf8, size_t line) {
  // fromUtf8 would put U+FFFD for malformed bytes without reporting an error, so the bytes are
  // checked before it.
  for (size_t at = 0; at < utf8.size();) {
    if (utf8[at] == '\0') ThrowLineError(line, "a NUL byte, which is not text");
    const size_t length = Utf8SequenceLength(utf8, at);
    if (length == 0) ThrowLineError(line, "not well-formed UTF-8");
    at += length;
  }
  try {
    return Cp1251OfText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  } catch (const TTextEncodingError& error) {
    ThrowLineError(line, error.what());
  }
}

}  // namespace

std::string Cp1251OfText(QStringView text) {
  if (std::optional<std::string> bytes = ToCp1251(text)) return std::move(*bytes);
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString character = text.mid(i, length).toString();
    if (!ToCp1251(character))
      throw TTextEncodingError("the character " + DescribedCharacter(character) +
                               " is not in Windows-1251");
    i += length;
  }
  // Reached only when each character converts by itself though the whole text did not.
  throw TTextEncodingError("not in Windows-1251");
}

std::string Cp1251FromUtf8Text(std::string_view utf8) {
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  std::string text;
  size_t line = 1;
  size_t start = 0;
  // Equality lets an empty text, or the empty line after a last line break, pass through once and
  // end the loop.
  while (start <= utf8.size()) {
    const size_t lineBreak = std::min(utf8.find_first_of("\r\n", start), utf8.size());
    text += Cp1251FromUtf8Line(utf8.substr(start, lineBreak - start), line);
    if (lineBreak == utf8.size()) break;
    // "\r\n" is one break, so it counts as one line.
    const size_t breakLength = utf8.substr(lineBreak, 2) == "\r\n" ? 2 : 1;
    text += utf8.substr(lineBreak, breakLength);
    start = lineBreak + breakLength;
    ++line;
  }
  return text;
}
