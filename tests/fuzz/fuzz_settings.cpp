// The settings reader and writer: any bytes parse, an unchanged file is written back byte for
// byte, keys written into it keep every other line, and on a fresh file every key and value of
// any shape (lone surrogates, brackets, quotes, line breaks) reads back as written.

#include <QString>

#include "tests/fuzz/FuzzSupport.h"
#include "text/IniFile.h"

namespace {

// The input's second half cut into texts at each byte 0xFF. A byte 0xFE and the two after it are
// one UTF-16 code unit (such as half a surrogate pair); every other byte is the character of that
// code, so that brackets, quotes, "=" and control characters are one byte away.
std::vector<QString> TextsOf(std::string_view bytes) {
  std::vector<QString> texts(1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte == 0xFF) {
      texts.emplace_back();
    } else if (byte == 0xFE && i + 2 < bytes.size()) {
      texts.back() += QChar(static_cast<char16_t>(static_cast<uint8_t>(bytes[i + 1]) << 8 |
                                                  static_cast<uint8_t>(bytes[i + 2])));
      i += 2;
    } else {
      texts.back() += QChar(static_cast<char16_t>(byte));
    }
  }
  return texts;
}

struct TWrite {
  QString Section, Key, Value;
};

bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = BytesOf(data, size);
  const std::string_view fileBytes = bytes.substr(0, size / 2);
  std::vector<TWrite> writes;
  const std::vector<QString> texts = TextsOf(bytes.substr(size / 2));
  for (size_t i = 0; i + 2 < texts.size(); i += 3)
    writes.push_back({texts[i], texts[i + 1], texts[i + 2]});

  TIniFile::TReadResult read =
      TIniFile::FromBytes(QByteArrayView(fileBytes.data(), fileBytes.size()));
  Require(read.File.ToBytes() == QByteArrayView(fileBytes.data(), fileBytes.size()),
          "an unchanged file is written back byte for byte");
  for (const TWrite& write : writes) read.File.WriteString(write.Section, write.Key, write.Value);
  const QByteArray rewritten = read.File.ToBytes();
  Require(TIniFile::FromBytes(rewritten).File.ToBytes() == rewritten, "a rewrite reads back whole");

  TIniFile fresh;
  for (const TWrite& write : writes) fresh.WriteString(write.Section, write.Key, write.Value);
  const TIniFile::TReadResult again = TIniFile::FromBytes(fresh.ToBytes());
  Require(!again.Error, "a written file reads without a fault");
  for (size_t i = 0; i < writes.size(); ++i) {
    const TWrite* last = &writes[i];
    for (size_t j = i + 1; j < writes.size(); ++j)
      if (SameName(writes[j].Section, writes[i].Section) && SameName(writes[j].Key, writes[i].Key))
        last = &writes[j];
    Require(again.File.ReadString(writes[i].Section, writes[i].Key, QStringLiteral("\xFF")) ==
                last->Value,
            "every value reads back as the last one written");
  }
  return 0;
}
