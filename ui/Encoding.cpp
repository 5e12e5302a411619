/*
 * Converts between Windows-1251 bytes and Qt text. The strict conversion fails as a whole on one
 * unfit character; the lossy one calls it for each character and puts a question mark where it
 * fails.
 */
#include "Encoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {
constexpr const char* kCodePage = "windows-1251";
}

QString FromCp1251(std::string_view bytes) {
  QStringDecoder decoder(kCodePage);
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::optional<std::string> ToCp1251(QStringView text) {
  QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
  const QByteArray bytes = encoder.encode(text);
  if (encoder.hasError()) return std::nullopt;
  return bytes.toStdString();
}

std::string ToCp1251Lossy(QStringView text) {
  std::string result;
  for (qsizetype i = 0; i < text.size();) {
    // A surrogate pair is taken whole, so it yields one "?" and not two.
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const auto bytes = ToCp1251(text.mid(i, length));
    result += bytes ? *bytes : std::string("?");
    i += length;
  }
  return result;
}
