#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/questionnaire/AnketaResults.h"
#include "commands/CommandContext.h"
#include "commands/Host.h"
#include "ui/PhraseHistory.h"

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QKeySequence;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QToolButton;
class TIniFile;
class TWaitForm;

// The main window: it owns the phrase database (through its command context), holds every
// control the user works with, runs each command inside the control's handler, keeps the user's
// choices in settings.ini in the working directory, and is the host through which the commands
// reach the log, the progress window and the dialogs.
class TMainForm : public QMainWindow, public THost {
  Q_OBJECT

 public:
  // The modal dialogs the window shows. They are replaceable so that a test can answer them
  // instead of a person; by default they are real message boxes and file dialogs.
  struct TDialogs {
    std::function<std::optional<QString>(const TFileDialog&)> ChooseFileToOpen;
    std::function<std::optional<QString>(const TFileDialog&)> ChooseFileToSave;
    std::function<void(const QString&)> ShowMessage;
    std::function<void(const QString&)> ShowError;
    std::function<TAnswer(const QString& question, bool offerCancel)> Ask;
  };

  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  TDialogs& Dialogs() { return FDialogs; }
  TCommandContext& Context() { return FContext; }

  void LogClear() override;
  void LogAddLine(const std::string& line) override;
  void LogReplaceLastLine(const std::string& line) override;
  int32_t LogLineCount() const override { return FLogLineCount; }
  std::string LogLastLine() const override;
  void LogSelectAll() override;
  // The display's text with the marks of the spaces read back as spaces.
  std::string LastLineDisplay() const override;
  void SetLastLineDisplay(const std::string& text) override;
  void SetDBInfo(const std::string& text) override;
  void ShowProgressWindow(int32_t maxValue) override;
  void MoveProgressWindow(int32_t position) override;
  void HideProgressWindow() override;
  void ProcessPendingEvents() override;
  void ShowMessage(const QString& text) override;
  void ShowError(const QString& text) override;
  TAnswer Ask(const QString& question, bool offerCancel) override;
  // Opens the window "Объяснение прогноза" for the explanation.
  void ShowExplanation(std::unique_ptr<TExplanation> explanation) override;
  std::optional<QString> ChooseFileToOpen(const TFileDialog& dialog) override;
  std::optional<QString> ChooseFileToSave(const TFileDialog& dialog) override;
  std::string PhraseText() const override;
  void SetPhraseText(const std::string& text) override;
  // Every line of the log.
  std::vector<std::string> AllLogLines() const;
  QString DataBaseFileName() const override;
  void SetDataBaseFileName(const QString& path) override;
  QString AnketaFileName() const override;
  void SetAnketaFileName(const QString& path) override;
  void KeepResponsive() override;
  // "Параметры ответа" as they stand.
  TAnswerParameters AnswerParameters() const override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window's parts, built once by the constructor: the splitter with the left column (in a
  // scroll area) and the right one, and the dialogs through which the commands ask the user.
  QSplitter* BuildSplitter();
  void BuildDialogs();
  void BuildLeftColumn(QWidget* column);
  // The left column's group boxes, each with its controls, in the column's order from the top
  // (which is also the order their controls are registered in, see Persisted).
  QGroupBox* BuildDataBaseGroup(QWidget* column);
  QGroupBox* BuildAnketaGroup(QWidget* column);
  QGroupBox* BuildDBInfoGroup(QWidget* column);
  QGroupBox* BuildAnswerParametersGroup(QWidget* column);
  QGroupBox* BuildCommandsGroup(QWidget* column);
  QGroupBox* BuildOperationsGroup(QWidget* column);
  void BuildRightColumn(QWidget* column);
  void ConnectHandlers();
  // Clicks on the controls that are not text fields leave the focus in the phrase field.
  void KeepFocusOnClicks();
  // Keys for the frequent commands, each shown in its button's hint.
  void ConnectShortcuts();
  static void ShowKeysInHint(QAbstractButton* button, const QKeySequence& keys);
  // Registers a control whose state settings.ini keeps; the order of registration is the
  // window's order.
  template <class T>
  T* Persisted(T* control);

  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose();
  // Whether the window may close now: not while a command runs (asked whether to break it off,
  // and then closed once it has ended), nor when unsaved phrases are to be kept.
  bool MayClose();
  void ApplicationEvents1Activate();
  void ApplicationEvents1Deactivate();

  // Places the window with its inner rectangle at Bounds, moved and shrunk as far as needed for
  // the whole window, frame and title bar included, to lie inside its screen's available area.
  void SetBoundsInsideScreen(const QRect& bounds);
  // Whether the window manager's frame around the window is known yet.
  bool HasKnownFrame() const;
  // The frame once known, else an estimate of a usual title bar and border.
  QMargins FrameMargins() const;

  // Lets events other than the user's through until the progress window has been painted.
  void WaitUntilProgressWindowPainted();
  // Runs Show (a dialog) with the progress window out of its way, so that the dialog is whole
  // and can be clicked, and with the break button disabled; both come back after it.
  template <class TShow>
  auto ShowDialog(const TShow& show);

  QString SettingsFileName() const;
  void LoadSettings();
  // Restores the registered controls from Settings; describes what could not be restored.
  std::optional<QString> LoadControlState(const TIniFile& settings);
  void SaveSettings();
  void SaveControlState(TIniFile& settings) const;
  // The phrase history; phrases the phrase field cannot hold are left out.
  void LoadPhraseHistory(const TIniFile& settings);
  void SavePhraseHistory(TIniFile& settings) const;
  // The operation button named Name, or none.
  QPushButton* OperationButtonNamed(const QString& name) const;

  // Runs Command as the one command of the moment: refused with a note in the log while another
  // command runs (and lets events through), and with every error it raises shown in an error box.
  // Either way the phrase field has the focus afterwards, its text selected.
  void RunCommand(const std::function<void()>& command);
  // Shows the error that stopped a command and notes it in the log, closed by a footer.
  void ShowFailure(const QString& failure);
  // RunCommand for a command that the break button (or Esc) may break off: the button is enabled
  // while it runs, and a break request left from before is cleared first.
  void RunBreakableCommand(const std::function<void()>& command);

  void ClearLogButtonClick();
  void SaveLogButtonClick();
  void AboutButtonClick();
  void LastLineEditChange();
  bool LogMemoKeyDown(const QKeyEvent& event);
  void SelectAction(QPushButton* button);
  void FocusPhraseField();
  // The phrase field's text, which an operation is about to run on, noted in the history.
  std::string TakePhrase();
  // Up and Down in the phrase field walk the history.
  bool ClauseEditKeyDown(const QKeyEvent& event);
  void StartButtonClick();
  void ClauseEditReturnPressed();
  void RunActionHandler();
  void AddTextButtonClick();
  void ClearTaskButtonClick();
  void ContinueButtonClick();
  void BreakButtonClick();
  void ClauseEditChange();
  void ClauseEditRefused(const QString& character);
  void MaxLengthEditChange();
  void ShowAlphabetButtonClick();
  void ShowDataBaseButtonClick();
  void ShowExpectationsButtonClick();
  void ExplainButtonClick();
  void SelectFileBTNClick();
  void SaveButtonClick();
  void DoAnketaActionButtonClick();
  void ShowAnketaActionInfoButtonClick();
  void SaveAnketaResultsButtonClick();
  // The self-check battery: its numbered report on a click of its button, its one-line summary
  // on its key.
  void TestButtonClick();
  void TestKeyPressed();

  // Left column.
  QToolButton* SelectFileBTN = nullptr;
  QLineEdit* DataBaseEdit = nullptr;
  QToolButton* SaveButton = nullptr;
  QCheckBox* AddTextCheckBox = nullptr;
  QCheckBox* SchowBDOnLoadCheckBox = nullptr;
  QToolButton* DoAnketaActionButton = nullptr;
  QLineEdit* AnketaNameEdit = nullptr;
  QToolButton* ShowAnketaActionInfoButton = nullptr;
  // Saves the last questionnaire run's results as CSV; enabled once a run has given results.
  QToolButton* SaveAnketaResultsButton = nullptr;
  QPlainTextEdit* AboutDBMemo = nullptr;
  QCheckBox* AnswerIncludeToDBCheckBox = nullptr;
  QCheckBox* StopOnPointCheckBox = nullptr;
  QCheckBox* StopOnRepeatCheckBox = nullptr;
  QLineEdit* MaxLengthEdit = nullptr;
  // Every forecast a command starts sums in the grouped order while it is ticked.
  QCheckBox* FastSummationCheckBox = nullptr;
  QPushButton* ClearTaskButton = nullptr;
  QPushButton* ShowAlphabetButton = nullptr;
  QPushButton* ShowDataBaseButton = nullptr;
  QPushButton* ClearLogButton = nullptr;
  QPushButton* SaveLogButton = nullptr;
  QPushButton* AboutButton = nullptr;
  QPushButton* TestButton = nullptr;
  QPushButton* AddTextButton = nullptr;
  QPushButton* ShowExpectationsButton = nullptr;
  QPushButton* ExplainButton = nullptr;
  QPushButton* ContinueButton = nullptr;
  // Right column.
  QPlainTextEdit* LogMemo = nullptr;
  QLineEdit* TextFromInputBoxEdit = nullptr;
  QLineEdit* LastLineEdit = nullptr;
  QPushButton* BreakButton = nullptr;
  QLineEdit* ClauseEdit = nullptr;
  QPushButton* StartButton = nullptr;
  QToolButton* FixButton = nullptr;
  // The left column's scroller.
  QScrollArea* FLeftScroller = nullptr;
  // The width its scroll bar takes now, 0 while it is hidden.
  int FLeftScrollBarWidth = 0;

  QPushButton* FActionButton = nullptr;
  bool FMaximizeOnActivate = false;
  // The bounds the window was given at its show, fitted again to the screen once the frame
  // around it is known.
  std::optional<QRect> FBoundsToRefit;
  QString FWorkDir;
  // Set when the user chose to break off the running command and close: the window closes once
  // the command has ended.
  bool FCloseWhenIdle = false;
  TPhraseHistory FPhraseHistory;
  // Why SENTORIA_THREADS was not taken, shown once the window is there.
  std::optional<QString> FThreadsProblem;
  TCommandContext FContext;
  // The results of the last questionnaire run, for SaveAnketaResultsButton.
  std::optional<TAnketaResults> FAnketaResults;

  // The stand-in that the last-line display shows for every space.
  static constexpr QChar kSpaceMark{u'\x7F'};

  QElapsedTimer FSinceEventsPassed;  // since pending events were last let through
  std::vector<QWidget*> FPersistedControls;
  int32_t FLogLineCount = 0;
  bool FShown = false;
  TDialogs FDialogs;
  // Parented to the window as well, so that it stays over it; freed here at the last hide.
  std::unique_ptr<TWaitForm> FWaitForm;
};
