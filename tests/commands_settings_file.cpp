// The settings file: its format, what survives a rewrite, and writing it under faults.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <iterator>

#include "tests/support/FileSizeLimit.h"
#include "text/IniFile.h"
#include "text/SafeFile.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// Default given to ReadString where an absent key has to be told from one that holds an empty
// text.
const QString kMissing = u"<missing>"_s;

// Uses EXPECT because ASSERT can leave only functions that return void; a file that did not open
// yields empty bytes and the test goes on.
QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// A failed ASSERT leaves this helper but not the calling test. The destructor of QFile flushes and
// closes, so the bytes are in the file on return.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

TEST(IniFileTest, AwkwardValuesRoundTripThroughText) {
  // Texts that a bare "key=value" line could lose or misread: blanks at the ends, quotes,
  // backslashes, comment and section signs, and control characters, among them U+007F, U+0085 and
  // U+009F. A value's index is the number in its key.
  const QString values[] = {
      QString(),
      QStringLiteral("plain"),
      QStringLiteral("  blanks at both ends  "),
      QStringLiteral("\ttab in front"),
      QStringLiteral("\"quoted\""),
      QStringLiteral("a \"quote\" inside"),
      QStringLiteral("\""),
      QStringLiteral("back\\slash\\"),
      QStringLiteral("\\\"mixed\\\""),
      QStringLiteral("commas, semicolons; equals = and [brackets]"),
      QStringLiteral("; looks like a comment"),
      QStringLiteral("# looks like a comment"),
      QStringLiteral("[Looks.Like.Section]"),
      QStringLiteral("Кириллица: *фраза* №1"),
      QStringLiteral("line\nbreak\r\nand \x01 control"),
      QStringLiteral("   "),
      QString(QChar(0x7F)) + QStringLiteral("marked") + QChar(0x7F),
      QStringLiteral("next line\u0085and \u009F"),
  };
  TIniFile written;
  for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
    written.WriteString(QStringLiteral("Control.Field"), QStringLiteral("Key%1").arg(i), values[i]);

  // A text file: no control character but the line breaks.
  const QString text = QString::fromUtf8(written.ToBytes());
  // The values contain a tab, a carriage return and \x01, which must therefore be written as
  // escapes. A raw line feed would pass this loop, but would break the reading that follows.
  for (const QChar c : text)
    EXPECT_TRUE(c == u'\n' || c.category() != QChar::Other_Control) << int(c.unicode());
  const TIniFile::TReadResult read = TIniFile::FromBytes(written.ToBytes());
  // The streamed message is evaluated only when the assertion fails, so an empty error is not
  // dereferenced.
  ASSERT_FALSE(read.Error) << read.Error->toStdString();
  for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
    EXPECT_EQ(read.File.ReadString(QStringLiteral("Control.Field"), QStringLiteral("Key%1").arg(i),
                                   QStringLiteral("<missing>")),
              values[i])
        << "value " << i << ": " << values[i].toStdString();
}

TEST(IniFileTest, ReadsNumbersBooleansAndDefaults) {
  // Blanks around the equals sign and the carriage return are not part of the value, so Left reads
  // as -12. The second header, [main], continues [MAIN], which is why Top is found there.
  const TIniFile::TReadResult read = TIniFile::FromBytes(
      "; comment\n[MAIN]\nLeft = -12 \r\nMaxmized=1\nOff=0\nBig=7\nText=abc\n\n[main]\nTop=5\n");
  ASSERT_FALSE(read.Error);
  const TIniFile& file = read.File;
  EXPECT_EQ(file.ReadInteger(u"MAIN"_s, u"Left"_s, 0), -12);
  EXPECT_EQ(file.ReadInteger(u"Main"_s, u"TOP"_s, 0), 5) << "names ignore letter case";
  EXPECT_EQ(file.ReadInteger(u"MAIN"_s, u"Text"_s, 99), 99) << "not a number";
  EXPECT_EQ(file.ReadInteger(u"MAIN"_s, u"Width"_s, 853), 853) << "missing key";
  EXPECT_EQ(file.ReadInteger(u"Other"_s, u"Left"_s, 1), 1) << "missing section";
  EXPECT_TRUE(file.ReadBool(u"MAIN"_s, u"Maxmized"_s, false));
  EXPECT_TRUE(file.ReadBool(u"MAIN"_s, u"Big"_s, false)) << "any non-zero number";
  EXPECT_FALSE(file.ReadBool(u"MAIN"_s, u"Off"_s, true));
  EXPECT_TRUE(file.ReadBool(u"MAIN"_s, u"Text"_s, true)) << "not a number keeps the default";
}

TEST(IniFileTest, WritesBooleansAsOneAndZeroAndReplacesAKey) {
  TIniFile file;
  file.WriteBool(u"MAIN"_s, u"Maxmized"_s, true);
  file.WriteBool(u"Control.X"_s, u"Checked"_s, false);
  file.WriteInteger(u"MAIN"_s, u"Left"_s, -3);
  // Replaces the earlier 1 in its place and keeps the spelling first written. Left, written after
  // another section was begun, still lands in [MAIN].
  file.WriteString(u"main"_s, u"maxmized"_s, u"0"_s);
  EXPECT_EQ(file.ToBytes(), "[MAIN]\nMaxmized=0\nLeft=-3\n\n[Control.X]\nChecked=0\n");
}

TEST(IniFileTest, AFaultyLineStopsTheReadingAndKeepsWhatCameBefore) {
  struct TCase {
    const char16_t* Line;
    const char* Fault;
  };
  const TCase cases[] = {
      {u"Text=\"unclosed", "нет закрывающей кавычки"},
      {u"Text=\"bad \\q escape\"", "неверная последовательность"},
      {u"Text=\"short \\x4\"", "неверная последовательность"},
      {u"Text=\"closed\" and more", "лишний текст после закрывающей кавычки"},
      {u"no equals sign", "ожидается"},
      {u"=no key", "ожидается"},
  };
  for (const TCase& testCase : cases) {
    SCOPED_TRACE(QString::fromUtf16(testCase.Line).toStdString());
    const QString text =
        u"[A]\nBefore=1\n[B]\n"_s + QString::fromUtf16(testCase.Line) + u"\nAfter=1\n"_s;
    const TIniFile::TReadResult read = TIniFile::FromBytes(text.toUtf8());
    ASSERT_TRUE(read.Error);
    EXPECT_TRUE(read.Error->startsWith(u"строка 4: "_s)) << read.Error->toStdString();
    EXPECT_TRUE(read.Error->contains(QString::fromUtf8(testCase.Fault)))
        << read.Error->toStdString();
    EXPECT_EQ(read.File.ReadInteger(u"A"_s, u"Before"_s, 0), 1);
    EXPECT_EQ(read.File.ReadInteger(u"B"_s, u"After"_s, 0), 0);
  }
  EXPECT_TRUE(TIniFile::FromBytes("Key=1\n").Error) << "a key before any section";
}

TEST(IniFileTest, FilesMissingUnreadableOrNotUtf8) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_FALSE(TIniFile::Load(dir.filePath(u"missing.ini"_s)).Error) << "a missing file is empty";
  EXPECT_TRUE(TIniFile::Load(dir.path()).Error) << "a directory cannot be read";

  QFile latin1(dir.filePath(u"latin1.ini"_s));
  ASSERT_TRUE(latin1.open(QIODevice::WriteOnly));
  // In UTF-8 the byte E9 opens a three-byte character, which the letter t cannot continue, so the
  // line does not decode.
  latin1.write("[MAIN]\nText=\xE9t\xE9\n");
  latin1.close();
  const TIniFile::TReadResult read = TIniFile::Load(latin1.fileName());
  ASSERT_TRUE(read.Error);
  EXPECT_TRUE(read.Error->contains(u"UTF-8"_s));

  TIniFile file;
  file.WriteString(u"MAIN"_s, u"Text"_s, u"значение"_s);
  // Save returns a description of the failure and nothing on success: true here means refused, and
  // the false asserted next means written.
  EXPECT_TRUE(file.Save(dir.path())) << "a directory cannot be written";
  ASSERT_FALSE(file.Save(dir.filePath(u"good.ini"_s)));
  EXPECT_EQ(
      TIniFile::Load(dir.filePath(u"good.ini"_s)).File.ReadString(u"MAIN"_s, u"Text"_s, QString()),
      u"значение"_s);
}

TEST(IniFileTest, NamesAndValuesOfAnyShapeReadBackAsWritten) {
  // Half of a surrogate pair has no UTF-8 form and would turn into a replacement character if
  // converted directly, so it must be escaped to come back unchanged.
  const QString lone = QString(QChar(0xD800));
  // Section names and keys need the same protection as values: the key a=b must not be split at
  // its own equals sign, nor [whole] be taken for a header. The empty section name still needs a
  // header, or its key would join the section before it.
  const struct {
    QString Section, Key, Value;
  } cases[] = {
      {u"S"_s, u"[bracket"_s, u"value]"_s},
      {u"S"_s, u"[whole]"_s, u"[whole]"_s},
      {u"S"_s, u"a=b"_s, u"c=d"_s},
      {u"S"_s, u"; semicolon"_s, u"x"_s},
      {u"S"_s, u"# hash"_s, u"x"_s},
      {u"S"_s, QString(), u"empty key"_s},
      {u"S"_s, u"  blanks  "_s, u"  blanks  "_s},
      {u"S"_s, u"\"quoted\""_s, u"\"quoted\""_s},
      {u"S"_s, u"line\nbreak"_s, u"line\r\nbreak"_s},
      {u"S"_s, u"lone "_s + lone, lone + u" lone"_s},
      {u"S"_s, u"pair 😀"_s, u"😀"_s},
      {u" spaced section "_s, u"k"_s, u"v"_s},
      {u"\"quoted section\""_s, u"k"_s, u"v"_s},
      {u"[nested]"_s, u"k"_s, u"v"_s},
      {u"tab\tand\nbreak"_s, u"k"_s, u"v"_s},
      {QString(), u"k"_s, u"in the unnamed section"_s},
      {u"Кириллица"_s, u"Ключ"_s, u"Значение"_s},
  };
  TIniFile written;
  for (const auto& c : cases) written.WriteString(c.Section, c.Key, c.Value);
  const TIniFile::TReadResult read = TIniFile::FromBytes(written.ToBytes());
  ASSERT_FALSE(read.Error) << read.Error->toStdString() << "\n" << written.ToBytes().toStdString();
  for (const auto& c : cases)
    EXPECT_EQ(read.File.ReadString(c.Section, c.Key, kMissing), c.Value)
        << c.Section.toStdString() << " / " << c.Key.toStdString();
  // Writing out what was read gives the same bytes, so loading and saving without a change does
  // not alter the text.
  EXPECT_EQ(read.File.ToBytes(), written.ToBytes());
}

// Only the lines of the keys written change; everything else, before and after the faulty line,
// stays byte for byte, line breaks included. A value after the fault, which the reader did not
// take, stays as it was even when its key is written.
TEST(IniFileTest, ARewriteKeepsEveryLineItDidNotWrite) {
  const QByteArray original =
      "; kept by hand\r\n"
      "[MAIN]\r\n"
      "Left=10\r\n"
      "Mine = 7 \r\n"
      "\r\n"
      "[Control.ClauseEdit]\r\n"
      "this line is not understood\r\n"
      "Text=old\r\n"
      "[Other]\r\n"
      "Raw=\xE9t\xE9\r\n"
      "Key=\"unclosed";
  TIniFile::TReadResult read = TIniFile::FromBytes(original);
  ASSERT_TRUE(read.Error);
  EXPECT_EQ(*read.Error, u"строка 7: ожидается \"[раздел]\" или \"ключ=значение\""_s);
  EXPECT_EQ(read.File.ReadString(u"Control.ClauseEdit"_s, u"Text"_s, kMissing), kMissing)
      << "after the fault nothing is read";
  read.File.WriteInteger(u"MAIN"_s, u"Left"_s, 20);
  read.File.WriteInteger(u"MAIN"_s, u"Top"_s, 30);
  read.File.WriteString(u"Control.ClauseEdit"_s, u"Text"_s, u"new"_s);
  read.File.WriteString(u"Control.ClauseEdit"_s, u"Caret"_s, u"5"_s);
  read.File.WriteBool(u"Control.AddTextCheckBox"_s, u"Checked"_s, true);
  // Left changes in its own line, and Top goes after the last key of [MAIN], before the blank
  // line. Caret goes directly under its header, since below the faulty line it would not be read.
  // The new section goes to the end, where the last line first has to be given its line break.
  // Added lines end in CRLF like the rest.
  EXPECT_EQ(read.File.ToBytes().toStdString(),
            "; kept by hand\r\n"
            "[MAIN]\r\n"
            "Left=20\r\n"
            "Mine = 7 \r\n"
            "Top=30\r\n"
            "\r\n"
            "[Control.ClauseEdit]\r\n"
            "Caret=5\r\n"
            "this line is not understood\r\n"
            "Text=old\r\n"
            "[Other]\r\n"
            "Raw=\xE9t\xE9\r\n"
            "Key=\"unclosed\r\n"
            "\r\n"
            "[Control.AddTextCheckBox]\r\n"
            "Checked=1\r\n");
  EXPECT_EQ(read.File.ReadInteger(u"MAIN"_s, u"Top"_s, 0), 30);
  EXPECT_EQ(read.File.ReadString(u"Control.ClauseEdit"_s, u"Caret"_s, kMissing), u"5"_s)
      << "a new key goes where it is read";
}

TEST(IniFileTest, AFileThatIsNotUtf8KeepsItsBytes) {
  const QByteArray original = "[MAIN]\nText=\xE9t\xE9\n\xFF\xFE garbage\n";
  TIniFile::TReadResult read = TIniFile::FromBytes(original);
  ASSERT_TRUE(read.Error);
  EXPECT_EQ(*read.Error, u"строка 2: строка не в кодировке UTF-8"_s);
  read.File.WriteInteger(u"MAIN"_s, u"Left"_s, 1);
  EXPECT_EQ(read.File.ToBytes(), "[MAIN]\nLeft=1\nText=\xE9t\xE9\n\xFF\xFE garbage\n");
}

TEST(IniFileTest, AFailedSaveLeavesTheOldFileAsItWas) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"settings.ini"_s);
  const QByteArray original = "[MAIN]\nLeft=1\n";
  WriteBytes(path, original);
  TIniFile file = TIniFile::Load(path).File;
  // Each entry takes at least 50 bytes with its header, so 200 of them come to 10,000 or more, far
  // past the limit of 1024 set below.
  for (int i = 0; i < 200; ++i)
    file.WriteString(u"Control.Field%1"_s.arg(i), u"Text"_s, u"a value that fills the file"_s);
  {
    // Must end with this block, or the second save below would run into the limit too.
    const TFileSizeLimit limit(1024);
    const std::optional<QString> failure = file.Save(path);
    ASSERT_TRUE(failure) << "a short write is an error";
    EXPECT_FALSE(failure->isEmpty());
  }
  EXPECT_EQ(ReadBytes(path), original);
  // Hidden files are listed because a save's temporary has a name that starts with a dot; one left
  // behind would show here.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"settings.ini"_s});
  // The same object now saves in full, so the failed attempt did not damage what it holds.
  ASSERT_FALSE(file.Save(path));
  EXPECT_EQ(ReadBytes(path), file.ToBytes());
}

TEST(IniFileTest, AFileThatCannotBeReadIsNotSavedOver) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"settings.ini"_s);
  // Reading /dev/zero never reaches an end, so Load has to refuse it by its kind instead of
  // reading until the data stops.
  ASSERT_TRUE(QFile::link(u"/dev/zero"_s, path));
  TIniFile::TReadResult read = TIniFile::Load(path);
  ASSERT_TRUE(read.Error);
  EXPECT_TRUE(read.Error->contains(u"not a regular file or a pipe"_s)) << read.Error->toStdString();
  read.File.WriteInteger(u"MAIN"_s, u"Left"_s, 1);
  // The object remembers that its file could not be read, so Save refuses and repeats the reason;
  // the link must still point where it did.
  const std::optional<QString> failure = read.File.Save(path);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->contains(*read.Error)) << failure->toStdString();
  EXPECT_EQ(QFileInfo(path).symLinkTarget(), u"/dev/zero"_s);
}

// A failure's description reaches the user in Russian: as the toolkit translated it, or after a
// Russian sentence when it is the system's text in another language.
TEST(SafeFileTest, DescriptionsOfFailuresAreGivenInRussian) {
  // Russian text comes through unchanged, while other text is kept whole after a Russian sentence,
  // so the system's own wording is not lost.
  EXPECT_EQ(InProgramLanguage(u"Нет свободного места на устройстве"_s),
            u"Нет свободного места на устройстве"_s);
  EXPECT_EQ(InProgramLanguage(u"File too large"_s),
            u"Операция с файлом не удалась; описание системы: File too large"_s);
}

}  // namespace
