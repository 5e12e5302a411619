// The main window as the commands' host: the log, the displays, the dialogs and the fields.

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "text/Encoding.h"
#include "ui/MaxLength.h"
#include "ui/explain/explain_f.h"
#include "ui/main_f.h"
#include "ui/wait_f.h"

namespace {

// Keeps the user's selection in the log where it is while lines are added at the end: a
// selection that reaches the end would otherwise grow with every line (after Ctrl+A, say).
class TKeptLogSelection {
 public:
  // Takes the anchor and the position separately rather than as start and end, so that a selection
  // made backwards is restored backwards.
  explicit TKeptLogSelection(QPlainTextEdit& log)
      : FLog(log),
        FAnchor(log.textCursor().anchor()),
        FPosition(log.textCursor().position()),
        FVerticalScroll(log.verticalScrollBar()->value()),
        FHorizontalScroll(log.horizontalScrollBar()->value()) {}
  // A copy would restore the selection a second time from its own destructor.
  TKeptLogSelection(const TKeptLogSelection&) = delete;
  TKeptLogSelection& operator=(const TKeptLogSelection&) = delete;

  ~TKeptLogSelection() {
    // With nothing selected there is nothing to keep, and the view is left as the edit made it.
    if (FAnchor == FPosition) return;
    // characterCount includes the final paragraph separator: "abc" counts 4, and its last valid
    // position is 3. The clamp matters when LogReplaceLastLine shortens the text: a selection from
    // 0 to 10 becomes 0 to 7 if the text now ends at 7.
    const int end = FLog.document()->characterCount() - 1;
    QTextCursor selection(FLog.document());
    selection.setPosition(std::min(FAnchor, end));
    selection.setPosition(std::min(FPosition, end), QTextCursor::KeepAnchor);
    // Setting the selection scrolls it into view; the view stays where it was.
    FLog.setTextCursor(selection);
    FLog.verticalScrollBar()->setValue(FVerticalScroll);
    FLog.horizontalScrollBar()->setValue(FHorizontalScroll);
  }

 private:
  QPlainTextEdit& FLog;
  const int FAnchor;
  const int FPosition;
  const int FVerticalScroll;
  const int FHorizontalScroll;
};

}  // namespace

void TMainForm::LogClear() {
  LogMemo->clear();
  // The counter has to be reset together with the text. An empty document still has one block, so
  // the document alone cannot tell an empty log from a log with one empty line.
  FLogLineCount = 0;
}

void TMainForm::LogAddLine(const std::string& line) {
  const QString text = FromCp1251(line);
  {
    const TKeptLogSelection keptSelection(*LogMemo);
    if (FLogLineCount == 0) {
      LogMemo->setPlainText(text);
    } else {
      QTextCursor cursor(LogMemo->document());
      cursor.movePosition(QTextCursor::End);
      cursor.insertBlock();
      cursor.insertText(text);
    }
  }
  ++FLogLineCount;
  // The view follows the end, and shows the lines from their starts, however far it was scrolled
  // right to read a long line.
  QScrollBar* scrollBar = LogMemo->verticalScrollBar();
  scrollBar->setValue(scrollBar->maximum());
  LogMemo->horizontalScrollBar()->setValue(0);
}

// The cursor starts at the beginning of the last block and selects to its end, so insertText
// replaces the old line. No line is added, and FLogLineCount stays the same.
void TMainForm::LogReplaceLastLine(const std::string& line) {
  const TKeptLogSelection keptSelection(*LogMemo);
  QTextCursor cursor(LogMemo->document()->lastBlock());
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(FromCp1251(line));
}

std::vector<std::string> TMainForm::AllLogLines() const {
  std::vector<std::string> lines;
  // Without this check an empty log would give one empty line, from the block an empty document
  // keeps.
  if (FLogLineCount == 0) return lines;
  for (QTextBlock block = LogMemo->document()->firstBlock(); block.isValid(); block = block.next())
    lines.push_back(ToCp1251Lossy(block.text()));
  return lines;
}

std::string TMainForm::LogLastLine() const {
  if (FLogLineCount == 0) return {};
  return ToCp1251Lossy(LogMemo->document()->lastBlock().text());
}

void TMainForm::LogSelectAll() {
  LogMemo->selectAll();
}

std::string TMainForm::LastLineDisplay() const {
  return ToCp1251Lossy(LastLineEdit->text().replace(kSpaceMark, u' '));
}

// setText leaves the cursor at the end, so home brings the beginning of a long line into view. The
// repaint is immediate because a running command may not return to the event loop soon.
void TMainForm::SetLastLineDisplay(const std::string& text) {
  LastLineEdit->setText(FromCp1251(text));
  LastLineEdit->home(false);
  LastLineEdit->repaint();
}

void TMainForm::SetDBInfo(const std::string& text) {
  AboutDBMemo->setPlainText(FromCp1251(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// Clicks are handled in here, in the middle of a command: this is how BreakButtonClick gets its
// turn and why RunCommand has to check for a busy context. The timer restarts afterwards, so the
// time spent on the events does not count towards the next interval.
void TMainForm::ProcessPendingEvents() {
  QCoreApplication::processEvents();
  FSinceEventsPassed.start();
}

void TMainForm::KeepResponsive() {
  // Often enough that a click on the break button takes effect within about a tenth of a second.
  constexpr qint64 kIntervalMilliseconds = 50;
  // The timer is invalid until its first start, so the first call lets events through at once.
  // After that a call at 49 ms returns immediately and one at 50 ms processes events, which makes
  // this cheap enough for a tight loop.
  if (!FSinceEventsPassed.isValid() || FSinceEventsPassed.elapsed() >= kIntervalMilliseconds)
    ProcessPendingEvents();
}

// Takes the settings from the controls at the moment of the call. The length is normalized again
// here, because toInt gives 0 for text that is not a number.
TAnswerParameters TMainForm::AnswerParameters() const {
  return {
      .IncludeInDataBase = AnswerIncludeToDBCheckBox->isChecked(),
      .Limits = {.MaxLength = NormalizedMaxLength(MaxLengthEdit->text()).toInt(),
                 .StopOnPoint = StopOnPointCheckBox->isChecked(),
                 .StopOnRepeat = StopOnRepeatCheckBox->isChecked()},
      .Summation = FastSummationCheckBox->isChecked() ? TSummation::Grouped : TSummation::Exact};
}

template <class TShow>
auto TMainForm::ShowDialog(const TShow& show) {
  const bool progressShown = FWaitForm && FWaitForm->isVisible();
  if (progressShown) FWaitForm->hide();
  // Nothing runs while the dialog is open, so nothing can be broken off meanwhile.
  const bool breakable = BreakButton->isEnabled();
  BreakButton->setEnabled(false);
  const auto restore = qScopeGuard([this, progressShown, breakable] {
    BreakButton->setEnabled(breakable);
    if (progressShown && FWaitForm) FWaitForm->show();
  });
  return show();
}

void TMainForm::ShowMessage(const QString& text) {
  ShowDialog([&] { FDialogs.ShowMessage(text); });
}

void TMainForm::ShowError(const QString& text) {
  ShowDialog([&] { FDialogs.ShowError(text); });
}

THost::TAnswer TMainForm::Ask(const QString& question, bool offerCancel) {
  return ShowDialog([&] { return FDialogs.Ask(question, offerCancel); });
}

// The form takes over the explanation and is shown without waiting, so the command can finish
// while the window stays open. As a child of the main window it is destroyed with it at the
// latest.
void TMainForm::ShowExplanation(std::unique_ptr<TExplanation> explanation) {
  auto* form = new TExplainForm(std::move(explanation), this);
  form->show();
}

std::optional<QString> TMainForm::ChooseFileToOpen(const TFileDialog& dialog) {
  return ShowDialog([&] { return FDialogs.ChooseFileToOpen(dialog); });
}

std::optional<QString> TMainForm::ChooseFileToSave(const TFileDialog& dialog) {
  return ShowDialog([&] { return FDialogs.ChooseFileToSave(dialog); });
}

// The field refuses every character outside the code page, so nothing is lost here.
std::string TMainForm::PhraseText() const {
  return ToCp1251Lossy(ClauseEdit->text());
}

void TMainForm::SetPhraseText(const std::string& text) {
  ClauseEdit->setText(FromCp1251(text));
}

QString TMainForm::DataBaseFileName() const {
  return DataBaseEdit->text();
}

void TMainForm::SetDataBaseFileName(const QString& path) {
  DataBaseEdit->setText(path);
  // Moves the view to the end, so that a path too long for the field shows its file name.
  DataBaseEdit->end(false);
}

QString TMainForm::AnketaFileName() const {
  return AnketaNameEdit->text();
}

void TMainForm::SetAnketaFileName(const QString& path) {
  AnketaNameEdit->setText(path);
  AnketaNameEdit->end(false);
}
