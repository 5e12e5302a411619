/*
 * Converts Qt strings to and from two byte forms: Windows-1251 text and the system's file names.
 * The lossy conversion to Windows-1251 runs the strict one on a character at a time. File names
 * are read as UTF-8, with a lone surrogate standing for each byte that does not fit, and the way
 * back turns those surrogates into the same bytes.
 */
#include "Encoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "Utf8.h"

namespace {
constexpr const char* kCodePage = "windows-1251";
}

QString FromCp1251(std::string_view bytes) {
  QStringDecoder decoder(kCodePage);
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::optional<std::string> ToCp1251(QStringView text) {
  // Stateless makes an unfinished surrogate pair at the end of text an error instead of something
  // kept for a next call.
  QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
  const QByteArray bytes = encoder.encode(text);
  if (encoder.hasError()) return std::nullopt;
  return bytes.toStdString();
}

std::string ToCp1251Lossy(QStringView text) {
  std::string result;
  for (qsizetype i = 0; i < text.size();) {
    // A surrogate pair is converted as one piece, so a character outside the code page gives one
    // "?" and not two.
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
    // Bytes 0x80 to 0xFF map to 0xDC80 to 0xDCFF: 0xE9 becomes 0xDCE9. The valid run before the
    // byte is flushed first to keep the order.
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
