// The one writer of the program's files (the database file, the log, the questionnaire's CSV,
// settings.ini): the nodes it refuses to replace, what a replaced file keeps, links, and the
// temporaries of saves that were killed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/CommandContext.h"
#include "commands/LogCommands.h"
#include "commands/dbfile/DbFile.h"
#include "commands/questionnaire/AnketaResults.h"
#include "tests/support/RecordingHost.h"
#include "text/IniFile.h"
#include "text/SafeFile.h"
#include "text/TextLines.h"

namespace {

using namespace std::string_literals;

std::string Native(const QString& path) {
  return path.toStdString();
}

// Everything in the folder, hidden files included.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                QDir::NoDotAndDotDot);
}

void WriteBytes(const QString& path, const std::string& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << Native(path);
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string ReadBytes(const QString& path) {
  return ReadWholeFile(path);
}

struct stat StatusOf(const QString& path) {
  struct stat status {};
  EXPECT_EQ(lstat(Native(path).c_str(), &status), 0) << Native(path);
  return status;
}

mode_t ModeOf(const QString& path) {
  return StatusOf(path).st_mode & 07777;
}

// One of the program's saves aimed at a path: what it reported when it did not write the file
// (nothing when it wrote it).
struct TSave {
  const char* Name;
  std::function<std::optional<QString>(const QString& path)> Run;
};

// A save through a command: the message box it showed, which the log repeats after "Ошибка: ".
std::optional<QString> CommandFailure(const TRecordingHost& host) {
  if (host.Messages.empty()) return std::nullopt;
  const QString message = host.Messages.front();
  const std::string logged = "Ошибка: " + message.toStdString();
  const std::vector<std::string> log = host.LinesUtf8();
  EXPECT_NE(std::find(log.begin(), log.end(), logged), log.end()) << logged;
  return message;
}

const TSave kSaves[] = {
    {"the database file",
     [](const QString& path) {
       TRecordingHost host;
       TCommandContext context(host);
       context.Task().AddClause("abc", 1, false);
       host.DialogAnswers.push_back(path);
       const bool written = SaveCommand(context);
       const std::optional<QString> failure = CommandFailure(host);
       EXPECT_EQ(written, !failure);
       return failure;
     }},
    {"the log",
     [](const QString& path) {
       TRecordingHost host;
       TCommandContext context(host);
       host.DialogAnswers.push_back(path);
       SaveLogCommand(context, {"a line of the log"});
       return CommandFailure(host);
     }},
    {"the questionnaire's results",
     [](const QString& path) {
       TRecordingHost host;
       TCommandContext context(host);
       host.DialogAnswers.push_back(path);
       SaveAnketaResultsCommand(context, TAnketaResults{});
       return CommandFailure(host);
     }},
    {"settings.ini",
     [](const QString& path) {
       TIniFile settings;
       settings.WriteInteger("MAIN", "Left", 1);
       return settings.Save(path);
     }},
};

// A node that is not a regular file, made by the test in its own folder.
struct TNodeCase {
  const char* Kind;  // as the refusal names it
  std::function<bool(const std::string& path)> Make;
  bool NeedsRoot = false;
};

void PrintTo(const TNodeCase& node, std::ostream* out) {
  *out << node.Kind;
}

bool MakeSocket(const std::string& path) {
  const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (descriptor < 0 || path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const bool bound =
      bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(descriptor);
  return bound;
}

class SafeFileNodeTest : public testing::TestWithParam<TNodeCase> {};

// Aimed at a device, a pipe, a socket or a folder, every save refuses before it writes anything:
// the node stays as it was, and nothing else appears beside it.
TEST_P(SafeFileNodeTest, EverySaveRefusesANodeThatIsNoRegularFile) {
  const TNodeCase& node = GetParam();
  if (node.NeedsRoot && geteuid() != 0) GTEST_SKIP() << "making a device needs root";
  for (const TSave& save : kSaves) {
    SCOPED_TRACE(save.Name);
    QTemporaryDir dir;
    const QString path = dir.filePath("target");
    ASSERT_TRUE(node.Make(Native(path)));
    const struct stat before = StatusOf(path);
    const std::optional<QString> failure = save.Run(path);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith(QString::fromUtf8("Файл не записан: ") + path))
        << failure->toStdString();
    EXPECT_TRUE(failure->contains(QString::fromUtf8(node.Kind))) << failure->toStdString();
    const struct stat after = StatusOf(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(Entries(dir.path()), QStringList{"target"});
  }
}

const TNodeCase kNodes[] = {
    {"именованный канал", [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }},
    {"это папка", [](const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }},
    {"сокет", MakeSocket},
    // The numbers of the null device: were it written after all, nothing would be harmed.
    {"устройство",
     [](const std::string& path) {
       return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
     },
     true},
};

std::string NodeName(const testing::TestParamInfo<TNodeCase>& info) {
  const char* const names[] = {"NamedPipe", "Folder", "Socket", "CharacterDevice"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Nodes, SafeFileNodeTest, testing::ValuesIn(kNodes), NodeName);

// A regular file without its owner's write bit is read-only, also for root, who could write it.
TEST(SafeFileTest, EverySaveRefusesAReadOnlyFileAndLeavesItAsItWas) {
  for (const mode_t mode : {0444, 0400, 0555}) {
    for (const TSave& save : kSaves) {
      SCOPED_TRACE(save.Name + " on mode "s + std::to_string(mode));
      QTemporaryDir dir;
      const QString path = dir.filePath("target.txt");
      WriteBytes(path, "old\r\n");
      ASSERT_EQ(chmod(Native(path).c_str(), mode), 0);
      const std::optional<QString> failure = save.Run(path);
      ASSERT_TRUE(failure);
      EXPECT_EQ(*failure, QString::fromUtf8("Файл не записан: ") + path +
                              QString::fromUtf8(" — файл только для чтения (у его владельца нет "
                                                "права на запись)."));
      EXPECT_EQ(ReadBytes(path), "old\r\n");
      EXPECT_EQ(ModeOf(path), mode);
      EXPECT_EQ(Entries(dir.path()), QStringList{"target.txt"});
    }
  }
}

// Sets the process's umask for its lifetime.
class TUmask {
 public:
  explicit TUmask(mode_t mask) : FSaved(umask(mask)) {}
  ~TUmask() { umask(FSaved); }
  TUmask(const TUmask&) = delete;
  TUmask& operator=(const TUmask&) = delete;

 private:
  mode_t FSaved;
};

bool SaveBytes(const QString& path, const std::string& bytes) {
  TSafeFile file(path);
  return file.Open() && file.Write(bytes) && file.Commit();
}

TEST(SafeFileTest, AReplacedFileKeepsItsModeBitsAndANewOneTakesTheUmasks) {
  const TUmask mask(027);
  for (const mode_t mode : {0600, 0640, 0664, 0755, 0200}) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.txt");
    WriteBytes(path, "old");
    ASSERT_EQ(chmod(Native(path).c_str(), mode), 0);
    ASSERT_TRUE(SaveBytes(path, "new")) << mode;
    EXPECT_EQ(ModeOf(path), mode);
    ASSERT_EQ(chmod(Native(path).c_str(), 0600), 0);
    EXPECT_EQ(ReadBytes(path), "new") << mode;
  }
  QTemporaryDir dir;
  const QString fresh = dir.filePath("fresh.txt");
  ASSERT_TRUE(SaveBytes(fresh, "new"));
  EXPECT_EQ(ModeOf(fresh), 0640u);
}

// A link is followed, as far as it leads: the file at its end is replaced or refused, and the
// links stay links.
TEST(SafeFileTest, LinksAreFollowedToTheFileThatIsReplacedOrRefused) {
  QTemporaryDir dir;
  const auto at = [&](const char* name) { return dir.filePath(name); };
  WriteBytes(at("file.txt"), "old");
  ASSERT_EQ(mkfifo(Native(at("pipe")).c_str(), 0666), 0);
  ASSERT_EQ(symlink("file.txt", Native(at("link")).c_str()), 0);
  ASSERT_EQ(symlink(Native(at("link")).c_str(), Native(at("link to link")).c_str()), 0);
  ASSERT_EQ(symlink("pipe", Native(at("link to pipe")).c_str()), 0);
  ASSERT_EQ(symlink("later.txt", Native(at("dangling")).c_str()), 0);

  ASSERT_TRUE(SaveBytes(at("link to link"), "new"));
  EXPECT_EQ(ReadBytes(at("file.txt")), "new");
  EXPECT_TRUE(S_ISLNK(StatusOf(at("link")).st_mode));
  EXPECT_TRUE(S_ISLNK(StatusOf(at("link to link")).st_mode));

  TSafeFile toPipe(at("link to pipe"));
  EXPECT_FALSE(toPipe.Open());
  EXPECT_TRUE(toPipe.ErrorString().contains(QString::fromUtf8("именованный канал")));
  EXPECT_TRUE(S_ISFIFO(StatusOf(at("pipe")).st_mode));

  ASSERT_TRUE(SaveBytes(at("dangling"), "made"));
  EXPECT_EQ(ReadBytes(at("later.txt")), "made");
  EXPECT_TRUE(S_ISLNK(StatusOf(at("dangling")).st_mode));
  EXPECT_EQ(Entries(dir.path()), (QStringList{"dangling", "file.txt", "later.txt", "link",
                                              "link to link", "link to pipe", "pipe"}));
}

TEST(SafeFileTest, TemporariesAreNamedAfterTheirTargetAndKnownByThatName) {
  EXPECT_EQ(TemporaryNameFor("base.txt", "Ab12Cd"), ".base.txt.sentoria-tmp-Ab12Cd");
  EXPECT_TRUE(IsTemporaryNameOf(".base.txt.sentoria-tmp-Ab12Cd", "base.txt"));
  for (const char* other : {".base.txt.sentoria-tmp-Ab12C", ".base.txt.sentoria-tmp-Ab12Cde",
                            ".base.txt.sentoria-tmp-Ab.2Cd", ".other.txt.sentoria-tmp-Ab12Cd",
                            "base.txt.Ab12Cd", "base.txt"})
    EXPECT_FALSE(IsTemporaryNameOf(other, "base.txt")) << other;
  // A name as long as a file name may be still has a temporary that fits beside it.
  const std::string longest(255, 'n');
  const std::string temporary = TemporaryNameFor(longest, "Ab12Cd");
  EXPECT_EQ(temporary.size(), 255u);
  EXPECT_TRUE(IsTemporaryNameOf(temporary, longest));
  QTemporaryDir dir;
  EXPECT_TRUE(SaveBytes(dir.filePath(QString::fromStdString(longest)), "long"));
  EXPECT_EQ(Entries(dir.path()), QStringList{QString::fromStdString(longest)});
}

// A temporary that a killed save left behind is removed by the next save of the same file; those
// of other files, files that are not the program's, and the temporary of a save still running stay.
TEST(SafeFileTest, TheNextSaveRemovesTheTemporariesThatKilledSavesLeft) {
  QTemporaryDir dir;
  const QString target = dir.filePath("base.txt");
  WriteBytes(target, "old");
  const QString leftover = dir.filePath(".base.txt.sentoria-tmp-Left01");
  const QString others[] = {dir.filePath(".other.txt.sentoria-tmp-Left02"),
                            dir.filePath("base.txt.Left03")};
  WriteBytes(leftover, "half a fi");
  for (const QString& other : others) WriteBytes(other, "not ours to remove");

  TSafeFile running(target);
  ASSERT_TRUE(running.Open());
  ASSERT_TRUE(running.Write("a save still running"));
  ASSERT_TRUE(SaveBytes(target, "new"));
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_FALSE(QFile::exists(leftover));
  for (const QString& other : others) EXPECT_TRUE(QFile::exists(other)) << Native(other);
  EXPECT_EQ(Entries(dir.path()).size(), 4u) << "the running save's temporary stays";
  ASSERT_TRUE(running.Commit());
  EXPECT_EQ(ReadBytes(target), "a save still running");
  EXPECT_EQ(Entries(dir.path()).size(), 3u);
}

TEST(SafeFileTest, ASaveKilledMidwayLeavesTheOldFileWholeAndItsTemporaryGoesAtTheNextSave) {
  QTemporaryDir dir;
  const QString target = dir.filePath("base.txt");
  WriteBytes(target, "old");
  int halfway[2];
  ASSERT_EQ(pipe(halfway), 0);
  const pid_t child = fork();
  if (child == 0) {
    TSafeFile file(target);
    const bool written = file.Open() && file.Write("half of the new");
    const char done = written ? 'y' : 'n';
    (void)!write(halfway[1], &done, 1);
    pause();  // killed here
    _exit(0);
  }
  ASSERT_GT(child, 0);
  close(halfway[1]);
  char done = 0;
  ASSERT_EQ(read(halfway[0], &done, 1), 1);
  close(halfway[0]);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(done, 'y');
  EXPECT_EQ(ReadBytes(target), "old");
  const QStringList left = Entries(dir.path());
  ASSERT_EQ(left.size(), 2u) << left.join(' ').toStdString();
  EXPECT_TRUE(IsTemporaryNameOf(left.front().toStdString(), "base.txt"));
  ASSERT_TRUE(SaveBytes(target, "new"));
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_EQ(Entries(dir.path()), QStringList{"base.txt"});
}

}  // namespace
