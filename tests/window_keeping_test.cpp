// What the window keeps for its user: unsaved phrases before anything throws them away (also at a
// close during a long command), the file named for the database, the log in a file, and the
// phrases typed before.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <ostream>

#include "tests/window_fixture.h"
#include "text/IniFile.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// Checks that phrases held in no file are offered for saving before a command discards them, and
// that file names, the log and the phrase history are kept as the user expects. One table lists
// the discarding commands; parameterized tests run each of them against each reply to the save
// question and against databases with nothing to lose. Dialogs are mostly answered from queues
// filled in advance, so the order in which a command shows its dialogs decides the order of the
// answers. Tests that loop over cases create a new window in each round and clear the recordings
// that would spoil the next one.
const QString kSaveQuestion = u"Сохранить изменения БД?"_s;

// The lambdas in the tables below are not members of the fixture, so the protected members they
// need are made public here. Questions and Answers stay protected, for the test bodies alone.
class TKeepingTest : public TWindowTest {
 public:
  // What the commands of the tables below reach.
  using TWindowTest::Control;
  using TWindowTest::FileAnswers;
  using TWindowTest::FilePath;
  using TWindowTest::Form;
  using TWindowTest::LogLines;
  using TWindowTest::WriteFile;

  // QAbstractButton covers push buttons and tool buttons alike, so callers need not know the kind.
  // The button's handler, with the dialogs it shows, has run when Click returns.
  void Click(const char* name) {
    QTest::mouseClick(&Control<QAbstractButton>(name), Qt::LeftButton);
  }

  // Types Text into the phrase field in place of its text and presses Enter.
  void Enter(const QString& text) {
    QLineEdit& clause = Control<QLineEdit>("ClauseEdit");
    // The first key typed replaces the selection, so an empty text would leave the old phrase in
    // place. What Enter then does depends on the window's current action; the history tests set it
    // to AddTextButton through settings.ini.
    clause.selectAll();
    QTest::keyClicks(&clause, text);
    QTest::keyClick(&clause, Qt::Key_Return);
  }

  // Presses the adding button itself, so unlike Enter it does not depend on the current action. A
  // phrase added this way counts as unsaved.
  void AddPhrase(const QString& text) {
    Control<QLineEdit>("ClauseEdit").setText(text);
    Click("AddTextButton");
  }

  int32_t PhraseCount() const { return Form->Context().Task().ClauseCount(); }

  // A database file of Count phrases, written as Name.
  QString DataBaseFile(const QString& name, int count) const {
    QByteArray text;
    // A count of 2 gives "phrase0\r\nphrase1\r\n". A file that already has this name is
    // overwritten.
    for (int i = 0; i < count; ++i) text += "phrase" + QByteArray::number(i) + "\r\n";
    WriteFile(name, text);
    return FilePath(name);
  }

  // Whether the log has Line after the last line that begins with Start.
  bool LoggedAfter(const QString& start, const QString& line) const {
    const QStringList log = LogLines();
    // Goes back from the end, and the first match decides: a Line logged before the last Start
    // does not count. Start has to match just the beginning of a log line, Line the whole of one.
    // Without a Start line the answer is false.
    for (qsizetype i = log.size() - 1; i >= 0; --i)
      if (log[i].startsWith(start)) return log.mid(i + 1).contains(line);
    return false;
  }
};

// A command that throws the database away, as the user starts it. Run queues the answers of the
// file dialogs it shows itself (a save that the question leads to takes the first answer queued
// before); WentOn tells whether it got past the question.
struct TDiscardingCommand {
  // Also becomes part of the test's name, so it must be unique in the table and keep to letters
  // and digits.
  const char* Name;
  std::function<void(TKeepingTest&)> Run;
  std::function<bool(const TKeepingTest&)> WentOn;
};

// GoogleTest finds this function by the argument's type and prints the name instead of the raw
// bytes of the parameter.
void PrintTo(const TDiscardingCommand& command, std::ostream* out) {
  *out << command.Name;
}

// The place in the answer queue follows the order of the dialogs. A load asks for its file after
// the save, so its name goes behind: saved-0.txt, other.txt. The questionnaire asks for its file
// before the save, so its name goes in front: clear.anc, saved-0.txt.
const TDiscardingCommand kDiscardingCommands[] = {
    {"ClearTaskButton", [](TKeepingTest& test) { test.Click("ClearTaskButton"); },
     [](const TKeepingTest& test) {
       return test.LogLines().contains(u"БД очищена"_s) && test.PhraseCount() == 0;
     }},
    {"LoadWithoutAppending",
     [](TKeepingTest& test) {
       // The question comes before the dialog that chooses the file to load.
       test.FileAnswers.push_back(test.DataBaseFile(u"other.txt"_s, 2));
       test.Click("SelectFileBTN");
     },
     [](const TKeepingTest& test) { return test.LogLines().contains(u"Загружено фраз: 2"_s); }},
    {"TestButton", [](TKeepingTest& test) { test.Click("TestButton"); },
     [](const TKeepingTest& test) {
       // contains on a list compares whole lines; joining the log lets a part of a line be found.
       return test.LogLines().back().startsWith(kFooterStart) &&
              test.LogLines().join(u'\n').contains(u"Итого, ошибок: "_s);
     }},
    {"AnketaClear",
     [](TKeepingTest& test) {
       test.WriteFile(u"clear.anc"_s, ";$CLEAR\r\nq\r\nqa\r\n");
       // The questionnaire's dialog comes first, the question at its ";$CLEAR".
       test.FileAnswers.push_front(test.FilePath(u"clear.anc"_s));
       test.Click("DoAnketaActionButton");
     },
     [](const TKeepingTest& test) {
       // The clearing has to come after the start of this questionnaire, and the questionnaire has
       // to reach its end.
       return test.LoggedAfter(u"Проведение анкетирования файлом "_s, u"БД очищена"_s) &&
              test.LogLines().contains(u"Анкетирование завершено."_s);
     }},
    {"Close", [](TKeepingTest& test) { test.Form->close(); },
     [](const TKeepingTest& test) { return !test.Form->isVisible(); }},
};

// How the question is answered: Да with a save that is written, Да with a save that fails, Нет,
// Отмена.
enum class TReply { Save, FailingSave, No, Cancel };

// Adds the command as a parameter, so each TEST_P of this class runs once per row of the table.
class TSaveQuestionTest : public TKeepingTest,
                          public testing::WithParamInterface<TDiscardingCommand> {};

TEST_P(TSaveQuestionTest, UnsavedPhrasesAreOfferedToBeSavedFirstAndOnlyWhatIsAnsweredHappens) {
  const TDiscardingCommand& command = GetParam();
  const std::pair<TReply, const char*> replies[] = {{TReply::Save, "Да"},
                                                    {TReply::FailingSave, "Да, failing"},
                                                    {TReply::No, "Нет"},
                                                    {TReply::Cancel, "Отмена"}};
  // The rounds share one fixture object, so recordings and unused answers are cleared first. After
  // a failing save, for instance, other.txt is still queued and would answer a dialog of the next
  // round.
  for (const auto& [reply, name] : replies) {
    SCOPED_TRACE(name);
    Questions.clear();
    SaveDialogs.clear();
    Messages.clear();
    FileAnswers.clear();
    Start();
    AddPhrase(u"abc+"_s);
    ASSERT_TRUE(Questions.empty()) << "adding asks nothing";
    const QString savedFile = FilePath(u"saved-%1.txt"_s.arg(static_cast<int>(reply)));
    if (reply == TReply::Save) FileAnswers.push_back(savedFile);
    // Nothing creates the directory "missing", so the file cannot be written.
    if (reply == TReply::FailingSave) FileAnswers.push_back(FilePath(u"missing/saved.txt"_s));
    // Both save replies answer Yes; they differ in the file name queued above.
    Answers = {reply == TReply::No       ? THost::TAnswer::No
               : reply == TReply::Cancel ? THost::TAnswer::Cancel
                                         : THost::TAnswer::Yes};
    command.Run(*this);

    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].Text, kSaveQuestion);
    EXPECT_TRUE(Questions[0].OfferedCancel);
    const bool saves = reply == TReply::Save || reply == TReply::FailingSave;
    EXPECT_EQ(SaveDialogs.size(), saves ? 1u : 0u) << "Да saves as the save button does";
    if (reply == TReply::Save) {
      // ReadFile puts the directory in front itself, so it gets just the name after the last
      // slash.
      EXPECT_TRUE(ReadFile(savedFile.mid(savedFile.lastIndexOf(u'/') + 1)).endsWith("abc+\r\n"));
    }
    if (reply == TReply::FailingSave) {
      EXPECT_EQ(Messages.size(), 1u) << "the failure is told";
      EXPECT_TRUE(LogLines().join(u'\n').contains(u"Ошибка: "_s));
    }
    // A failed save stops the command just as Отмена does: the phrases are still in no file, so
    // going on would lose them.
    const bool goesOn = reply == TReply::Save || reply == TReply::No;
    EXPECT_EQ(command.WentOn(*this), goesOn);
    if (!goesOn) {
      EXPECT_EQ(PhraseCount(), 1) << "the database is kept";
      EXPECT_TRUE(Form->isVisible());
    }
    Form.reset();
  }
}

TEST_P(TSaveQuestionTest, NothingIsAskedWhenNoPhraseIsUnsaved) {
  const TDiscardingCommand& command = GetParam();
  struct TCase {
    const char* Why;
    std::function<void(TKeepingTest&)> Before;
  };
  const TCase cases[] = {
      {"an empty database", [](TKeepingTest&) {}},
      {"a database just saved",
       [](TKeepingTest& test) {
         test.AddPhrase(u"abc+"_s);
         test.FileAnswers.push_back(test.FilePath(u"saved.txt"_s));
         test.Click("SaveButton");
       }},
      {"a database just loaded",
       [](TKeepingTest& test) {
         // Three phrases, while the load in the command table brings two, so its check for
         // "Загружено фраз: 2" cannot be met by this preparation.
         test.FileAnswers.push_back(test.DataBaseFile(u"loaded.txt"_s, 3));
         test.Click("SelectFileBTN");
       }},
      {"a database loaded and a forecast made",
       [](TKeepingTest& test) {
         test.FileAnswers.push_back(test.DataBaseFile(u"loaded.txt"_s, 3));
         test.Click("SelectFileBTN");
         // A forecast adds no phrase, so it must not make the database count as unsaved.
         test.Control<QLineEdit>("ClauseEdit").setText(u"phr"_s);
         test.Click("ShowExpectationsButton");
       }},
  };
  for (const TCase& testCase : cases) {
    SCOPED_TRACE(testCase.Why);
    FileAnswers.clear();
    Start();
    testCase.Before(*this);
    // Drops what the preparation asked. The check for no questions is needed beside WentOn,
    // because an unexpected question would be answered Нет from the empty queue and the command
    // would go on all the same.
    Questions.clear();
    command.Run(*this);
    EXPECT_TRUE(Questions.empty());
    EXPECT_TRUE(command.WentOn(*this));
    Form.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, TSaveQuestionTest, testing::ValuesIn(kDiscardingCommands),
                         [](const testing::TestParamInfo<TDiscardingCommand>& info) {
                           return std::string(info.param.Name);
                         });

TEST_F(TKeepingTest, PhrasesAppendedToALoadedDatabaseAreNotUnsavedButTypedOnesStay) {
  Start();
  // With the box checked a load adds to the database instead of replacing it.
  Control<QCheckBox>("AddTextCheckBox").setChecked(true);
  FileAnswers.push_back(DataBaseFile(u"first.txt"_s, 2));
  Click("SelectFileBTN");
  FileAnswers.push_back(DataBaseFile(u"second.txt"_s, 3));
  Click("SelectFileBTN");
  EXPECT_FALSE(Form->Context().HasUnsavedPhrases()) << "every phrase is in a file";

  AddPhrase(u"typed"_s);
  FileAnswers.push_back(FilePath(u"first.txt"_s));
  Click("SelectFileBTN");
  // 2 and 3 loaded, 1 typed, and first.txt loaded again for 2 more make 8, so phrases already
  // present are added once more.
  EXPECT_EQ(PhraseCount(), 8);
  EXPECT_TRUE(Form->Context().HasUnsavedPhrases()) << "the typed phrase is in none";

  Control<QCheckBox>("AnswerIncludeToDBCheckBox").setChecked(true);
  Control<QCheckBox>("AddTextCheckBox").setChecked(false);
  FileAnswers.push_back(FilePath(u"first.txt"_s));
  Click("SelectFileBTN");  // answered Нет
  // The load replaced the database and the typed phrase went with it. Starting from nothing
  // unsaved, the last check can be met by the included answer alone.
  ASSERT_FALSE(Form->Context().HasUnsavedPhrases());
  Control<QLineEdit>("ClauseEdit").setText(u"phr"_s);
  Click("SentoriaButton");
  EXPECT_TRUE(Form->Context().HasUnsavedPhrases()) << "an answer included in the database";
}

TEST_F(TKeepingTest, AfterTheBatteryOrAClearingQuestionnaireTheSaveButtonAsksForANewName) {
  const struct {
    const char* Name;
    std::function<void(TKeepingTest&)> Run;
  } commands[] = {
      {"the battery", [](TKeepingTest& test) { test.Click("TestButton"); }},
      {"a questionnaire",
       [](TKeepingTest& test) {
         // Clears the database and then adds xyz+, so it no longer holds what the loaded file
         // does.
         test.WriteFile(u"fill.anc"_s, ";$CLEAR\r\n;$START_ADD\r\nxyz+\r\n;$END_ADD\r\n");
         test.FileAnswers.push_back(test.FilePath(u"fill.anc"_s));
         test.Click("DoAnketaActionButton");
       }},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.Name);
    Start();
    const QString loaded = DataBaseFile(u"base.txt"_s, 2);
    FileAnswers.push_back(loaded);
    Click("SelectFileBTN");
    // The name has to be there before the command, or its absence afterwards would prove nothing.
    ASSERT_EQ(Control<QLineEdit>("DataBaseEdit").text(), loaded);
    command.Run(*this);
    EXPECT_TRUE(Control<QLineEdit>("DataBaseEdit").text().isEmpty())
        << "no file holds what the database now does";
    SaveDialogs.clear();
    // No answer is queued, so the dialog is cancelled. A save that went to the old name without
    // asking would change base.txt, which is compared below.
    Click("SaveButton");
    ASSERT_EQ(SaveDialogs.size(), 1u);
    EXPECT_TRUE(SaveDialogs[0].FileName.isEmpty()) << "the save asks for a name";
    EXPECT_EQ(ReadFile(u"base.txt"_s), "phrase0\r\nphrase1\r\n") << "the old file is untouched";
    Form.reset();
  }
}

// Closing while a load runs: Нет lets it run on; Да breaks it off, and the window closes once it
// has ended, after the save question where phrases are unsaved.
TEST_F(TKeepingTest, AClosePendingDuringACommandBreaksItOffAndClosesWhenItHasEnded) {
  const struct {
    const char* Why;
    bool Unsaved;
  } cases[] = {{"nothing unsaved", false}, {"a typed phrase unsaved", true}};
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Why);
    Questions.clear();
    Start();
    if (testCase.Unsaved) AddPhrase(u"typed"_s);
    // Appending discards nothing, so the load itself asks no save question and the questions
    // counted below are those of the close.
    Control<QCheckBox>("AddTextCheckBox").setChecked(true);
    const QString file = DataBaseFile(u"long.txt"_s, 120);
    bool closeAsked = false;
    // Takes the place of the fixture's queue for this dialog. The queued call cannot run inside
    // the chooser; it waits until the load processes events.
    Form->Dialogs().ChooseFileToOpen = [&](const THost::TFileDialog&) -> std::optional<QString> {
      // A close at the first moment the load lets events through.
      QMetaObject::invokeMethod(
          Form.get(),
          [&] {
            closeAsked = true;
            Form->close();
            EXPECT_TRUE(Form->isVisible()) << "not while the load runs";
          },
          Qt::QueuedConnection);
      return file;
    };
    // The first answer is for the question about breaking off, the second for the save question.
    // With nothing unsaved the second is left over, and this assignment drops it in the next
    // round.
    Answers = {THost::TAnswer::Yes, THost::TAnswer::No};
    Click("SelectFileBTN");
    // Checked as soon as Click returns, so the close must have been handled while the command was
    // still running.
    ASSERT_TRUE(closeAsked);
    EXPECT_TRUE(LogLines().contains(u"Загрузка прервана"_s))
        << LogLines().join(u'\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); })) << "closed after the load";
    ASSERT_EQ(Questions.size(), testCase.Unsaved ? 2u : 1u);
    EXPECT_EQ(Questions[0].Text, u"Прервать операцию и закрыть программу?"_s);
    EXPECT_FALSE(Questions[0].OfferedCancel);
    if (testCase.Unsaved) {
      EXPECT_EQ(Questions[1].Text, kSaveQuestion);
    }
    EXPECT_FALSE(ReadFile(u"settings.ini"_s).isEmpty()) << "the settings were written at the close";
    Form.reset();
    // Otherwise the next round would start with these settings, and its check that the close
    // writes them could be met by the old file.
    QFile::remove(FilePath(u"settings.ini"_s));
  }
}

TEST_F(TKeepingTest, CtrlShiftSSavesTheLogAsUtf8Text) {
  Start();
  // Log takes these Cyrillic letters as single bytes, while the file has to be UTF-8. The blank
  // also ends the last escape, which would take in any hex digit that followed.
  Form->Context().Log("\x01\xF4\xF0\xE0\xE7\xE0 one");  // the start symbol, "фраза"
  Form->Context().Log("");
  // Taken before the save, which logs lines of its own that the file does not hold.
  const QStringList before = LogLines();
  FileAnswers.push_back(FilePath(u"log.txt"_s));
  QTest::keyClick(&Control<QLineEdit>("ClauseEdit"), Qt::Key_S,
                  Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(SaveDialogs.size(), 1u);
  EXPECT_EQ(SaveDialogs[0].Filter, u"Text files|*.txt"_s);
  EXPECT_EQ(SaveDialogs[0].DefaultExtension, u"txt"_s);
  // Each line ends with CR LF, the last one too, and the empty line logged above is kept.
  EXPECT_EQ(QString::fromUtf8(ReadFile(u"log.txt"_s)), before.join(u"\r\n"_s) + u"\r\n"_s);
  const QStringList after = LogLines();
  EXPECT_EQ(after[after.size() - 2], u"Журнал сохранён в файл: "_s + FilePath(u"log.txt"_s));
  EXPECT_TRUE(after.back().startsWith(kFooterStart));
  EXPECT_EQ(Control<QPushButton>("SaveLogButton").toolTip(), u"Сохранить журнал (Ctrl+Shift+S)"_s);

  FileAnswers.push_back(FilePath(u"missing/log.txt"_s));
  Click("SaveLogButton");
  ASSERT_EQ(Messages.size(), 1u);
  // The message box and the log give the same text; the footer follows as the last line.
  EXPECT_EQ(LogLines()[LogLines().size() - 2], u"Ошибка: "_s + Messages[0]);

  const qsizetype lines = LogLines().size();
  Click("SaveLogButton");  // cancelled
  // A cancelled save leaves nothing in the log, not even a footer.
  EXPECT_EQ(LogLines().size(), lines);
}

TEST_F(TKeepingTest, UpAndDownWalkThePhrasesTypedBeforeAndTheyAreKeptAcrossRuns) {
  // Written before Start, so that the window finds it and Enter adds the phrase.
  WriteFile(u"settings.ini"_s, "[MAIN]\nActionButton=AddTextButton\n");
  Start();
  // "two" is entered twice in a row but kept once, so the history is one, two, three.
  for (const QString& phrase : {u"one"_s, u"two"_s, u"two"_s, u"three"_s}) Enter(phrase);
  QLineEdit& clause = Control<QLineEdit>("ClauseEdit");
  clause.setText(u"draft"_s);
  const auto press = [&](Qt::Key key) {
    QTest::keyClick(&clause, key);
    return clause.text();
  };
  // Both ends hold: Up on the oldest phrase stays there, and Down past the newest gives back the
  // draft and then stays on it. The last Up begins at the newest phrase again.
  const std::pair<Qt::Key, const char16_t*> walk[] = {
      {Qt::Key_Up, u"three"},   {Qt::Key_Up, u"two"},     {Qt::Key_Up, u"one"},
      {Qt::Key_Up, u"one"},     {Qt::Key_Down, u"two"},   {Qt::Key_Down, u"three"},
      {Qt::Key_Down, u"draft"}, {Qt::Key_Down, u"draft"}, {Qt::Key_Up, u"three"}};
  for (const auto& [key, expected] : walk) EXPECT_EQ(press(key), QString::fromUtf16(expected));
  Stop();

  const TIniFile settings = TIniFile::FromBytes(ReadFile(u"settings.ini"_s)).File;
  // The default of -1 tells a missing key from a stored count. Phrase1 is the oldest phrase.
  EXPECT_EQ(settings.ReadInteger(u"PhraseHistory"_s, u"Count"_s, -1), 3);
  EXPECT_EQ(settings.ReadString(u"PhraseHistory"_s, u"Phrase1"_s, QString()), u"one"_s);
  EXPECT_EQ(settings.ReadString(u"PhraseHistory"_s, u"Phrase3"_s, QString()), u"three"_s);

  Start();
  // Stop freed the first window together with its field, so clause must not be used from here on.
  QLineEdit& again = Control<QLineEdit>("ClauseEdit");
  QTest::keyClick(&again, Qt::Key_Up);
  EXPECT_EQ(again.text(), u"three"_s);
  // p0 to p100 join the three phrases kept, 104 in all. The four oldest, one, two, three and p0,
  // drop out, which makes p1 the first.
  for (int i = 0; i < 101; ++i) Enter(u"p%1"_s.arg(i));
  Stop();
  const TIniFile full = TIniFile::FromBytes(ReadFile(u"settings.ini"_s)).File;
  EXPECT_EQ(full.ReadInteger(u"PhraseHistory"_s, u"Count"_s, -1), 100) << "the last 100";
  EXPECT_EQ(full.ReadString(u"PhraseHistory"_s, u"Phrase1"_s, QString()), u"p1"_s);
  EXPECT_EQ(full.ReadString(u"PhraseHistory"_s, u"Phrase100"_s, QString()), u"p100"_s);
}

TEST_F(TKeepingTest, AHistoryLongerThanItKeepsGivesItsNewestPhrases) {
  QByteArray file = "[MAIN]\nActionButton=AddTextButton\n[PhraseHistory]\nCount=102\n";
  // arg replaces both marks, which gives Phrase7=p7 and so on. The file holds two phrases more
  // than the history keeps.
  for (int i = 1; i <= 102; ++i) file += QStringLiteral("Phrase%1=p%1\n").arg(i).toLatin1();
  WriteFile(u"settings.ini"_s, file);
  Start();
  QLineEdit& clause = Control<QLineEdit>("ClauseEdit");
  QTest::keyClick(&clause, Qt::Key_Up);
  EXPECT_EQ(clause.text(), u"p102"_s);
  Stop();
  const TIniFile settings = TIniFile::FromBytes(ReadFile(u"settings.ini"_s)).File;
  EXPECT_EQ(settings.ReadInteger(u"PhraseHistory"_s, u"Count"_s, -1), 100);
  // The two oldest, p1 and p2, are dropped and the rest numbered anew: the former Phrase3 is now
  // Phrase1 and the former Phrase102 is Phrase100.
  EXPECT_EQ(settings.ReadString(u"PhraseHistory"_s, u"Phrase1"_s, QString()), u"p3"_s);
  EXPECT_EQ(settings.ReadString(u"PhraseHistory"_s, u"Phrase100"_s, QString()), u"p102"_s);
}

}  // namespace
