// The window's commands as a user reaches them: keys, clicks, dialogs, the progress window and the
// rule of one command at a time.

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <thread>
#include <utility>

#include "core/Continuation.h"
#include "core/spread/ActivitySpreading.h"
#include "tests/support/WordPhrase.h"
#include "tests/window_fixture.h"
#include "ui/wait_f.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// The log gets this line once for each command refused, so the tests count it to learn how many
// were.
const QString kRefusedNote = u"Команда отклонена: выполняется другая операция"_s;

// Drives the window as a user would, finding its controls by name and sending them key and mouse
// events. What a command did is then read back from the log, the statistics and the state of the
// controls.
class TWindowCommandTest : public TWindowTest {
 protected:
  // Starts the window with Name as the stored action button.
  TMainForm& StartWithAction(const char* name) {
    // Written before the start, so that the window finds the stored action when it reads its
    // settings.
    WriteFile(u"settings.ini"_s, QByteArray("[MAIN]\nActionButton=") + name + "\n");
    return Start();
  }

  // Types Text into the phrase field in place of its whole text, one key a character (the key of
  // a Cyrillic letter is its capital's code, as the Russian layout gives it).
  void Type(const QString& text) {
    // With everything selected, the first character typed replaces the old text. An empty Text
    // types nothing and leaves the old text there, selected.
    QLineEdit& clause = Control<QLineEdit>("ClauseEdit");
    clause.selectAll();
    for (const QChar c : text) {
      // A key click made from a char covers only the ASCII characters; the others are sent with
      // their text given apart from the key. For "ф", U+0444, the key is 0x0424, the code of "Ф".
      if (c.unicode() < 0x80)
        QTest::keyClick(&clause, c.toLatin1());
      else
        QTest::sendKeyEvent(QTest::Click, &clause, static_cast<Qt::Key>(c.toUpper().unicode()),
                            QString(c), Qt::NoModifier);
    }
  }

  void Click(const char* name) {
    // A press and a release in the middle of the button, so the command starts by way of mouse
    // events and not by a direct call.
    QTest::mouseClick(&Control<QAbstractButton>(name), Qt::LeftButton);
  }

  QString Statistics() const { return Control<QPlainTextEdit>("AboutDBMemo").toPlainText(); }

  // Counts the lines equal to Line as a whole, not those that merely contain it.
  qsizetype LogCount(const QString& line) const { return LogLines().count(line); }
};

// A database whose forecasts spread their rules' activity over many waves: phrases of short
// words, a rule every fifth.
void TrainForWaves(TTask& task) {
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac", "bca", "cc"};
  // The fixed seed gives the same random sequence on each call, which lets a test train several
  // databases alike and compare them.
  std::mt19937 random(11);
  // Phrases 4, 9, 14 and so on up to 59 get the grade 1: 12 rules among 60 phrases. The rest get
  // 0.
  for (int phrase = 0; phrase < 60; ++phrase)
    task.AddClause(WordPhrase(random, words, 12), phrase % 5 == 4 ? 1 : 0, false);
}

const char* const kWavesQuestion = "ca bab";

// Every wave of a spreading starts two of the progress report's intervals after the one before,
// so that each is reported, also on a busy machine.
const TSpreadHooks kSlowWaves{[](unsigned member, unsigned, int32_t, TWavePoint point) {
  // Only member 0 sleeps, and only at the start of a wave, so each wave asks for one pause however
  // many members share the work.
  if (member == 0 && point == TWavePoint::Start)
    std::this_thread::sleep_for(TTask::ForecastProgressInterval * 2);
}};

// Every forecast's spreading starts two of the progress report's intervals after the forecast, so
// that the window lets events through during each.
const TSpreadHooks kSlowForecasts{[](unsigned member, unsigned, int32_t wave, TWavePoint point) {
  // The test for wave 0 limits the pause to one for a whole spreading, where kSlowWaves pauses at
  // every wave.
  if (member == 0 && wave == 0 && point == TWavePoint::Start)
    std::this_thread::sleep_for(TTask::ForecastProgressInterval * 2);
}};

// The names of the window manager states of Window's X11 window (_NET_WM_STATE), on an X server.
QList<QByteArray> WindowManagerStates(QWidget& window) {
  // The replies of xcb are allocated with malloc and belong to the caller, so they are released
  // with free and not with delete.
  struct TFree {
    void operator()(void* reply) const { std::free(reply); }
  };
  // This interface exists only on the xcb platform, so callers check the platform's name before
  // they ask for the states.
  xcb_connection_t* connection =
      qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  const QByteArray name = "_NET_WM_STATE";
  const std::unique_ptr<xcb_intern_atom_reply_t, TFree> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr));
  // Asks for at most 64 units of 32 bits from the start of the property, which is 64 atoms.
  const std::unique_ptr<xcb_get_property_reply_t, TFree> property(xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), atom->atom,
                       XCB_ATOM_ATOM, 0, 64),
      nullptr));
  QList<QByteArray> states;
  if (!property) return states;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get()));
  // The length is in bytes and an atom takes four: a value of 8 bytes holds two states.
  for (int i = 0; i < xcb_get_property_value_length(property.get()) / 4; ++i) {
    const std::unique_ptr<xcb_get_atom_name_reply_t, TFree> named(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atoms[i]), nullptr));
    // The name in the reply does not end with a zero byte, so its length has to be passed along.
    if (named)
      states.push_back(QByteArray(xcb_get_atom_name_name(named.get()),
                                  xcb_get_atom_name_name_length(named.get())));
  }
  return states;
}

// Records, whenever the window lets events through during a command, what Look sees.
template <class T>
class TWatch {
 public:
  explicit TWatch(std::function<std::optional<T>()> look) {
    // A timer with the interval 0 fires whenever events are processed, so Look gets its turn each
    // time a running command lets events through. While a command holds the thread, nothing is
    // seen.
    FTimer.setInterval(0);
    QObject::connect(&FTimer, &QTimer::timeout, [this, look = std::move(look)] {
      const std::optional<T> seen = look();
      // An empty result is skipped, and a value equal to the last one kept is not added again. A,
      // A, B, A is therefore kept as A, B, A: a return to an earlier value shows.
      if (seen && (FSeen.empty() || FSeen.back() != *seen)) FSeen.push_back(*seen);
    });
    FTimer.start();
  }
  // What was seen, each change once.
  const std::vector<T>& Seen() const { return FSeen; }

 private:
  QTimer FTimer;
  std::vector<T> FSeen;
};

TEST_F(TWindowCommandTest, TypingAGradedPhraseAndPressingEnterAddsIt) {
  StartWithAction("AddTextButton");
  EXPECT_EQ(Control<QPushButton>("StartButton").text(), u"Добавить фразу"_s);
  Type(u"abc+"_s);
  EXPECT_EQ(Control<QLineEdit>("ClauseEdit").text(), u"abc+"_s) << "typing replaced the selection";
  QTest::keyClick(&Control<QLineEdit>("ClauseEdit"), Qt::Key_Return);

  const QStringList log = LogLines();
  // The footer comes last, so the line of the command itself is the one before it.
  ASSERT_GE(log.size(), 2);
  // The sign typed at the end is taken off the phrase and shown as its grade.
  EXPECT_EQ(log[log.size() - 2], u"Добавление фразы: abc    (Оценка: +1)"_s);
  EXPECT_TRUE(log.back().startsWith(kFooterStart));
  EXPECT_TRUE(
      Statistics().contains(u"    Символов в алфавите: 4\n      Символов в тексте: 4\n"
                            u"          Фраз в тексте: 1"_s))
      << Statistics().toStdString();
  EXPECT_EQ(Control<QLineEdit>("ClauseEdit").selectedText(), u"abc+"_s)
      << "the field is ready for the next phrase";
}

// Needs no stored settings: a freshly started window already has a phrase in its field and the
// continuation as its action.
TEST_F(TWindowCommandTest, TheStartStateContinuesThePhraseThroughEnterAndTheStartButton) {
  Start();
  QTest::keyClick(&Control<QLineEdit>("ClauseEdit"), Qt::Key_Enter);
  Click("StartButton");
  const QStringList continuation = {u"Продолжение фразы: *фраза*"_s, u"*фраза*"_s,
                                    u"Останов: нет ожиданий"_s};
  const QStringList log = LogLines();
  // Each of the two commands leaves four lines, three of the continuation and a footer. The first
  // command's lines therefore start 8 from the end, the second's 4 from the end.
  ASSERT_GE(log.size(), 8);
  EXPECT_EQ(log.mid(log.size() - 8, 3), continuation);
  EXPECT_EQ(log.mid(log.size() - 4, 3), continuation);
  EXPECT_TRUE(log.back().startsWith(kFooterStart));
  EXPECT_TRUE(Messages.empty());
}

TEST_F(TWindowCommandTest, TheAnswerParametersShapeTheContinuation) {
  Start();
  // The rule has a point in the middle, so a stop at the point and a stop at the end of the rule
  // give different answers.
  Type(u"ab.cd+"_s);
  Click("AddTextButton");
  Type(u"a"_s);
  // Both stops off: the continuation goes past the point to the end of the rule.
  Click("StopOnPointCheckBox");
  Click("StopOnRepeatCheckBox");
  Click("SentoriaButton");
  EXPECT_TRUE(LogLines().contains(u"ab.cd"_s));

  // Two symbols at most, and the answer stored as a fact.
  Click("StopOnPointCheckBox");
  // The click before this one ticked the stop on a point again. The second symbol added below is
  // that point, and still the reason reported is the maximum length.
  Click("AnswerIncludeToDBCheckBox");
  QLineEdit& maxLength = Control<QLineEdit>("MaxLengthEdit");
  maxLength.selectAll();
  QTest::keyClicks(&maxLength, u"2"_s);
  Type(u"a"_s);
  Click("SentoriaButton");
  const QStringList log = LogLines();
  // The last five lines without the footer. "a" with the two symbols allowed gives "ab.", so the
  // maximum counts the symbols added and not the whole answer.
  EXPECT_EQ(
      log.mid(log.size() - 5, 4),
      (QStringList{u"Продолжение фразы: a"_s, u"ab."_s,
                   u"Останов: достигнута максимальная длина ответа"_s, u"Ответ добавлен в БД"_s}));
  // The rule typed at first and the answer stored as a fact.
  EXPECT_TRUE(Statistics().contains(u"Фраз в тексте: 2"_s)) << Statistics().toStdString();
}

// Every phrase's activity as the last forecast's spreading left it, bit for bit.
std::vector<uint64_t> ActivityBits(const TTask& task) {
  // Comparing bits leaves no tolerance: sums that differ only in their last rounding count as
  // different. The values stand in the order of the phrases, so two databases compare only when
  // they were trained alike.
  std::vector<uint64_t> bits;
  for (int32_t c = 0; c < task.ClauseCount(); ++c)
    bits.push_back(std::bit_cast<uint64_t>(task.GetClause(c)->Activity()));
  return bits;
}

// With "Быстрое суммирование" ticked the forecasts the window starts sum in the grouped order,
// unticked in the exact one: after each, every phrase's activity has the bits that a database of
// its own gives, which forecasts the same in that order each time (and not those of one that
// takes the other order each time).
TEST_F(TWindowCommandTest, TheFastSummationBoxChoosesTheOrderOfTheForecastsItStarts) {
  Start();
  TTask& task = Form->Context().Task();
  TTask same;
  TTask other;
  // All three must hold the same phrases in the same order; after that only the summation order
  // can tell their activities apart.
  for (TTask* database : {&task, &same, &other}) TrainForWaves(*database);
  Control<QLineEdit>("MaxLengthEdit").setText(u"3"_s);
  // Read after the maximum length is set, so that the databases outside the window continue the
  // phrase under the same limits as the window does.
  const TContinuationLimits limits = Form->AnswerParameters().Limits;
  struct TStep {
    const char* Button;
    bool Ticked;
  };
  // Both buttons are tried with the box ticked and unticked. The last step ticks it again, after
  // an exact sum, to show that the choice is made anew for each command.
  const TStep steps[] = {{"ShowExpectationsButton", true},
                         {"ShowExpectationsButton", false},
                         {"SentoriaButton", true},
                         {"SentoriaButton", false},
                         {"ShowExpectationsButton", true}};
  // Guards the comparison itself: if both orders gave equal bits throughout, the test would pass
  // whatever order the window chose.
  bool ordersDiffer = false;
  for (const TStep& step : steps) {
    SCOPED_TRACE(std::string(step.Button) + (step.Ticked ? ", ticked" : ", unticked"));
    Control<QCheckBox>("FastSummationCheckBox").setChecked(step.Ticked);
    // Set afresh for each step, so that the window starts from the same question as the other two
    // databases.
    Control<QLineEdit>("ClauseEdit").setText(QString::fromLatin1(kWavesQuestion));
    Click(step.Button);
    const TSummation asked = step.Ticked ? TSummation::Grouped : TSummation::Exact;
    for (TTask* database : {&same, &other}) {
      // The database "same" gets the order the box asks for and "other" the opposite one.
      const TForecastOptions options{.Summation = database == &same            ? asked
                                                  : asked == TSummation::Exact ? TSummation::Grouped
                                                                               : TSummation::Exact};
      // A continuation forecasts once for each symbol it adds, and the bits compared are those of
      // its last forecast. The other databases must therefore run a whole continuation too. The
      // names are compared as string views, since comparing the pointers would not compare the
      // text.
      if (std::string_view(step.Button) == "SentoriaButton")
        TContinuation(*database, kWavesQuestion, limits, options).Run();
      else
        database->CalcExpectations(kWavesQuestion, options);
    }
    EXPECT_EQ(ActivityBits(task), ActivityBits(same));
    // One step that tells the orders apart is enough, so the result is gathered over all of them.
    ordersDiffer = ordersDiffer || ActivityBits(same) != ActivityBits(other);
  }
  EXPECT_TRUE(ordersDiffer) << "the database tells the two orders apart";
  EXPECT_TRUE(Errors.empty());
}

TEST_F(TWindowCommandTest, AnOperationButtonBecomesTheActionUnlessTheFixButtonHoldsIt) {
  Start();
  Type(u"abc"_s);
  Click("ShowExpectationsButton");
  EXPECT_EQ(Control<QPushButton>("StartButton").text(), u"Показать ожидания"_s);
  EXPECT_TRUE(Control<QPushButton>("ShowExpectationsButton").font().bold());
  EXPECT_FALSE(Control<QPushButton>("SentoriaButton").font().bold());
  EXPECT_EQ(Form->focusWidget(), &Control<QLineEdit>("ClauseEdit"));

  // From here the button stays down: the operation buttons still run their commands but no longer
  // change the action.
  Click("FixButton");
  ASSERT_TRUE(Control<QToolButton>("FixButton").isChecked());
  Click("AddTextButton");
  EXPECT_EQ(LogCount(u"Добавление фразы: abc"_s), 1);
  EXPECT_EQ(Control<QPushButton>("StartButton").text(), u"Показать ожидания"_s);
  EXPECT_FALSE(Control<QPushButton>("AddTextButton").font().bold());

  // Return in the phrase field and the start button both run the action held. With the click at
  // the beginning that makes three forecasts of "abc".
  QTest::keyClick(&Control<QLineEdit>("ClauseEdit"), Qt::Key_Return);
  Click("StartButton");
  EXPECT_EQ(LogCount(u"Прогноз окончания для: abc"_s), 3);

  // The second click lets the action go, and the next operation button becomes the action again.
  Click("FixButton");
  Click("AddTextButton");
  EXPECT_EQ(Control<QPushButton>("StartButton").text(), u"Добавить фразу"_s);
}

TEST_F(TWindowCommandTest, TheStartButtonIsEnabledExactlyWhileThePhraseFieldHoldsText) {
  Start();
  QLineEdit& clause = Control<QLineEdit>("ClauseEdit");
  // One key empties the field because the window starts with the field's whole text selected.
  QTest::keyClick(&clause, Qt::Key_Backspace);
  ASSERT_TRUE(clause.text().isEmpty());
  EXPECT_FALSE(Control<QPushButton>("StartButton").isEnabled());
  // Return is sent to the field itself, which still takes keys while the start button is disabled.
  QTest::keyClick(&clause, Qt::Key_Return);
  EXPECT_TRUE(Messages.empty()) << "neither the disabled action nor the start button runs";
  QTest::keyClicks(&clause, u"x"_s);
  EXPECT_TRUE(Control<QPushButton>("StartButton").isEnabled());
}

TEST_F(TWindowCommandTest, MaxLengthEditKeepsAWholeNumberOfAtLeastOne) {
  Start();
  QLineEdit& edit = Control<QLineEdit>("MaxLengthEdit");
  // A text without digits falls back to 8, a sign is dropped and the digits kept, and 0 is raised
  // to 1.
  const std::pair<QString, QString> texts[] = {
      {u"abc"_s, u"8"_s}, {u"-12"_s, u"12"_s}, {u"0"_s, u"1"_s}, {u"35"_s, u"35"_s}};
  for (const auto& [text, expected] : texts) {
    // The correction comes with the change of the text, so it is checked at once, with no Return
    // and no loss of focus.
    edit.setText(text);
    EXPECT_EQ(edit.text(), expected) << text.toStdString();
  }
  // The first Backspace leaves "2", which is valid and stays. The second would leave nothing, and
  // the field falls back to 8.
  edit.setText(u"20"_s);
  QTest::keyClick(&edit, Qt::Key_Backspace);
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), u"8"_s) << "deleting the last digit";
  // The selection makes "0" the whole text. Typed after the "8" it would give 80, which is a valid
  // length.
  edit.selectAll();
  QTest::keyClicks(&edit, u"0"_s);
  EXPECT_EQ(edit.text(), u"1"_s) << "typing 0";
}

TEST_F(TWindowCommandTest, CtrlASelectsTheWholeLogInEitherLayout) {
  Start();
  QPlainTextEdit& log = Control<QPlainTextEdit>("LogMemo");
  // The character count includes the separator that ends the last block, so the last position a
  // cursor can take is one less.
  const auto wholeLogSelected = [&] {
    const QTextCursor cursor = log.textCursor();
    return cursor.selectionStart() == 0 &&
           cursor.selectionEnd() == log.document()->characterCount() - 1;
  };
  // A key event as the keyboard gives it: the key code, the modifiers and the text. 0x0424 is the
  // code of "Ф", which the Russian layout gives for the key of A.
  struct TCase {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    QString Text;
    bool Selects;
  };
  const TCase cases[] = {
      {Qt::Key_A, Qt::ControlModifier, u"\x01"_s, true},
      {0x0424, Qt::ControlModifier, u"ф"_s, true},
      {Qt::Key_A, Qt::NoModifier, u"a"_s, false},
      {0x0424, Qt::NoModifier, u"ф"_s, false},
      {Qt::Key_B, Qt::ControlModifier, u"\x02"_s, false},
  };
  for (const TCase& testCase : cases) {
    SCOPED_TRACE(testCase.Key);
    // Drops the selection of the case before, which would otherwise pass for this one's.
    log.moveCursor(QTextCursor::Start);
    ASSERT_FALSE(wholeLogSelected());
    // Built by hand so that code and text can be combined freely, such as a Cyrillic key with
    // Ctrl.
    QKeyEvent press(QEvent::KeyPress, testCase.Key, testCase.Modifiers, testCase.Text);
    QApplication::sendEvent(&log, &press);
    EXPECT_EQ(wholeLogSelected(), testCase.Selects);
  }
  log.moveCursor(QTextCursor::Start);
  QTest::keyClick(&log, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(wholeLogSelected()) << "a real key click";
  EXPECT_TRUE(log.isReadOnly());
}

TEST_F(TWindowCommandTest, LinesAddedAfterASelectionAreNotSelectedAndTheViewStays) {
  Start();
  QPlainTextEdit& log = Control<QPlainTextEdit>("LogMemo");
  QTest::keyClick(&log, Qt::Key_A, Qt::ControlModifier);
  const QString selected = log.textCursor().selectedText();
  ASSERT_FALSE(selected.isEmpty());
  // The selection reaches to the end of the log, just where these calls write, so text inserted
  // there could easily become part of it.
  Form->Context().Log("added later");
  Form->Context().AppendToLastLine(" and extended");
  Form->Context().EndOperation();
  EXPECT_EQ(log.textCursor().selectedText(), selected);
  EXPECT_EQ(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum())
      << "the newest line in view";

  // Enough lines to make the log scroll, so that an early line and the newest one are not in view
  // together.
  for (int i = 0; i < 200; ++i) Form->Context().Log("line " + std::to_string(i));
  // Selects the fourth line, far above the last one that is then replaced.
  QTextCursor early(log.document()->findBlockByNumber(3));
  early.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  log.setTextCursor(early);
  // Setting the cursor brings its line into view, so the view is moved back to the end before the
  // line is extended.
  log.verticalScrollBar()->setValue(log.verticalScrollBar()->maximum());
  Form->Context().AppendToLastLine(" more");
  EXPECT_EQ(log.textCursor().selectedText(), early.selectedText());
  EXPECT_EQ(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum())
      << "replacing the last line does not scroll to the selection";
}

TEST_F(TWindowCommandTest, KeysRunTheFrequentCommandsFromThePhraseFieldAndTheHintsShowThem) {
  Start();
  Type(u"abc+"_s);
  Click("AddTextButton");
  const QLineEdit& clause = Control<QLineEdit>("ClauseEdit");
  // Keeps the button, its key and its hint together. The presses below pick cases by index, so
  // their order matters.
  struct TCase {
    const char* Button;
    QKeyCombination Keys;
    const char16_t* Hint;
  };
  const TCase cases[] = {
      {"SelectFileBTN", Qt::CTRL | Qt::Key_O, u"Загрузить БД (Ctrl+O)"},
      {"SaveButton", Qt::CTRL | Qt::Key_S, u"Сохранить БД (Ctrl+S)"},
      {"ShowExpectationsButton", QKeyCombination(Qt::Key_F5), u"Показать ожидания (F5)"},
      {"SentoriaButton", QKeyCombination(Qt::Key_F6), u"Продолжить фразу (F6)"},
      {"TestButton", QKeyCombination(Qt::Key_F9), u"Тестировать (F9)"},
      {"ClearLogButton", Qt::CTRL | Qt::Key_L, u"Очистить журнал (Ctrl+L)"},
  };
  for (const TCase& testCase : cases)
    EXPECT_EQ(Control<QAbstractButton>(testCase.Button).toolTip(),
              QString::fromUtf16(testCase.Hint));
  EXPECT_EQ(Control<QAbstractButton>("BreakButton").toolTip(), u"Прервать (Esc)"_s);

  // Sends the keys to whatever has the focus and checks before and after that this is the phrase
  // field. A failed assertion here leaves only this function, not the test.
  const auto press = [&](QKeyCombination keys) {
    // The offscreen platform leaves no window active once a progress window has closed.
    if (!Form->isActiveWindow()) {
      Form->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
    ASSERT_EQ(Form->focusWidget(), &clause);
    QTest::keyClick(Form->focusWidget(), keys.key(), keys.keyboardModifiers());
    EXPECT_EQ(Form->focusWidget(), &clause) << "the focus stays in the phrase field";
  };
  // No file answer has been queued, so both dialogs end as cancelled. That they were opened at all
  // shows that the keys reached the commands.
  press(cases[0].Keys);
  EXPECT_EQ(OpenDialogs.size(), 1u) << "load";
  press(cases[1].Keys);
  EXPECT_EQ(SaveDialogs.size(), 1u) << "save";
  Control<QLineEdit>("ClauseEdit").setText(u"ab"_s);
  press(cases[2].Keys);
  EXPECT_TRUE(LogLines().contains(u"Ожидания"_s)) << "show expectations";
  EXPECT_EQ(Control<QPushButton>("StartButton").text(), u"Показать ожидания"_s);
  press(cases[3].Keys);
  EXPECT_TRUE(Messages.empty()) << "continue: its button is disabled";
  press(cases[4].Keys);
  // The summary is one line of marks without a footer, so it is the last line of the log.
  EXPECT_TRUE(QRegularExpression(u"^[+E ]+$"_s).match(LogLines().back()).hasMatch())
      << "the self-check, with the summary of a start other than a click";
  // After clearing, the program's banner is the first line again, so the log is not simply empty.
  press(cases[5].Keys);
  EXPECT_EQ(LogLines().front(), u"*** Sentoria **** (v7.0)"_s) << "clear log";
  EXPECT_FALSE(LogLines().contains(u"Ожидания"_s)) << "the earlier lines are gone";
}

TEST_F(TWindowCommandTest, ThePhraseFieldRefusesCharactersOutsideWindows1251WithAHint) {
  Start();
  QLineEdit& clause = Control<QLineEdit>("ClauseEdit");
  struct TCase {
    QString Character;
    bool Accepted;
  };
  // The last three have no code in Windows-1251. The emoji is also two UTF-16 units in the string,
  // a surrogate pair.
  const TCase cases[] = {{u"ж"_s, true},   {u"€"_s, true},  {u"№"_s, true},
                         {u"中"_s, false}, {u"ä"_s, false}, {u"😀"_s, false}};
  clause.setText(u"ab"_s);
  for (const TCase& testCase : cases) {
    SCOPED_TRACE(testCase.Character.toStdString());
    // Hides the tip of an earlier case, so that the one checked below belongs to this character.
    QToolTip::hideText();
    const QString before = clause.text();
    // The key code is left unknown, so only the event's text can decide whether the character is
    // taken.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, testCase.Character);
    QApplication::sendEvent(&clause, &press);
    if (testCase.Accepted) {
      EXPECT_EQ(clause.text(), before + testCase.Character);
    } else {
      EXPECT_EQ(clause.text(), before);
      EXPECT_TRUE(QToolTip::isVisible());
      EXPECT_TRUE(QToolTip::text().contains(testCase.Character)) << QToolTip::text().toStdString();
      EXPECT_TRUE(QToolTip::text().contains(u"Windows-1251"_s));
    }
  }
  // "x" and "y" alone would be accepted, so an unchanged field shows that the paste is not
  // filtered character by character.
  QGuiApplication::clipboard()->setText(u"x中y"_s);
  const QString before = clause.text();
  clause.paste();
  EXPECT_EQ(clause.text(), before) << "a paste is refused whole";
}

TEST_F(TWindowCommandTest, TheLastLineDisplayMarksSpacesWhileTheLogKeepsThem) {
  Start();
  // One call with a line break makes two lines in the log, while the display shows the first of
  // them.
  Form->Context().Log("two words\r\nsecond line");
  const QStringList log = LogLines();
  EXPECT_EQ(log.mid(log.size() - 2), (QStringList{u"two words"_s, u"second line"_s}));
  // The field holds 0x7F in place of each blank; LastLineDisplay gives the text back with the
  // blanks.
  EXPECT_EQ(Control<QLineEdit>("LastLineEdit").text(), u"two\x7Fwords"_s);
  EXPECT_EQ(Form->LastLineDisplay(), "two words");
  // Extends the last line of the log, and the display changes over to that line: it now shows
  // "second line more" and no longer "two words".
  Form->Context().AppendToLastLine(" more");
  EXPECT_EQ(Control<QLineEdit>("LastLineEdit").text(), u"second\x7Fline\x7Fmore"_s);
}

// The pixels of Picture that differ from Plain, and how many of them are dark.
std::pair<int, int> DifferentAndDarkPixels(const QImage& picture, const QImage& plain) {
  // Walks over the pixels of Picture, so Plain must be at least as large. Pixels equal in both
  // count neither as different nor as dark.
  int different = 0;
  int dark = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      if (pixel == plain.pixelColor(x, y)) continue;
      ++different;
      // The comparison adds 1 or 0. Lightness runs from 0 to 255, and below 100 counts as dark.
      dark += pixel.lightness() < 100;
    }
  return {different, dark};
}

TEST_F(TWindowCommandTest, ControlCharactersShowAsMarksWhileTheTextKeepsThem) {
  Start();
  QPlainTextEdit& log = Control<QPlainTextEdit>("LogMemo");
  QLineEdit& display = Control<QLineEdit>("LastLineEdit");
  // The same widgets without marks, for comparison.
  QPlainTextEdit plainLog;
  QLineEdit plainDisplay;
  // Font, palette, wrapping, scroll bars and size must all match the window's log. Any of them
  // could move or recolour pixels, and that would be counted as marks.
  plainLog.setFont(log.font());
  plainLog.setPalette(log.palette());
  plainLog.setLineWrapMode(QPlainTextEdit::NoWrap);
  plainLog.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  plainLog.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  plainLog.resize(log.size());
  plainDisplay.setFont(display.font());
  plainDisplay.resize(display.size());

  struct TCase {
    const char* Line;
    bool MarkedInLog;
    bool MarkedInDisplay;  // which marks the blanks as well
  };
  // Octal escapes end after three digits, so "\001abc" is a control character and three letters. A
  // hexadecimal escape would take the letters a, b and c as further digits.
  const TCase cases[] = {
      {"\001abc", true, true},
      {"a\001b\002c\037", true, true},
      {"two words", false, true},
      {"plain", false, false},
  };
  for (const TCase& testCase : cases) {
    SCOPED_TRACE(testCase.Line);
    // Leaves the tested line alone in the log, so that marks of an earlier case are not in the
    // picture.
    Form->LogClear();
    Form->Context().Log(testCase.Line);
    EXPECT_EQ(Form->LogLastLine(), testCase.Line) << "the log keeps the characters";
    EXPECT_EQ(Form->LastLineDisplay(), testCase.Line);
    log.selectAll();
    log.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(testCase.Line))
        << "and copies them";
    // Takes the selection away before the picture is made, since its highlight would count as a
    // difference.
    log.moveCursor(QTextCursor::Start);

    // The plain widgets get the text just as the real ones hold it, control characters included,
    // so only the way of drawing can differ.
    plainLog.setPlainText(log.toPlainText());
    plainDisplay.setText(display.text());
    // Only the viewport is compared, which keeps the frame and the scroll bars out of the count.
    const auto [logDifferent, logDark] = DifferentAndDarkPixels(
        log.viewport()->grab().toImage(), plainLog.viewport()->grab().toImage());
    const auto [displayDifferent, displayDark] =
        DifferentAndDarkPixels(display.grab().toImage(), plainDisplay.grab().toImage());
    // This works both ways: a case without marks must match the plain widget in every pixel.
    EXPECT_EQ(logDifferent > 0, testCase.MarkedInLog) << "marks in the log, and only there";
    EXPECT_EQ(logDark > 0, testCase.MarkedInLog);
    EXPECT_EQ(displayDifferent > 0, testCase.MarkedInDisplay) << "marks in the display";
    EXPECT_EQ(displayDark > 0, testCase.MarkedInDisplay);
  }
}

TEST_F(TWindowCommandTest, TheLogKeepsEveryLineAndItsNewestLineInView) {
  Start();
  QPlainTextEdit& log = Control<QPlainTextEdit>("LogMemo");
  EXPECT_EQ(log.lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(log.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(log.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // A narrow Latin letter and a wide Cyrillic one have equal widths only in a fixed-pitch font
  // that covers both.
  const QFontMetrics metrics(log.font());
  EXPECT_EQ(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'Ш')) << "fixed pitch";

  Form->LogClear();
  // An empty document and a document with one empty line have the same text, so the log must know
  // by other means that it already has a line. Otherwise "a" would take the place of the empty
  // one.
  Form->Context().Log("");
  Form->Context().Log("a");
  EXPECT_EQ(LogLines(), (QStringList{QString(), u"a"_s})) << "an empty first line stays a line";
  EXPECT_EQ(Form->LogLineCount(), 2);
  Form->Context().AppendToLastLine("b");
  EXPECT_EQ(LogLines(), (QStringList{QString(), u"ab"_s}));

  for (int i = 0; i < 300; ++i) Form->Context().Log("line " + std::to_string(i));
  // Without something to scroll, the next check would hold trivially with 0 on both sides.
  EXPECT_GT(log.verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum());
  EXPECT_EQ(Form->LogLastLine(), "line 299");
}

// However far the log has scrolled down meanwhile, its horizontal scroll bar reaches the end of
// its longest line.
TEST_F(TWindowCommandTest, LongLinesOfTheLogCanBeScrolledToTheirEnd) {
  Start();
  QPlainTextEdit& log = Control<QPlainTextEdit>("LogMemo");
  const QFontMetrics metrics(log.font());
  // The farthest pixel of a line that scrolling can bring into view: the bar's maximum and the
  // width of the viewport, less the document's margin on both sides.
  const auto reachable = [&] {
    return log.horizontalScrollBar()->maximum() + log.viewport()->width() -
           2 * static_cast<int>(log.document()->documentMargin());
  };
  for (const char* button : {"ShowAnketaActionInfoButton", "AboutButton", "ClearLogButton"}) {
    SCOPED_TRACE(button);
    Click(button);
    // The cleared log is first filled with 200 short lines, and the long one, the self-check's
    // summary, comes after them. The widest line is then one added when the log had already
    // scrolled far down.
    if (std::string_view(button) == "ClearLogButton") {
      for (int i = 0; i < 200; ++i) Form->Context().Log("line " + std::to_string(i));
      // The offscreen platform leaves no window active once a progress window has closed.
      Form->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
      QTest::keyClick(&Control<QLineEdit>("ClauseEdit"), Qt::Key_F9);
    }
    int widest = 0;
    for (const QString& line : LogLines())
      widest = std::max(widest, metrics.horizontalAdvance(line));
    // If every line fitted, there would be nothing to scroll and the next check would prove
    // nothing.
    ASSERT_GT(widest, log.viewport()->width()) << "a line longer than the log is wide";
    EXPECT_GE(reachable() + 2, widest) << "up to the spacing after the last glyph";
    log.horizontalScrollBar()->setValue(log.horizontalScrollBar()->maximum());
    EXPECT_EQ(log.horizontalScrollBar()->value(), log.horizontalScrollBar()->maximum());
    // Back to the left, so that the next button starts from an unscrolled log.
    log.horizontalScrollBar()->setValue(0);
  }
}

// However far the log was scrolled right to read a long line, a line added brings the view back
// to the lines' starts, at the end of the log.
TEST_F(TWindowCommandTest, ALineAddedShowsTheStartsOfTheLinesAtTheEndOfTheLog) {
  Start();
  QPlainTextEdit& log = Control<QPlainTextEdit>("LogMemo");
  for (int i = 0; i < 100; ++i) Form->Context().Log("line " + std::to_string(i));
  // One line far wider than the view, which gives the horizontal bar a range to move in.
  Form->Context().Log(std::string(500, 'x'));
  QScrollBar& across = *log.horizontalScrollBar();
  ASSERT_GT(across.maximum(), 0);
  // Moves the view away from both places the next line must bring it back to: to the far right,
  // then to the top.
  across.setValue(across.maximum());
  log.verticalScrollBar()->setValue(0);
  Form->Context().Log("the next line");
  EXPECT_EQ(across.value(), 0);
  EXPECT_EQ(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum());
}

TEST_F(TWindowCommandTest, ProgressRequestsNestAndOnlyTheOutermostShowsMovesAndFrees) {
  Start();
  TCommandContext& context = Form->Context();
  // The outermost request creates the window and sets its maximum; the pointer kept here is used
  // to see that later calls leave the same window in place.
  context.ShowWaitForm(10);
  TWaitForm* window = Form->findChild<TWaitForm*>();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->Maximum(), 10);
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window->Painted()) << "painted before the command goes on";
  const QPlainTextEdit& log = Control<QPlainTextEdit>("LogMemo");
  EXPECT_EQ(window->size(), QSize(75, 75));
  // Allows two pixels in all, since the centres of rectangles are rounded to whole pixels.
  EXPECT_LE((window->geometry().center() - log.mapToGlobal(log.rect().center())).manhattanLength(),
            2)
      << "over the centre of the log";

  // Only the depth changes: no second window appears, and the maximum stays 10 although 5 is asked
  // for.
  context.ShowWaitForm(5);
  context.SetWaitProgress(3);
  EXPECT_EQ(Form->findChildren<TWaitForm*>().size(), 1);
  EXPECT_EQ(window->Maximum(), 10);
  EXPECT_EQ(window->Position(), 0) << "an inner request does not move the gauge";
  // Ends the inner request only. The window stays, and the next progress call moves its gauge
  // again: 7 of 10 is 70 percent.
  context.HideWaitForm();
  ASSERT_EQ(Form->findChild<TWaitForm*>(), window);
  context.SetWaitProgress(7);
  EXPECT_EQ(window->Position(), 7);
  EXPECT_EQ(window->Percent(), 70);
  // The number of hides now equals the number of shows, so the window goes. It must be destroyed
  // by the time the call returns, since one merely waiting to be deleted would still be found as a
  // child.
  context.HideWaitForm();
  EXPECT_EQ(Form->findChild<TWaitForm*>(), nullptr);
  context.SetWaitProgress(4);  // no window: nothing happens
}

// The progress window is a tool window over the main window that takes no focus; on X11 it is
// marked for the taskbar, the pager and the window lists to leave out, also when it is shown again
// after stepping back (a test of its own runs this one on an X server).
TEST_F(TWindowCommandTest, TheProgressWindowIsAToolWindowOverTheMainWindowOutOfTheWindowLists) {
  // Shown, though no window manager may be there to make it active.
  Create().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  Form->Context().ShowWaitForm(10);
  TWaitForm* window = Form->findChild<TWaitForm*>();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowType(), Qt::Tool);
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  ASSERT_NE(window->windowHandle(), nullptr);
  // The transient parent is what ties the window to the main one, so that a window manager keeps
  // it above that window.
  EXPECT_EQ(window->windowHandle()->transientParent(), Form->windowHandle());
  // Asks the X server for the states each time, so it sees what a window manager would and not
  // what the program believes.
  const auto skipped = [&] {
    const QList<QByteArray> states = WindowManagerStates(*window);
    return states.contains("_NET_WM_STATE_SKIP_TASKBAR") &&
           states.contains("_NET_WM_STATE_SKIP_PAGER");
  };
  if (QGuiApplication::platformName() == u"xcb") {
    EXPECT_TRUE(skipped());
  }
  // The signals are sent by hand in place of a real switch to another program and back, which a
  // test cannot count on.
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(window->isVisible());
  if (QGuiApplication::platformName() == u"xcb") {
    EXPECT_TRUE(skipped()) << "shown again";
  }
  Form->Context().HideWaitForm();
}

TEST_F(TWindowCommandTest, ABoxShownWhileTheProgressWindowIsUpIsNotCoveredByIt) {
  Start();
  Form->Context().ShowWaitForm(10);
  const TWaitForm* window = Form->findChild<TWaitForm*>();
  ASSERT_NE(window, nullptr);
  // Filled from inside the replaced dialogs, that is, at the very moment a box would be open.
  std::vector<bool> progressShownUnderBox;
  const auto recordProgress = [&] { progressShownUnderBox.push_back(window->isVisible()); };
  TMainForm::TDialogs& dialogs = Form->Dialogs();
  dialogs.ShowError = [&](const QString&) { recordProgress(); };
  dialogs.ShowMessage = [&](const QString&) { recordProgress(); };
  // Returns no file, as when the user cancels, so nothing is written.
  dialogs.ChooseFileToSave = [&](const THost::TFileDialog&) -> std::optional<QString> {
    recordProgress();
    return std::nullopt;
  };
  Form->ShowError(u"Ошибка"_s);
  Form->ShowMessage(u"Сообщение"_s);
  Form->ChooseFileToSave({});
  // Three entries also prove that each of the three dialogs was really called.
  EXPECT_EQ(progressShownUnderBox, std::vector<bool>(3, false));
  EXPECT_TRUE(window->isVisible()) << "back once the box is closed";
  Form->Context().HideWaitForm();
}

TEST_F(TWindowCommandTest, TheProgressWindowStepsBackWhileTheApplicationIsInactive) {
  Start();
  Form->Context().ShowWaitForm(1);
  TWaitForm* window = Form->findChild<TWaitForm*>();
  ASSERT_NE(window, nullptr);
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  // Without the hint the progress window no longer stays above the windows of other programs, but
  // it is not hidden either.
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window->isVisible());
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window->isVisible());
  Form->Context().HideWaitForm();
}

// A real click on each control of the window that is no text field leaves the focus, and with it
// the typing, in the phrase field; the controls do what the click asks all the same.
TEST_F(TWindowCommandTest, AClickOnAControlThatIsNoTextFieldLeavesTheFocusInThePhraseField) {
  Start();
  QLineEdit& clause = Control<QLineEdit>("ClauseEdit");
  struct TCase {
    const char* Control;
    // A group box or a panel is clicked close to its corner, where the click meets the box itself
    // and not one of the controls inside it.
    QPoint At;  // in the control; the centre when null
  };
  // The fix button comes twice: the first click presses it down and the second releases it. Both
  // must leave the focus alone.
  const TCase cases[] = {
      {"AddTextCheckBox", {}},
      {"SchowBDOnLoadCheckBox", {}},
      {"AnswerIncludeToDBCheckBox", {}},
      {"StopOnPointCheckBox", {}},
      {"StopOnRepeatCheckBox", {}},
      {"FastSummationCheckBox", {}},
      {"FixButton", {}},
      {"FixButton", {}},
      {"AnswerParametersGroupBox", QPoint(2, 2)},
      {"CommandsGroupBox", QPoint(2, 2)},
      {"LeftPanel", QPoint(1, 1)},
      {"LastLinePanel", QPoint(1, 1)},
  };
  for (const TCase& testCase : cases) {
    SCOPED_TRACE(testCase.Control);
    clause.setText(u"ab"_s);
    // Puts the cursor at the end with nothing selected, so that the "c" typed later makes "abc"
    // and does not replace the text.
    clause.end(false);
    // Null for the group boxes and panels, which have no checked state to compare.
    auto* box = Form->findChild<QAbstractButton*>(QString::fromLatin1(testCase.Control));
    const bool checked = box && box->isChecked();
    QWidget& control = Control<QWidget>(testCase.Control);
    QTest::mouseClick(&control, Qt::LeftButton, Qt::NoModifier,
                      testCase.At.isNull() ? control.rect().center() : testCase.At);
    EXPECT_EQ(QApplication::focusWidget(), &clause);
    if (box) {
      EXPECT_NE(box->isChecked(), checked) << "the click did its work";
    }
    // The key goes to whatever has the focus, so if the click had moved it, the letter would end
    // up in another control.
    QTest::keyClicks(QApplication::focusWidget(), u"c"_s);
    EXPECT_EQ(clause.text(), u"abc"_s) << "the typing goes on in the phrase field";
  }
  // A text field takes the focus, as it should.
  QLineEdit& maxLength = Control<QLineEdit>("MaxLengthEdit");
  QTest::mouseClick(&maxLength, Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), &maxLength);
}

TEST_F(TWindowCommandTest, TheTestButtonWritesTheDetailedReportOnAClickAndTheSummaryOtherwise) {
  Start();
  Type(u"abc+"_s);
  Click("AddTextButton");
  Click("TestButton");
  QStringList log = LogLines();
  ASSERT_GE(log.size(), 102);
  const QStringList report = log.mid(log.size() - 102);
  for (int i = 0; i <= 100; ++i)
    EXPECT_TRUE(report[i].startsWith(QString::number(i).rightJustified(3) + u". "_s))
        << report[i].toStdString();
  EXPECT_TRUE(report[100].startsWith(u"100. Итого, ошибок: "_s));
  EXPECT_TRUE(report[101].startsWith(kFooterStart));
  // The rule added above is gone as well, so the self-check does not spare the user's phrases.
  EXPECT_TRUE(Statistics().contains(u"Фраз в тексте: 0"_s))
      << "the battery leaves an empty database";

  // The offscreen platform leaves no window active once a progress window has closed.
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  QTest::keyClick(&Control<QLineEdit>("ClauseEdit"), Qt::Key_F9);
  // The size is taken before the log is read again; the key may add only the summary to it.
  const qsizetype detailedSize = log.size();
  log = LogLines();
  EXPECT_EQ(log.size(), detailedSize + 1) << "one line, no footer";
  const QString summary = log.back();
  // One character for each numbered line of the detailed report, 0 to 100. The last stands for the
  // total and is blank.
  EXPECT_EQ(summary.size(), 101);
  EXPECT_TRUE(QRegularExpression(u"^[+E ]+$"_s).match(summary).hasMatch()) << summary.toStdString();
  EXPECT_EQ(summary.back(), u' ') << "the total line";
}

// "Прервать" is enabled while a command runs, not while a question or a file dialog waits for the
// user, when nothing runs.
TEST_F(TWindowCommandTest, TheBreakButtonIsDisabledWhileAQuestionOrADialogIsOpen) {
  QByteArray file;
  // So many phrases make the load last long enough to let pending events through before it ends.
  for (int i = 0; i < 120; ++i) file += "phrase" + QByteArray::number(i) + "\r\n";
  WriteFile(u"long.txt"_s, file);
  Start();
  Type(u"abc+"_s);
  // An unsaved rule, which makes the load ask a question before it opens the file dialog.
  Click("AddTextButton");
  const QPushButton& breakButton = Control<QPushButton>("BreakButton");
  std::vector<bool> enabledWhileOpen;
  Form->Dialogs().Ask = [&](const QString&, bool) {
    enabledWhileOpen.push_back(breakButton.isEnabled());
    // Not saving lets the load go on, so the file dialog follows.
    return THost::TAnswer::No;
  };
  bool enabledWhileLoading = false;
  Form->Dialogs().ChooseFileToOpen = [&](const THost::TFileDialog&) -> std::optional<QString> {
    enabledWhileOpen.push_back(breakButton.isEnabled());
    // Queued, so it does not run while the dialog is open but when the load lets events through.
    // The flag becomes true only if the button is enabled at that moment.
    QMetaObject::invokeMethod(
        Form.get(), [&] { enabledWhileLoading = breakButton.isEnabled(); }, Qt::QueuedConnection);
    return FilePath(u"long.txt"_s);
  };
  Click("SelectFileBTN");
  EXPECT_EQ(enabledWhileOpen, (std::vector<bool>{false, false}))
      << "the question whether to save the typed rule, then the file dialog";
  EXPECT_TRUE(enabledWhileLoading);
  EXPECT_TRUE(LogLines().contains(u"Загружено фраз: 120"_s));
  EXPECT_FALSE(breakButton.isEnabled()) << "disabled again once the command has ended";
}

TEST_F(TWindowCommandTest, SaveAndLoadGoThroughTheFileDialogs) {
  Start();
  // One phrase of each kind: a rule graded +1, a rule graded -1 and a fact without a grade.
  for (const QString& phrase : {u"abc+"_s, u"фраза-"_s, u"факт"_s}) {
    Type(phrase);
    Click("AddTextButton");
  }
  const QString path = FilePath(u"база.txt"_s);
  // The next file dialog opened answers with this path; one opened with no answer left counts as
  // cancelled.
  FileAnswers.push_back(path);
  Click("SaveButton");
  ASSERT_EQ(SaveDialogs.size(), 1u);
  EXPECT_EQ(SaveDialogs[0].Filter, u"Text files|*.txt"_s);
  EXPECT_EQ(SaveDialogs[0].DefaultExtension, u"txt"_s);
  EXPECT_TRUE(SaveDialogs[0].FileName.isEmpty());
  EXPECT_EQ(Control<QLineEdit>("DataBaseEdit").text(), path);
  // Splitting at the line feeds leaves the carriage return on each line, and an empty piece after
  // the last one: six lines give seven pieces.
  const QList<QByteArray> lines = ReadFile(u"база.txt"_s).split('\n');
  ASSERT_EQ(lines.size(), 7);
  EXPECT_TRUE(lines[0].startsWith("; Saved from "));
  // The Cyrillic phrases are stored in Windows-1251, one byte a letter, with "ф" as 0xF4. The
  // grade stands as a sign at the end of the line, as it was typed.
  EXPECT_EQ(lines.mid(2), (QList<QByteArray>{"\r", "abc+\r", "\xF4\xF0\xE0\xE7\xE0-\r",
                                             "\xF4\xE0\xEA\xF2\r", ""}));

  // The load passes its phrases through this field, so a text of its own shows whether the field
  // is restored afterwards.
  Type(u"typed"_s);
  FileAnswers.push_back(path);
  Click("SelectFileBTN");
  ASSERT_EQ(OpenDialogs.size(), 1u);
  EXPECT_EQ(OpenDialogs[0].FileName, path) << "the dialog starts from the database field";
  const QStringList log = LogLines();
  const qsizetype start = log.indexOf(u"Загружается файл: "_s + path);
  ASSERT_GT(start, 0);
  EXPECT_EQ(log[start - 2], u"БД очищена"_s) << "not appending: the database was cleared";
  // The phrases come back with the grades they were saved with, in the order in which they were
  // added.
  EXPECT_EQ(log.mid(start + 3, 4),
            (QStringList{u"abc    (Оценка: +1)"_s, u"фраза    (Оценка: -1)"_s, u"факт"_s,
                         u"Загружено фраз: 3"_s}));
  EXPECT_TRUE(Statistics().contains(u"Фраз в тексте: 3"_s));
  EXPECT_EQ(Control<QLineEdit>("ClauseEdit").text(), u"typed"_s) << "the field is given back";
  EXPECT_EQ(Form->findChild<TWaitForm*>(), nullptr);

  // A cancelled dialog must leave neither a line in the log nor a change in the database field.
  const qsizetype lines2 = LogLines().size();
  Click("SelectFileBTN");  // cancelled: no answer left
  EXPECT_EQ(LogLines().size(), lines2);
  EXPECT_EQ(Control<QLineEdit>("DataBaseEdit").text(), path);
}

TEST_F(TWindowCommandTest, TheLastQuestionnaireRunsResultsAreSavedAsCsv) {
  Start();
  QToolButton& save = Control<QToolButton>("SaveAnketaResultsButton");
  EXPECT_FALSE(save.isEnabled()) << "no run yet";
  EXPECT_EQ(save.toolTip(), u"Сохранить результаты анкетирования (CSV)"_s);
  // The part between the two marks is added to the database. The lines after it are pairs of a
  // question and the answer expected, so "abc" should give "abcdef" and "ab" should give "abX".
  WriteFile(u"анкета.anc"_s,
            ";$START_ADD\r\nabcdef+\r\n;$END_ADD\r\nabc\r\nabcdef\r\n"
            "ab\r\nabX\r\n");
  FileAnswers.push_back(FilePath(u"анкета.anc"_s));
  Click("DoAnketaActionButton");
  EXPECT_TRUE(LogLines().contains(u"   ответ программы: abcdef"_s));
  ASSERT_TRUE(save.isEnabled());
  FileAnswers.push_back(FilePath(u"итог.csv"_s));
  Click("SaveAnketaResultsButton");
  ASSERT_EQ(SaveDialogs.size(), 1u);
  // The name suggested is the questionnaire's own, in its folder, with the extension changed.
  EXPECT_EQ(SaveDialogs[0].FileName, FilePath(u"анкета.csv"_s));
  // The first answer is right: three symbols appended, d to f, with the codes 100 to 102. The
  // second is wrong, since "ab" is continued by four symbols to "abcdef" where "abX" was expected.
  // One right of two asked gives 50 percent. The name of the total holds a comma, so it is quoted.
  EXPECT_EQ(QString::fromUtf8(ReadFile(u"итог.csv"_s)),
            u"kind,number,group,question,expected,answer,asked,right,percent,stop,appended,"
            "step,code,symbol,weight\r\n"
            "question,1,<Непоименованная группа вопросов>,abc,abcdef,abcdef,1,1,100,empty,3,,,,\r\n"
            "step,1,<Непоименованная группа вопросов>,abc,,,,,,,,1,100,d,7\r\n"
            "step,1,<Непоименованная группа вопросов>,abc,,,,,,,,2,101,e,7\r\n"
            "step,1,<Непоименованная группа вопросов>,abc,,,,,,,,3,102,f,7\r\n"
            "question,2,<Непоименованная группа вопросов>,ab,abX,abcdef,1,0,0,empty,4,,,,\r\n"
            "step,2,<Непоименованная группа вопросов>,ab,,,,,,,,1,99,c,7\r\n"
            "step,2,<Непоименованная группа вопросов>,ab,,,,,,,,2,100,d,7\r\n"
            "step,2,<Непоименованная группа вопросов>,ab,,,,,,,,3,101,e,7\r\n"
            "step,2,<Непоименованная группа вопросов>,ab,,,,,,,,4,102,f,7\r\n"
            "group,,<Непоименованная группа вопросов>,,,,2,1,50,,,,,,\r\n"
            "total,,\"<Итого, по анкете>\",,,,2,1,50,,,,,,\r\n"_s);
}

TEST_F(TWindowCommandTest, AnErrorOfACommandIsShownInAnErrorBoxAndTheProgramGoesOn) {
  Start();
  // With the box for appending ticked, the load leaves the database as it is before it reads the
  // file.
  Control<QCheckBox>("AddTextCheckBox").setChecked(true);
  const QString missing = FilePath(u"missing.txt"_s);
  FileAnswers.push_back(missing);
  Click("SelectFileBTN");
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_FALSE(Errors[0].isEmpty());
  // The field takes the chosen path even though the file could not be loaded.
  EXPECT_EQ(Control<QLineEdit>("DataBaseEdit").text(), missing);
  EXPECT_FALSE(LogLines().contains(u"Загружено фраз: 0"_s));
  QStringList log = LogLines();
  EXPECT_EQ(log[log.size() - 2], u"Ошибка: "_s + Errors[0]) << "the trace after the box";
  EXPECT_TRUE(log.back().startsWith(kFooterStart));

  // A failed command must also end the state of being busy, or this one would be refused.
  Click("ClearTaskButton");
  log = LogLines();
  EXPECT_EQ(log[log.size() - 2], u"БД очищена"_s) << "the next command runs";
}

// A phrase too large for memory is refused after its first log line: the footer of the trace
// ends that operation, so the next command's footer shows only its own time.
TEST_F(TWindowCommandTest, TheCommandAfterAFailedOneTimesItselfOnly) {
  StartWithAction("AddTextButton");
  // Set directly, since typing 100000 characters key by key would take far too long.
  Control<QLineEdit>("ClauseEdit").setText(QString(100000, u'a'));
  Click("StartButton");
  ASSERT_EQ(Errors.size(), 1u);
  const QStringList failed = LogLines();
  ASSERT_GE(failed.size(), 3);
  // Only the start is compared, as the line goes on with the rest of the phrase.
  EXPECT_TRUE(failed[failed.size() - 3].startsWith(u"Добавление фразы: aaa"_s));
  EXPECT_EQ(failed[failed.size() - 2], u"Ошибка: "_s + Errors[0]);
  EXPECT_TRUE(failed.back().startsWith(kFooterStart));

  // Makes a clock still running from the failed command visible: it would show at least 400 ms in
  // the next footer.
  QTest::qWait(400);
  Click("ClearTaskButton");
  const QString footer = LogLines().back();
  ASSERT_TRUE(footer.startsWith(kFooterStart)) << footer.toStdString();
  const QRegularExpressionMatch time =
      QRegularExpression(u"(\\d+) sec\\. (\\d+) ms\\.$"_s).match(footer);
  // Both figures are brought to milliseconds: "1 sec. 250 ms." gives 1250.
  const int elapsed =
      time.hasMatch() ? time.captured(1).toInt() * 1000 + time.captured(2).toInt() : 0;
  EXPECT_LT(elapsed, 400) << footer.toStdString();
}

TEST_F(TWindowCommandTest, ACommandStartedWhileAnotherRunsIsRefused) {
  QByteArray file;
  for (int i = 0; i < 120; ++i) file += "phrase" + QByteArray::number(i) + "+\r\n";
  WriteFile(u"long.txt"_s, file);
  Start();
  // Clicks and a close that arrive while the load lets pending events through.
  Form->Dialogs().ChooseFileToOpen = [this](const THost::TFileDialog&) -> std::optional<QString> {
    // Posted from inside the dialog, so the clicks wait in the event queue until the load that
    // follows lets events through. At that time the load is the command running.
    for (const char* name : {"ClearTaskButton", "AddTextButton", "SelectFileBTN"})
      QMetaObject::invokeMethod(
          &Control<QAbstractButton>(name),
          [button = &Control<QAbstractButton>(name)] { button->click(); }, Qt::QueuedConnection);
    // Closing is not treated as a command: it brings up a question and adds no refusal to the log.
    QMetaObject::invokeMethod(
        Form.get(), [this] { Form->close(); }, Qt::QueuedConnection);
    return FilePath(u"long.txt"_s);
  };
  Click("SelectFileBTN");

  const QStringList log = LogLines();
  // One refusal for each of the three buttons.
  EXPECT_EQ(log.count(kRefusedNote), 3) << log.join(u'\n').toStdString();
  const qsizetype start = log.indexOf(u"Загружается файл: "_s + FilePath(u"long.txt"_s));
  ASSERT_GT(start, 0);
  // The load clears the database before it writes its start line, so only a clear command that
  // slipped through could put this text after it.
  EXPECT_EQ(log.mid(start).count(u"БД очищена"_s), 0);
  EXPECT_FALSE(log.join(u'\n').contains(u"Добавление фразы"_s));
  EXPECT_TRUE(log.contains(u"Загружено фраз: 120"_s));
  EXPECT_TRUE(Statistics().contains(u"Фраз в тексте: 120"_s));
  // A single question, the one asked by the close. The refused load did not get as far as asking
  // anything.
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0].Text, u"Прервать операцию и закрыть программу?"_s);
  EXPECT_TRUE(Form->isVisible()) << "the close was answered Нет";

  Click("ClearTaskButton");
  EXPECT_EQ(LogLines()[LogLines().size() - 2], u"БД очищена"_s) << "after the load, commands run";
}

TEST_F(TWindowCommandTest, AForecastsProgressWindowRisesWithTheWavesOfItsSpreadingToItsEnd) {
  Start();
  TTask& task = Form->Context().Task();
  TrainForWaves(task);
  // A first forecast, made without the window, counts the waves. The number expected below follows
  // from the database and is not fixed here.
  int32_t waves = 0;
  const TSpreadHooks counting{[&](unsigned member, unsigned, int32_t, TWavePoint point) {
    if (member == 0 && point == TWavePoint::Start) ++waves;
  }};
  // The task is given the address of the hooks, so they must live until others are set or they are
  // taken away.
  task.SetSpreadHooks(&counting);
  task.CalcExpectations(kWavesQuestion, {});
  ASSERT_GT(waves, 4);
  task.SetSpreadHooks(&kSlowWaves);
  int32_t maximum = -1;
  const TWatch<int32_t> positions([&]() -> std::optional<int32_t> {
    const TWaitForm* window = Form->findChild<TWaitForm*>();
    if (!window) return std::nullopt;
    // Noted on the side, because the window is gone by the time the command returns.
    maximum = window->Maximum();
    return window->Position();
  });
  Control<QLineEdit>("ClauseEdit").setText(QString::fromLatin1(kWavesQuestion));
  Click("ShowExpectationsButton");
  // Takes the pauses away again, so that later work on this task runs at full speed.
  task.SetSpreadHooks(nullptr);

  EXPECT_EQ(maximum, TTask::ForecastSteps);
  const std::vector<int32_t>& seen = positions.Seen();
  // The gauge may stand still but never goes back.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // The first waves, which carry most of the work, move the gauge at each; it ends at its end.
  EXPECT_GE(static_cast<int32_t>(seen.size()), waves / 2) << "positions seen: " << seen.size();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), TTask::ForecastSteps) << "the gauge reaches its end";
  EXPECT_TRUE(LogLines().contains(u"Ожидания"_s));
  EXPECT_EQ(Form->findChild<TWaitForm*>(), nullptr);
}

TEST_F(TWindowCommandTest, AContinuationsAnswerGrowsOnItsLineWhileTheProgressWindowCountsItsSteps) {
  Start();
  TTask& task = Form->Context().Task();
  TrainForWaves(task);
  task.SetSpreadHooks(&kSlowForecasts);
  // With both other stops off, the maximum length is what ends the answer, after exactly four
  // steps.
  Control<QCheckBox>("StopOnPointCheckBox").setChecked(false);
  Control<QCheckBox>("StopOnRepeatCheckBox").setChecked(false);
  Control<QLineEdit>("MaxLengthEdit").setText(u"4"_s);
  const QString question = QString::fromLatin1(kWavesQuestion);
  // The number of lines before the command is also the index of the first line it adds.
  const qsizetype start = LogLines().size();
  const TWatch<QString> answer([&]() -> std::optional<QString> {
    const QStringList log = LogLines();
    // Until the command has written its heading and the line below it, there is no answer to look
    // at.
    if (log.size() < start + 2 || log[start] != u"Продолжение фразы: "_s + question)
      return std::nullopt;
    return log[start + 1];
  });
  // A pair of position and maximum, so that a change in either one is kept as a new entry.
  const TWatch<std::pair<int32_t, int32_t>> steps(
      [&]() -> std::optional<std::pair<int32_t, int32_t>> {
        const TWaitForm* window = Form->findChild<TWaitForm*>();
        if (!window) return std::nullopt;
        return std::pair(window->Position(), window->Maximum());
      });
  Control<QLineEdit>("ClauseEdit").setText(question);
  Click("SentoriaButton");
  task.SetSpreadHooks(nullptr);
  QCoreApplication::processEvents();  // the line as the last step left it

  const QStringList log = LogLines();
  ASSERT_GE(log.size(), start + 3);
  const QString whole = log[start + 1];
  // The question stays at the front of the answer: 6 characters and 4 added make 10.
  EXPECT_EQ(whole.size(), question.size() + 4) << whole.toStdString();
  EXPECT_EQ(log[start + 2], u"Останов: достигнута максимальная длина ответа"_s);
  // Seen as it grew: the question first, then a symbol more at every step.
  std::vector<QString> growing;
  // The lengths 6 to 10, so five texts are expected. A step that was skipped, or a line written
  // twice with other text between, would make the lists differ.
  for (qsizetype length = question.size(); length <= whole.size(); ++length)
    growing.push_back(whole.left(length));
  EXPECT_EQ(answer.Seen(), growing);
  std::vector<std::pair<int32_t, int32_t>> counted;
  // From (0, 4) before the first symbol to (4, 4) after the last, with no count left out.
  for (int32_t done = 0; done <= 4; ++done) counted.emplace_back(done, 4);
  EXPECT_EQ(steps.Seen(), counted) << "the steps done of the maximum length";
}

TEST_F(TWindowCommandTest, AfterEveryCommandThePhraseFieldHasTheFocusWithItsTextSelected) {
  // Two phrases repeated 60 times make 120, enough for the load to let events through while it
  // runs.
  WriteFile(u"long.txt"_s, QByteArray("a\r\nb\r\n").repeated(60));
  Start();
  QLineEdit& clause = Control<QLineEdit>("ClauseEdit");
  // A field left empty would count as wholly selected, so an empty text is ruled out first.
  const auto readyForTyping = [&] {
    return Form->focusWidget() == &clause && !clause.text().isEmpty() &&
           clause.selectedText() == clause.text();
  };
  struct TCase {
    const char* Why;
    std::function<void()> Run;
  };
  const TCase cases[] = {
      {"the i button", [&] { Click("ShowAnketaActionInfoButton"); }},
      {"F9", [&] { QTest::keyClick(&clause, Qt::Key_F9); }},
      {"About", [&] { Click("AboutButton"); }},
      {"Очистить журнал", [&] { Click("ClearLogButton"); }},
      {"a forecast", [&] { Click("ShowExpectationsButton"); }},
      {"a load, which puts its phrases into the field",
       [&] {
         FileAnswers.push_back(FilePath(u"long.txt"_s));
         Click("SelectFileBTN");
       }},
  };
  for (const TCase& testCase : cases) {
    SCOPED_TRACE(testCase.Why);
    if (!Form->isActiveWindow()) {
      Form->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
    clause.setText(u"typed"_s);
    // Takes the focus away beforehand; otherwise the check would pass for a command that never
    // gives it back.
    Control<QLineEdit>("MaxLengthEdit").setFocus();
    testCase.Run();
    EXPECT_TRUE(readyForTyping());
  }

  // A command refused while another runs.
  bool refusedReady = false;
  Form->Dialogs().ChooseFileToOpen = [&](const THost::TFileDialog&) -> std::optional<QString> {
    QMetaObject::invokeMethod(
        Form.get(),
        [&] {
          // Runs while the load is busy. The focus is moved away first, so that it is the refused
          // command that must bring it back.
          Control<QLineEdit>("MaxLengthEdit").setFocus();
          Click("AboutButton");
          // Looked at straight after the refusal, because the load itself also restores the field
          // when it ends.
          refusedReady = Form->focusWidget() == &clause && clause.selectedText() == clause.text();
        },
        Qt::QueuedConnection);
    return FilePath(u"long.txt"_s);
  };
  Click("SelectFileBTN");
  EXPECT_EQ(LogCount(kRefusedNote), 1);
  EXPECT_TRUE(refusedReady);
  QTest::keyClicks(&clause, u"new"_s);
  EXPECT_EQ(clause.text(), u"new"_s) << "typing replaces the text";
}

// A load long enough to let pending events through before it ends; Press acts on the break
// button (a click or Esc) at the first moment the load lets events through.
class TWindowBreakTest : public TWindowCommandTest,
                         public testing::WithParamInterface<std::function<void(TMainForm&)>> {};

TEST_P(TWindowBreakTest, TheBreakButtonEndsALoadAfterTheWholePhrasesLoadedSoFar) {
  QByteArray file;
  for (int i = 0; i < 120; ++i) file += "phrase" + QByteArray::number(i) + "\r\n";
  WriteFile(u"long.txt"_s, file);
  Start();
  EXPECT_FALSE(Control<QPushButton>("BreakButton").isEnabled()) << "disabled while idle";
  bool enabledWhileLoading = false;
  bool raisedAtOnce = false;
  bool pressed = false;
  Form->Dialogs().ChooseFileToOpen = [&](const THost::TFileDialog&) -> std::optional<QString> {
    // Only the first dialog posts the press. The second load, at the end of the test, goes through
    // the same dialog and must run to its end.
    if (!std::exchange(pressed, true))
      QMetaObject::invokeMethod(
          Form.get(),
          [&] {
            // Read before the press, since the press may change the state of the button.
            enabledWhileLoading = Control<QPushButton>("BreakButton").isEnabled();
            GetParam()(*Form);
            // Read in the same call as the press, before control returns to the event loop, so no
            // timer could have raised the request in between.
            raisedAtOnce = Form->Context().BreakRequest().IsRaised();
          },
          Qt::QueuedConnection);
    return FilePath(u"long.txt"_s);
  };
  Click("SelectFileBTN");

  EXPECT_TRUE(enabledWhileLoading);
  EXPECT_TRUE(raisedAtOnce) << "by the press itself, not by a timer after it";
  const QStringList log = LogLines();
  ASSERT_GE(log.size(), 3);
  // The note of the break, the number of phrases loaded and the footer are the last three lines,
  // in this order.
  EXPECT_EQ(log[log.size() - 3], u"Загрузка прервана"_s) << log.join(u'\n').toStdString();
  static const QRegularExpression loaded(u"^Загружено фраз: (\\d+)$"_s);
  const QRegularExpressionMatch match = loaded.match(log[log.size() - 2]);
  ASSERT_TRUE(match.hasMatch()) << log[log.size() - 2].toStdString();
  // Fewer than all 120, which shows that the load was cut short and did not merely report a break
  // after its last phrase.
  EXPECT_LT(match.captured(1).toInt(), 120);
  EXPECT_TRUE(Statistics().contains(u"Фраз в тексте: "_s + match.captured(1)));
  EXPECT_TRUE(log.back().startsWith(kFooterStart));
  EXPECT_FALSE(Control<QPushButton>("BreakButton").isEnabled()) << "disabled again";

  // The next command is not broken off by the old request.
  Click("SelectFileBTN");
  // The first load ended below 120, so only a second one that ran to its end can have written this
  // line.
  EXPECT_TRUE(LogLines().contains(u"Загружено фраз: 120"_s));
}

// Runs the test once for each way of pressing, under the names Click and Esc.
INSTANTIATE_TEST_SUITE_P(Press, TWindowBreakTest,
                         testing::Values(
                             [](TMainForm& form) {
                               QTest::mouseClick(form.findChild<QPushButton*>(u"BreakButton"_s),
                                                 Qt::LeftButton);
                             },
                             [](TMainForm& form) {
                               // The key goes to the phrase field, not to the button, so Esc must
                               // work from where the user types.
                               QTest::keyClick(form.findChild<QLineEdit*>(u"ClauseEdit"_s),
                                               Qt::Key_Escape);
                             }),
                         [](const testing::TestParamInfo<std::function<void(TMainForm&)>>& info) {
                           // The names follow the order of the values above, so a new way of
                           // pressing needs a name of its own here.
                           return info.index == 0 ? "Click" : "Esc";
                         });

}  // namespace
