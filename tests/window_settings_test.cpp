// The window's start and close: defaults, settings.ini and its failures.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QToolButton>
#include <cstdlib>
#include <set>

#include "tests/support/FileSizeLimit.h"
#include "tests/window_fixture.h"
#include "text/IniFile.h"
#include "ui/FixedPitchFont.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// Runs the window through start and close and compares its controls with settings.ini. A test
// usually writes the file, calls Start(), looks at the controls and at Messages, calls Stop(), and
// reads the file back through TIniFile or as raw bytes. The order is fixed: settings are applied
// at the start and written at the close, so a file written after Start() or read before Stop()
// shows nothing of the run. Messages collects the texts of the message boxes and keeps them across
// several starts within a test. This marker is passed as the default when a key is read, which
// tells an absent key from one with an empty value.
const QString kMissing = u"<missing>"_s;

// Parses with the program's own reader. An error marks the test as failed but does not stop it;
// the part that was read is still returned.
TIniFile StoredSettings(const QByteArray& bytes) {
  const TIniFile::TReadResult read = TIniFile::FromBytes(bytes);
  EXPECT_FALSE(read.Error) << read.Error.value_or(QString()).toStdString();
  return read.File;
}

// Searches the raw text instead of asking TIniFile, so that sections nobody expected are found as
// well. The multiline option lets ^ and $ match at each line: "[MAIN]" on a line of its own gives
// "MAIN".
std::set<QString> SectionNames(const QByteArray& bytes) {
  std::set<QString> names;
  const QRegularExpression section(u"^\\[(.*)\\]$"_s, QRegularExpression::MultilineOption);
  for (auto match = section.globalMatch(QString::fromUtf8(bytes)); match.hasNext();)
    names.insert(match.next().captured(1));
  return names;
}

TEST_F(TWindowTest, FirstRunStartsWithTheDesignStateAndWritesEverySettingAtClose) {
  TMainForm& form = Start();
  EXPECT_EQ(form.windowTitle(), u"Sentoria: MainForm"_s);
  // An exact size, so this test needs a screen on which the design size fits; the screen tests
  // handle smaller ones.
  EXPECT_EQ(form.size(), QSize(853, 775));
  const QPoint screenCentre = form.screen()->availableGeometry().center();
  EXPECT_LE((form.geometry().center() - screenCentre).manhattanLength(), 4)
      << "centred, up to the width of the frame";
  EXPECT_EQ(Control<QWidget>("LeftPanel").width(), 233);

  EXPECT_EQ(Control<QPushButton>("StartButton").text(), u"Продолжить фразу"_s);
  EXPECT_TRUE(Control<QPushButton>("StartButton").isEnabled());
  EXPECT_TRUE(Control<QPushButton>("SentoriaButton").isEnabled());
  EXPECT_TRUE(Control<QPushButton>("SentoriaButton").font().bold());
  EXPECT_FALSE(Control<QPushButton>("AddTextButton").font().bold());
  EXPECT_FALSE(Control<QPushButton>("BreakButton").isEnabled());
  const QLineEdit& clause = Control<QLineEdit>("ClauseEdit");
  EXPECT_EQ(clause.text(), u"*фраза*"_s);
  // The sample phrase starts out selected and its field has the focus, so the first key typed
  // replaces it.
  EXPECT_EQ(clause.selectedText(), u"*фраза*"_s);
  EXPECT_EQ(form.focusWidget(), &clause);
  EXPECT_EQ(Control<QLineEdit>("MaxLengthEdit").text(), u"20"_s);
  EXPECT_TRUE(Control<QLineEdit>("DataBaseEdit").text().isEmpty());
  EXPECT_TRUE(Control<QLineEdit>("AnketaNameEdit").text().isEmpty());
  EXPECT_FALSE(Control<QToolButton>("FixButton").isChecked());
  EXPECT_EQ(Control<QToolButton>("FixButton").toolTip(), u"Всегда использовать эту операцию"_s);
  EXPECT_EQ(Control<QToolButton>("SelectFileBTN").toolTip(), u"Загрузить БД (Ctrl+O)"_s);
  const std::pair<const char*, bool> checkBoxes[] = {
      {"AddTextCheckBox", false},           {"SchowBDOnLoadCheckBox", true},
      {"AnswerIncludeToDBCheckBox", false}, {"StopOnPointCheckBox", true},
      {"StopOnRepeatCheckBox", true},       {"FastSummationCheckBox", false}};
  for (const auto& [name, checked] : checkBoxes)
    EXPECT_EQ(Control<QCheckBox>(name).isChecked(), checked) << name;

  for (const char* name : {"LogMemo", "AboutDBMemo", "LastLineEdit"})
    EXPECT_TRUE(DrawsFixedPitch(Control<QWidget>(name).font())) << name;
  EXPECT_TRUE(Control<QWidget>("LastLineEdit").font().bold());

  const QStringList log = LogLines();
  EXPECT_EQ(log.front(), u"*** Sentoria **** (v7.0)"_s) << "the banner replaced the design text";
  EXPECT_TRUE(log.back().startsWith(kFooterStart));
  EXPECT_TRUE(Control<QPlainTextEdit>("AboutDBMemo").toPlainText().contains(u"Фраз в тексте: 0"_s));
  EXPECT_TRUE(Messages.empty());
  Stop();

  const QByteArray bytes = ReadFile(u"settings.ini"_s);
  // Compared as a whole set: a section too many fails just like a missing one. A control that
  // begins or ceases to be stored must be added or removed here.
  const std::set<QString> expectedSections = {
      u"MAIN"_s,
      u"Control.SelectFileBTN"_s,
      u"Control.DataBaseEdit"_s,
      u"Control.SaveButton"_s,
      u"Control.AddTextCheckBox"_s,
      u"Control.SchowBDOnLoadCheckBox"_s,
      u"Control.DoAnketaActionButton"_s,
      u"Control.AnketaNameEdit"_s,
      u"Control.ShowAnketaActionInfoButton"_s,
      u"Control.AnswerIncludeToDBCheckBox"_s,
      u"Control.StopOnPointCheckBox"_s,
      u"Control.StopOnRepeatCheckBox"_s,
      u"Control.MaxLengthEdit"_s,
      u"Control.FastSummationCheckBox"_s,
      u"Control.TextFromInputBoxEdit"_s,
      u"Control.LastLineEdit"_s,
      u"Control.ClauseEdit"_s,
      u"Control.FixButton"_s,
      u"PhraseHistory"_s,
  };
  EXPECT_EQ(SectionNames(bytes), expectedSections);
  const TIniFile settings = StoredSettings(bytes);
  struct TKey {
    const char16_t* Section;
    const char16_t* Key;
    const char16_t* Value;  // nullptr: any value
  };
  // Left and Top depend on the screen, so only their presence is checked; the text of LastLineEdit
  // is examined after the loop. Section and key names, the spelling "Maxmized" included, are the
  // file's format: if one changed, values in existing files would no longer be found.
  const TKey keys[] = {
      {u"MAIN", u"ActionButton", u"SentoriaButton"},
      {u"MAIN", u"Maxmized", u"0"},
      {u"MAIN", u"Left", nullptr},
      {u"MAIN", u"Top", nullptr},
      {u"MAIN", u"Width", u"853"},
      {u"MAIN", u"Height", u"775"},
      {u"Control.SelectFileBTN", u"Down", u"0"},
      {u"Control.DataBaseEdit", u"Text", u""},
      {u"Control.SaveButton", u"Down", u"0"},
      {u"Control.AddTextCheckBox", u"Checked", u"0"},
      {u"Control.SchowBDOnLoadCheckBox", u"Checked", u"1"},
      {u"Control.DoAnketaActionButton", u"Down", u"0"},
      {u"Control.AnketaNameEdit", u"Text", u""},
      {u"Control.ShowAnketaActionInfoButton", u"Down", u"0"},
      {u"Control.AnswerIncludeToDBCheckBox", u"Checked", u"0"},
      {u"Control.StopOnPointCheckBox", u"Checked", u"1"},
      {u"Control.StopOnRepeatCheckBox", u"Checked", u"1"},
      {u"Control.MaxLengthEdit", u"Text", u"20"},
      {u"Control.FastSummationCheckBox", u"Checked", u"0"},
      {u"Control.TextFromInputBoxEdit", u"Text", u"TextFromInputBoxEdit"},
      {u"Control.LastLineEdit", u"Text", nullptr},
      {u"Control.ClauseEdit", u"Text", u"*фраза*"},
      {u"Control.FixButton", u"Down", u"0"},
      {u"PhraseHistory", u"Count", u"0"},
  };
  for (const TKey& key : keys) {
    const QString value =
        settings.ReadString(QString::fromUtf16(key.Section), QString::fromUtf16(key.Key), kMissing);
    SCOPED_TRACE(QString::fromUtf16(key.Section).toStdString() + "/" +
                 QString::fromUtf16(key.Key).toStdString());
    // An empty value passes this check and an absent key does not, which matters for rows such as
    // the Text of DataBaseEdit, expected to be present and empty.
    EXPECT_NE(value, kMissing);
    if (key.Value) {
      EXPECT_EQ(value, QString::fromUtf16(key.Value));
    }
  }
  EXPECT_EQ(settings.ReadString(u"Control.LastLineEdit"_s, u"Text"_s, QString()).front(),
            QChar(0x2014))
      << "the display held the banner's footer";
  EXPECT_FALSE(bytes.contains('\x7F')) << "its marks of the blanks are written escaped";
}

// "Быстрое суммирование" is off at first start, kept in settings.ini when ticked and read back,
// and off again when its key is missing or unreadable; the answer parameters follow the box.
TEST_F(TWindowTest, TheFastSummationBoxIsKeptAndOffUnlessStoredTicked) {
  // Checks the box and the parameters computed from it together, so a box that is restored on
  // screen but does not reach the calculation is noticed.
  const auto expectBox = [this](bool ticked) {
    EXPECT_EQ(Control<QCheckBox>("FastSummationCheckBox").isChecked(), ticked);
    EXPECT_EQ(Form->AnswerParameters().Summation, ticked ? TSummation::Grouped : TSummation::Exact);
  };
  // Reads the file anew at each call, so it tells the state of the last close. While a window is
  // open its changes are not there yet.
  const auto stored = [this] {
    return StoredSettings(ReadFile(u"settings.ini"_s))
        .ReadString(u"Control.FastSummationCheckBox"_s, u"Checked"_s, kMissing);
  };
  Start();
  expectBox(false);
  EXPECT_EQ(Control<QCheckBox>("FastSummationCheckBox").text(), u"Быстрое суммирование"_s);
  EXPECT_EQ(Control<QCheckBox>("FastSummationCheckBox").parentWidget()->objectName(),
            u"AnswerParametersGroupBox"_s);
  Control<QCheckBox>("FastSummationCheckBox").setChecked(true);
  expectBox(true);
  Stop();
  EXPECT_EQ(stored(), u"1"_s);
  // Nothing sets the box in this run, so a tick can only have come from the file. The same holds
  // for the start after the 0 is stored.
  Start();
  expectBox(true);
  Control<QCheckBox>("FastSummationCheckBox").setChecked(false);
  Stop();
  EXPECT_EQ(stored(), u"0"_s);
  Start();
  expectBox(false);
  Stop();

  struct TCase {
    const char* Why;
    QByteArray Settings;
    bool Ticked;
  };
  // Only a readable 1 under the right section and key ticks the box. The second case has the
  // section but another key, the last a ticked neighbour; both must leave this box alone.
  const TCase cases[] = {
      {"stored ticked", "[Control.FastSummationCheckBox]\nChecked=1\n", true},
      {"no key", "[Control.FastSummationCheckBox]\nDown=1\n", false},
      {"not a number", "[Control.FastSummationCheckBox]\nChecked=yes\n", false},
      {"empty", "[Control.FastSummationCheckBox]\nChecked=\n", false},
      {"other boxes only", "[Control.StopOnPointCheckBox]\nChecked=1\n", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Why);
    WriteFile(u"settings.ini"_s, c.Settings);
    Start();
    expectBox(c.Ticked);
    Stop();
  }
  // Unreadable values are passed over in silence: "yes" and the empty text give the default
  // without a message box.
  EXPECT_TRUE(Messages.empty());
}

TEST_F(TWindowTest, AMaximisedCloseStoresTheNormalBoundsAndTheNextStartMaximisesOnActivation) {
  TMainForm& first = Start();
  // Bounds unlike the default ones, so that the stored numbers cannot match by chance. They are
  // read back on the next line because a window manager may adjust what was asked for.
  first.setGeometry(40, 30, 700, 650);
  const QRect normalBounds = first.geometry();
  first.showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isMaximized(); }));
  Stop();

  const TIniFile settings = StoredSettings(ReadFile(u"settings.ini"_s));
  EXPECT_EQ(settings.ReadString(u"MAIN"_s, u"Maxmized"_s, kMissing), u"1"_s);
  // The default of -1 makes a missing key show up as a wrong rectangle. The bounds must be those
  // from before maximising; with the maximised ones stored, the window would have no normal size
  // to return to.
  EXPECT_EQ(QRect(settings.ReadInteger(u"MAIN"_s, u"Left"_s, -1),
                  settings.ReadInteger(u"MAIN"_s, u"Top"_s, -1),
                  settings.ReadInteger(u"MAIN"_s, u"Width"_s, -1),
                  settings.ReadInteger(u"MAIN"_s, u"Height"_s, -1)),
            normalBounds);

  TMainForm& second = Start();
  // Waits because the window is maximised on activation, which may come after Start() has
  // returned. Its normal bounds must still be the stored ones.
  EXPECT_TRUE(QTest::qWaitFor([&] { return second.isMaximized(); }));
  EXPECT_EQ(second.normalGeometry(), normalBounds);
  // The way back: a window closed in its normal state must overwrite the stored 1 with 0, or it
  // would be maximised at each later start.
  second.showNormal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !second.isMaximized(); }));
  Stop();
  EXPECT_EQ(StoredSettings(ReadFile(u"settings.ini"_s)).ReadString(u"MAIN"_s, u"Maxmized"_s, {}),
            u"0"_s);
}

TEST_F(TWindowTest, TheStoredActionButtonIsSelectedBeforeTheFixButtonIsRestored) {
  struct TCase {
    const char* Stored;
    bool FixDown;
    const char16_t* StartCaption;
    const char* BoldButton;
  };
  // A stored name counts only if it is exactly that of an operation's button. An unknown name, a
  // different case, and real buttons that are no operation, such as StartButton, all fall back to
  // SentoriaButton. The fixed cases store both settings, so restoring the one must not disturb the
  // other.
  const TCase cases[] = {
      {"AddTextButton", false, u"Добавить фразу", "AddTextButton"},
      {"AddTextButton", true, u"Добавить фразу", "AddTextButton"},
      {"ShowExpectationsButton", true, u"Показать ожидания", "ShowExpectationsButton"},
      {"NoSuchButton", false, u"Продолжить фразу", "SentoriaButton"},
      {"addtextbutton", false, u"Продолжить фразу", "SentoriaButton"},
      {"StartButton", false, u"Продолжить фразу", "SentoriaButton"},
      {"ClearTaskButton", false, u"Продолжить фразу", "SentoriaButton"},
  };
  for (const TCase& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.Stored) + (testCase.FixDown ? ", fixed" : ""));
    WriteFile(u"settings.ini"_s,
              QByteArray("[MAIN]\nActionButton=") + testCase.Stored +
                  "\n[Control.FixButton]\nDown=" + (testCase.FixDown ? "1" : "0") + "\n");
    Start();
    // The start button carries the caption of the selected operation and the operation's own
    // button is bold, so the two checks see the selection from both sides.
    EXPECT_EQ(Control<QPushButton>("StartButton").text(),
              QString::fromUtf16(testCase.StartCaption));
    EXPECT_TRUE(Control<QPushButton>(testCase.BoldButton).font().bold());
    EXPECT_EQ(Control<QToolButton>("FixButton").isChecked(), testCase.FixDown);
    Stop();
    // The close writes the operation actually selected, not the name it was given: after
    // "NoSuchButton" the file holds "SentoriaButton".
    EXPECT_EQ(StoredSettings(ReadFile(u"settings.ini"_s))
                  .ReadString(u"MAIN"_s, u"ActionButton"_s, kMissing),
              QString::fromLatin1(testCase.BoldButton));
  }
}

TEST_F(TWindowTest, RestoredTextsGoThroughTheFieldsHandlers) {
  const QString dataBase = FilePath(u"a/rather/long/path/to/the/database/file/phrases.txt"_s);
  // Each stored text needs something done beyond being put in its field: a length that is no
  // number, an empty phrase, and a path longer than its field shows. The Down=1 belongs to a
  // button that does not latch.
  WriteFile(u"settings.ini"_s, (u"[Control.MaxLengthEdit]\nText=abc\n"
                                u"[Control.ClauseEdit]\nText=\n"
                                u"[Control.DataBaseEdit]\nText="_s +
                                dataBase + u"\n[Control.SelectFileBTN]\nDown=1\n"_s)
                                   .toUtf8());
  Start();
  // The field's handler turns "abc" into 8. The 20 of a first run would mean that the stored text
  // had been ignored.
  EXPECT_EQ(Control<QLineEdit>("MaxLengthEdit").text(), u"8"_s);
  EXPECT_FALSE(Control<QPushButton>("StartButton").isEnabled()) << "the phrase field is empty";
  const QLineEdit& dataBaseEdit = Control<QLineEdit>("DataBaseEdit");
  EXPECT_EQ(dataBaseEdit.text(), dataBase);
  EXPECT_EQ(dataBaseEdit.cursorPosition(), dataBase.size()) << "the end of the path in view";
  EXPECT_TRUE(Control<QPlainTextEdit>("AboutDBMemo").toPlainText().contains(u"Фраз в тексте: 0"_s))
      << "no database is loaded at start";
  EXPECT_FALSE(Control<QToolButton>("SelectFileBTN").isDown())
      << "only a latching button stays down";
  EXPECT_TRUE(Messages.empty());
}

TEST_F(TWindowTest, AwkwardTextsSurviveTheRoundTripAndOtherSettingsStay) {
  // Stands for lines the program does not own. The value ends in a blank without quotes, and
  // reading drops it, which is why the check at the end expects the text without it.
  WriteFile(u"settings.ini"_s, "; kept by hand\n[Other]\nKey = value with blanks \n");
  // The texts hold what an INI file could take for its own syntax: outer blanks, quotes,
  // semicolons, equals signs, brackets, tabs and backslashes. Without quoting or escaping at the
  // close, they would come back shortened or changed.
  const std::pair<const char*, QString> texts[] = {
      {"ClauseEdit", u"  фраза с пробелами, \"кавычками\" = [скобками]; и ;точками  "_s},
      {"DataBaseEdit", u" /tmp/a \"b\", c; d = [e].txt "_s},
      {"AnketaNameEdit", u"\"Анкета №1\";.anc"_s},
      {"TextFromInputBoxEdit", u"\ttab\\back\\slash\\ \""_s},
      {"MaxLengthEdit", u"7"_s},
  };
  Start();
  for (const auto& [name, text] : texts) Control<QLineEdit>(name).setText(text);
  Control<QCheckBox>("AddTextCheckBox").setChecked(true);
  Control<QCheckBox>("StopOnRepeatCheckBox").setChecked(false);
  Stop();

  Start();
  for (const auto& [name, text] : texts) EXPECT_EQ(Control<QLineEdit>(name).text(), text) << name;
  EXPECT_TRUE(Control<QCheckBox>("AddTextCheckBox").isChecked());
  EXPECT_FALSE(Control<QCheckBox>("StopOnRepeatCheckBox").isChecked());
  EXPECT_TRUE(Messages.empty());
  Stop();
  EXPECT_EQ(StoredSettings(ReadFile(u"settings.ini"_s)).ReadString(u"Other"_s, u"Key"_s, kMissing),
            u"value with blanks"_s);
}

TEST_F(TWindowTest, AnUnreadableOrUnwritableSettingsFileIsReportedAndTheProgramGoesOn) {
  // A directory of that name can be neither read nor written as a file, whatever rights the user
  // of the test has, so one obstacle brings both failures.
  ASSERT_TRUE(QDir().mkdir(u"settings.ini"_s));
  Start();
  // Stops the test if the count is wrong, since the next lines index into Messages.
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_TRUE(Messages[0].startsWith(u"При чтении настроек из файла произошла ошибка:\n"_s))
      << Messages[0].toStdString();
  // Longer than the heading alone, so some reason follows it. The wording of the reason comes from
  // the system and is not compared.
  EXPECT_GT(Messages[0].size(), u"При чтении настроек из файла произошла ошибка:\n"_s.size());
  EXPECT_EQ(LogLines().front(), u"*** Sentoria **** (v7.0)"_s);
  EXPECT_EQ(Control<QPushButton>("StartButton").text(), u"Продолжить фразу"_s);
  Stop();
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_TRUE(Messages[1].startsWith(u"При сохранении настроек в файл произошла ошибка:\n"_s))
      << Messages[1].toStdString();
}

TEST_F(TWindowTest, AFaultInTheSettingsFileKeepsWhatWasReadBeforeIt) {
  // The value of Raw is a byte that is not valid UTF-8 at this place. It survives only if the
  // close carries over these lines as bytes, without decoding and encoding them again.
  const QByteArray afterTheFault =
      "[Control.StopOnPointCheckBox]\nChecked=0\n[Control.MaxLengthEdit]\nText=33\n[Mine]\nRaw="
      "\xE9\n";
  WriteFile(u"settings.ini"_s,
            "[Control.AddTextCheckBox]\nChecked=1\n[Control.ClauseEdit]\nText=\"unclosed\n" +
                afterTheFault);
  Start();
  EXPECT_TRUE(Control<QCheckBox>("AddTextCheckBox").isChecked());
  EXPECT_EQ(Control<QLineEdit>("ClauseEdit").text(), u"*фраза*"_s);
  EXPECT_TRUE(Control<QCheckBox>("StopOnPointCheckBox").isChecked()) << "after the fault";
  EXPECT_EQ(Control<QLineEdit>("MaxLengthEdit").text(), u"20"_s) << "after the fault";
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0],
            u"При чтении настроек из файла произошла ошибка:\nстрока 4: нет закрывающей кавычки"_s);
  Stop();
  // The close rewrites the program's own keys where they are read and keeps every other line:
  // the values after the fault, which were not read, stay as the file has them.
  const QByteArray saved = ReadFile(u"settings.ini"_s);
  // One unbroken run of text is searched for, so the faulty line must stay as well, with nothing
  // written between it and the lines after it.
  EXPECT_TRUE(saved.contains("Text=\"unclosed\n" + afterTheFault)) << saved.toStdString();
  EXPECT_EQ(Messages.size(), 1u) << "the close itself succeeds";
}

// A close that cannot write the whole file (a full disk) says so and leaves the old file whole.
TEST_F(TWindowTest, AFailedCloseIsReportedAndKeepsTheOldSettings) {
  // These 34 bytes are below the limit of 64 set further down, while a close writes all the
  // settings and goes beyond it. So it is the new content that fails, not the old.
  const QByteArray original = "[MAIN]\nActionButton=AddTextButton\n";
  WriteFile(u"settings.ini"_s, original);
  Start();
  {
    // The braces end the limit's life right after the close, so it covers the writing of the
    // settings and not the checks that follow.
    const TFileSizeLimit limit(64);
    Stop();
  }
  ASSERT_EQ(Messages.size(), 1u);
  // The toolkit has no Russian text for this failure (a file too large): the system's own text
  // comes after a Russian sentence.
  EXPECT_TRUE(
      Messages[0].startsWith(u"При сохранении настроек в файл произошла ошибка:\n"
                             "Операция с файлом не удалась; описание системы: "_s))
      << Messages[0].toStdString();
  // Compared byte for byte: writing into the old file directly would leave it cut off at the point
  // of failure.
  EXPECT_EQ(ReadFile(u"settings.ini"_s), original);
}

TEST_F(TWindowTest, AStoredPhraseOutsideTheCodePageIsNotRestored) {
  WriteFile(u"settings.ini"_s, u"[Control.ClauseEdit]\nText=текст 中\n"_s.toUtf8());
  Start();
  // One character outside the code page rejects the whole stored text, not just that character.
  // The field keeps its design phrase instead of taking over the part that could be represented.
  EXPECT_EQ(Control<QLineEdit>("ClauseEdit").text(), u"*фраза*"_s);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_TRUE(Messages[0].startsWith(u"При чтении настроек из файла произошла ошибка:\n"_s));
  // The message has to name the offending character, so that the user can find it in the file.
  EXPECT_TRUE(Messages[0].contains(u"中"_s));
}

TEST_F(TWindowTest, SettingsLiveInTheWorkingDirectoryOfTheStart) {
  ASSERT_TRUE(QDir().mkdir(u"elsewhere"_s));
  Start();
  // Changes the current directory while the window is open. A close that used the bare file name
  // would now write into "elsewhere" and leave the settings of the start untouched.
  QDir::setCurrent(FilePath(u"elsewhere"_s));
  Stop();
  EXPECT_FALSE(ReadFile(u"settings.ini"_s).isEmpty()) << "the directory captured at show";
  EXPECT_FALSE(QFile::exists(FilePath(u"elsewhere/settings.ini"_s)));
}

// SENTORIA_THREADS sets the threads of the window's work; a value that is no thread count is said
// once, in a box, and the CPUs of the process are used.
TEST_F(TWindowTest, TheThreadCountComesFromTheEnvironmentAndABadOneIsSaidOnce) {
  // An empty value counts as no value and brings no message. "lots" is not a number and "0" is
  // below the least count of 1, so both are reported and the CPU count is used.
  const struct {
    const char* Value;
    unsigned Workers;
    bool Told;
  } cases[] = {{"3", 3, false},
               {"", UsableCpuCount(), false},
               {"lots", UsableCpuCount(), true},
               {"0", UsableCpuCount(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    ASSERT_EQ(setenv("SENTORIA_THREADS", c.Value, 1), 0);
    // Messages would otherwise carry the report of the case before into this one and break the
    // count of 0 or 1.
    Messages.clear();
    TMainForm& form = Start();
    // The variable has to be set before Start(). Removing it straight afterwards keeps it from
    // later tests and shows that the window holds on to the count without reading the environment
    // again.
    unsetenv("SENTORIA_THREADS");
    EXPECT_EQ(form.Context().Task().WorkerLimit(), c.Workers);
    ASSERT_EQ(Messages.size(), c.Told ? 1u : 0u);
    if (c.Told) {
      // %1 takes the rejected text and %2 the count used in its place. The count is asked from the
      // same function as in the table, so the test does not depend on the machine.
      EXPECT_EQ(Messages[0],
                u"Значение переменной окружения SENTORIA_THREADS «%1» не подходит: нужно целое "
                "число от 1 до 1024. Используется число доступных процессоров: %2."_s
                    .arg(QString::fromLatin1(c.Value))
                    .arg(UsableCpuCount()));
    }
    // A new database (after "Очистить БД") keeps the count.
    Control<QPushButton>("ClearTaskButton").click();
    EXPECT_EQ(form.Context().Task().WorkerLimit(), c.Workers);
    Stop();
  }
}

}  // namespace
