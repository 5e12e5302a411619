// Reading a file whole: what may be read, within which limits, and file names of any bytes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "text/Cp1251Literal.h"
#include "text/Encoding.h"
#include "text/TextLines.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// A read may return up to 100 bytes, and a named pipe may stay 200 ms without a writer. Low values
// let a test cross either limit with little data and little waiting.
constexpr TReadLimits kSmall{100, 200ms};

std::string NativePath(const QTemporaryDir& dir, const std::string& name) {
  // The name is appended as raw bytes, so a test can pass one that is not valid UTF-8.
  return NativeFileName(dir.path()) + "/" + name;
}

void WriteNative(const std::string& path, const std::string& bytes) {
  // O_TRUNC lets a test replace the content of the same path. On a named pipe this open blocks
  // until a reader opens the other end. A failed ASSERT leaves just this helper, and the calling
  // test goes on.
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0) << path;
  EXPECT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(file);
}

// The message of the TFileError that Read throws, or "<no error>".
template <class Read>
std::string FailureOf(Read read) {
  // An exception of another type is not caught here and fails the test that called.
  try {
    read();
  } catch (const TFileError& error) {
    return error.what();
  }
  return "<no error>";
}

TEST(ReadWholeFileTest, ReadsARegularFileUpToTheLimit) {
  QTemporaryDir dir;
  const std::string path = NativePath(dir, "base.txt");
  // The limit is inclusive: 100 bytes come back whole, and the 101st turns the read into an error.
  WriteNative(path, std::string(100, 'a'));
  EXPECT_EQ(ReadWholeFile(FileNameFromNative(path), kSmall), std::string(100, 'a'));
  WriteNative(path, std::string(101, 'a'));
  EXPECT_EQ(FailureOf([&] { ReadWholeFile(FileNameFromNative(path), kSmall); }),
            "the file is larger than the 100 bytes that the program can hold");
}

TEST(ReadWholeFileTest, RefusesWhatIsNeitherAFileNorAPipe) {
  QTemporaryDir dir;
  // The two devices are character devices, one endless and one empty, and both are refused by
  // kind. The last two messages are the system's own error texts.
  const struct {
    QString Path;
    std::string Failure;
  } cases[] = {
      {QStringLiteral("/dev/zero"), "not a regular file or a pipe"},
      {QStringLiteral("/dev/null"), "not a regular file or a pipe"},
      {dir.path(), "Is a directory"},
      {dir.filePath("missing.txt"), "No such file or directory"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FailureOf([&] { ReadWholeFile(c.Path, kSmall); }), c.Failure) << c.Path.toStdString();
}

// The path is built from dir, so dir has to be declared first. The pipe is made in SetUp because
// ASSERT macros need a function that returns void.
struct NamedPipeTest : testing::Test {
  QTemporaryDir dir;
  std::string path = NativePath(dir, "pipe");
  void SetUp() override { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }
};

TEST_F(NamedPipeTest, WithoutAWriterTheReadEndsWithAnError) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FailureOf([&] { ReadWholeFile(FileNameFromNative(path), kSmall); }),
            "no program writes to this named pipe");
  // This is a lower bound: the read must not give up before the full 200 ms have passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kSmall.WriterWait);
}

TEST_F(NamedPipeTest, AWriterThatComesLaterIsReadToItsEnd) {
  // The writer opens the pipe about 50 ms after the read begins, well within the 5 s allowed. When
  // WriteNative closes its end, the reader sees the end of the data.
  std::jthread writer([&] {
    std::this_thread::sleep_for(50ms);
    WriteNative(path, "line one\nline two\n");
  });
  EXPECT_EQ(ReadWholeFile(FileNameFromNative(path), {100, 5s}), "line one\nline two\n");
}

TEST_F(NamedPipeTest, AnEndlessWriterIsStoppedAtTheLimit) {
  // Once the reader gives up and closes the pipe, the next write would raise SIGPIPE and end the
  // whole test program. With the signal ignored, write returns -1 and the loop stops.
  const sighandler_t saved = signal(SIGPIPE, SIG_IGN);
  std::jthread writer([&] {
    const int pipe = open(path.c_str(), O_WRONLY);
    // Fifteen chunks make 960 bytes, so the sixteenth, at 1024, crosses the limit of 1000.
    const std::string chunk(64, 'z');
    while (pipe >= 0 && write(pipe, chunk.data(), chunk.size()) > 0) {
    }
    close(pipe);
  });
  EXPECT_EQ(FailureOf([&] {
              ReadWholeFile(FileNameFromNative(path), {1000, 5s});
            }),
            "the file is larger than the 1000 bytes that the program can hold");
  // The thread may still be in its last write, so it must finish before the old signal handling
  // returns.
  writer.join();
  signal(SIGPIPE, saved);
}

TEST(NativeFileNameTest, EveryByteStringSurvivesTheRoundTrip) {
  // Valid UTF-8 stands beside stray bytes, a lead byte without its successor, an encoded surrogate
  // and an overlong form; each must come back byte for byte.
  const std::string names[] = {
      "plain.txt", "Кириллица.txt",          "\xFF\xFE.txt",      "cp1251 \xCF\xF0\xE8\xE2\xE5\xF2",
      "cut \xD0",  "surrogate \xED\xA0\x80", "overlong \xC0\xAF", "emoji \xF0\x9F\x98\x80 \x80",
  };
  for (const std::string& name : names)
    EXPECT_EQ(NativeFileName(FileNameFromNative(name)), name) << name;
  EXPECT_EQ(FileNameFromNative("Кириллица"), QStringLiteral("Кириллица")) << "valid UTF-8 as is";
}

TEST(NativeFileNameTest, AFileWhoseNameIsNotUtf8OpensByThatName) {
  QTemporaryDir dir;
  const std::string path = NativePath(dir, "\xCF\xF0\xE8\xE2\xE5\xF2.txt");
  WriteNative(path, "phrase+\r\n");
  EXPECT_EQ(ReadWholeFile(FileNameFromNative(path), kSmall), "phrase+\r\n");
  unlink(path.c_str());  // a name that the directory's own clean-up cannot spell
}

TEST(Utf8TextFileTest, BecomesWindows1251WithItsLineBreaksAsTheyAre) {
  const struct {
    std::string Utf8;
    std::string Cp1251;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\xEF\xBB\xBF"
       "Ёж+\r\nх\ry\n\n",
       Cp1251("Ёж+\r\nх\ry\n\n")},
      {"№ «a» — €\n", Cp1251("№ «a» — €\n")},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp1251FromUtf8Text(c.Utf8), c.Cp1251) << c.Utf8;
}

TEST(Utf8TextFileTest, ACharacterOutsideWindows1251OrABadSequenceNamesItsLine) {
  const struct {
    std::string Utf8;
    std::string Message;
  } cases[] = {
      {"ok\r\nstill ok\r\nа中b\r\n", "line 3: the character 中 (U+4E2D) is not in Windows-1251"},
      {"a\rb\rc\n😀", "line 4: the character 😀 (U+1F600) is not in Windows-1251"},
      {"a\n\xD0\n", "line 2: not well-formed UTF-8"},
      {"a\xC2\x85", "line 1: the character \\xC2\\x85 (U+0085) is not in Windows-1251"},
      {"\xEF\xBB\xBFok\r\n\xC0\xAF", "line 2: not well-formed UTF-8"},
      // A NUL byte, which ends the text of a Windows-1251 file, is no text in UTF-8.
      {"ab+\r\ncd\0ef+\r\ngh+\r\nij"s, "line 2: a NUL byte, which is not text"},
      {"\0"s, "line 1: a NUL byte, which is not text"},
  };
  for (const auto& c : cases) {
    try {
      Cp1251FromUtf8Text(c.Utf8);
      ADD_FAILURE() << c.Message;
    } catch (const TTextEncodingError& error) {
      EXPECT_EQ(error.what(), c.Message);
    }
  }
}

// A NUL byte ends a Windows-1251 text: where, and what is left unread, as the messages tell it.
TEST(NulEndTest, TellsTheLineOfTheNulAndTheBytesAfterIt) {
  const struct {
    std::string Bytes;
    std::optional<size_t> Line;
    uint64_t Left = 0;
  } cases[] = {
      {"ab+\r\ncd\0ef+\r\ngh+\r\nij"s, 2, 12},
      {"\0"s, 1, 0},
      {"a\rb\n\r\nc\0\0x"s, 4, 2},  // CR, LF and CR LF end a line each
      {"a\r\n\0"s, 2, 0},
      {"no NUL\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<TNulEnd> end = NulEndOf(c.Bytes);
    ASSERT_EQ(end.has_value(), c.Line.has_value()) << c.Bytes;
    if (!end) continue;
    EXPECT_EQ(end->Line, *c.Line) << c.Bytes;
    EXPECT_EQ(end->BytesLeft, c.Left) << c.Bytes;
  }
  EXPECT_EQ(NulEndNote("/x/db.txt", "ab+\r\ncd\0ef+\r\ngh+\r\nij"s),
            "/x/db.txt: line 2 ends the text at a NUL byte; the 12 bytes after it are not read");
  EXPECT_EQ(NulEndNote("-", "a\0b"s),
            "-: line 1 ends the text at a NUL byte; the 1 byte after it "
            "is not read");
  EXPECT_EQ(NulEndNote("/x/db.txt", "abc"), std::nullopt);
  EXPECT_EQ(FromCp1251(NulEndLogLine("/x/db.txt", "ab\0cd"s).value()).toStdString(),
            "Файл /x/db.txt: байт NUL в строке 1 кончает текст; не прочитано байт после него: 2");
}

// A text read as Windows-1251 that is well-formed UTF-8 with a character beyond ASCII looks like
// a file written in UTF-8; the messages name the option that reads it so.
TEST(Utf8LookTest, WellFormedUtf8BeyondAsciiIsTold) {
  const struct {
    std::string Bytes;
    bool Looks;
  } cases[] = {
      {"кот спит+\r\n", true},           // this source file is UTF-8
      {Cp1251("кот спит+\r\n"), false},  // Windows-1251: C0-FF run on, no UTF-8
      {"plain ASCII\r\n", false},        // the same in either encoding
      {"", false},
      {"\xEF\xBB\xBF"s + "abc", true},  // a byte order mark
      {"ab\0\xFF\xFE"s + "ёж", false},  // a NUL ends the text before anything else
      {"ёж\0\xFF\xFE"s, true},          // only what is read counts
      {"ёж \xE0\xE1", false},           // one byte that is not UTF-8 is enough
      {"\xC0\xAF", false},              // an overlong form is not well-formed
      {Cp1251("Рё"), true},             // Windows-1251 that happens to be UTF-8 ("и")
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeUtf8(c.Bytes), c.Looks) << c.Bytes;
  EXPECT_EQ(Utf8LookNote("/x/db.txt", "ёж", "--encoding utf-8"),
            "/x/db.txt: read as Windows-1251, but it is well-formed UTF-8 with characters beyond "
            "ASCII; if it is written in UTF-8, read it with --encoding utf-8");
  EXPECT_EQ(Utf8LookNote("/x/db.txt", "abc", "--encoding utf-8"), std::nullopt);
  EXPECT_EQ(FromCp1251(Utf8LookLogLine("/x/db.txt", "ёж").value()).toStdString(),
            "Файл /x/db.txt: текст похож на UTF-8, а читается как Windows-1251; файл в UTF-8 "
            "читают sentoria-cli --encoding utf-8 и модуль Python (encoding=\"utf-8\")");
}

}  // namespace
