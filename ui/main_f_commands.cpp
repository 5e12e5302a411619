// The main window's handlers: each control's command, run one at a time.

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QToolTip>
#include <new>
#include <optional>
#include <utility>

#include "text/Cp1251Literal.h"
#include "commands/dbfile/DbFile.h"
#include "text/Encoding.h"
#include "commands/Listings.h"
#include "commands/LogCommands.h"
#include "ui/MaxLength.h"
#include "commands/PhraseCommands.h"
#include "commands/questionnaire/Questionnaire.h"
#include "ui/SelectAllKey.h"
#include "commands/selfcheck/SelfCheck.h"
#include "ui/main_f.h"

// Handlers that start a command come through here, directly or by way of RunBreakableCommand. The
// inner block ends the busy state before the delayed close is queued, and the guard gives the
// phrase field the focus on every way out, refusal included.
void TMainForm::RunCommand(const std::function<void()>& command) {
  // Typing goes on in the phrase field and replaces its text.
  const auto focusPhraseField = qScopeGuard([this] { FocusPhraseField(); });
  // A handler can be entered again while a running command lets events through. The refusal
  // returns before FCloseWhenIdle is read, so a pending close stays with the outer call.
  if (FContext.IsBusy()) {
    FContext.Log(Cp1251("Команда отклонена: выполняется другая операция"));
    return;
  }
  std::optional<QString> failure;
  {
    // The scope covers ShowFailure too, so a command started while the error box is up is refused.
    const TCommandContext::TBusyScope busy(FContext);
    // std::bad_alloc derives from std::exception, so its handler must stand first or its own
    // message would never be used.
    try {
      command();
    } catch (const std::bad_alloc&) {
      failure = QStringLiteral("Недостаточно памяти для выполнения команды.");
    } catch (const std::exception& error) {
      // The text is read as UTF-8, so a command must not throw messages in Windows-1251.
      failure = QString::fromUtf8(error.what());
    } catch (...) {
      failure = QStringLiteral("Команда прервана неизвестной ошибкой.");
    }
    if (failure) ShowFailure(*failure);
  }
  // The close that waited for the command, with the questions a close asks, once the command's
  // handler has returned.
  if (std::exchange(FCloseWhenIdle, false))
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainForm::ShowFailure(const QString& failure) {
  ShowError(failure);
  // The failed command's trace, closed by a footer that also starts the next command's clock
  // afresh. With no memory left even for that, the error box has said it all.
  try {
    // The log takes Windows-1251, so characters outside it are lost here, while the error box
    // shows the full text.
    FContext.Log(Cp1251("Ошибка: ") + ToCp1251Lossy(failure));
    FContext.EndOperation();
  } catch (const std::bad_alloc&) {
  }
}

void TMainForm::RunBreakableCommand(const std::function<void()>& command) {
  // The preparation sits inside the command, so a refused call neither clears the running
  // command's break request nor touches its button.
  RunCommand([&] {
    FContext.BreakRequest().Clear();
    BreakButton->setEnabled(true);
    // The guard also fires when the command throws, so the button is already disabled when
    // RunCommand shows the error.
    const auto disableBreak = qScopeGuard([this] { BreakButton->setEnabled(false); });
    command();
  });
}

void TMainForm::ClearLogButtonClick() {
  RunCommand([this] { ClearLogCommand(FContext); });
}

void TMainForm::SaveLogButtonClick() {
  RunCommand([this] { SaveLogCommand(FContext, AllLogLines()); });
}

void TMainForm::AboutButtonClick() {
  RunCommand([this] { AboutCommand(FContext); });
}

void TMainForm::LastLineEditChange() {
  QString text = LastLineEdit->text();
  // Marked text has no spaces left, so a change signal caused by the setText below ends here.
  if (!text.contains(u' ')) return;
  LastLineEdit->setText(text.replace(u' ', kSpaceMark));
}

bool TMainForm::LogMemoKeyDown(const QKeyEvent& event) {
  if (!IsSelectAllKey(event, QGuiApplication::platformName())) return false;
  LogMemo->selectAll();
  return true;
}

bool TMainForm::ClauseEditKeyDown(const QKeyEvent& event) {
  // Arrows on the numeric keypad carry KeypadModifier and still count; with Shift, Ctrl or Alt the
  // key is left to the field.
  if (event.modifiers() & ~Qt::KeypadModifier) return false;
  std::optional<QString> phrase;
  if (event.key() == Qt::Key_Up)
    phrase = FPhraseHistory.Older(ClauseEdit->text());
  else if (event.key() == Qt::Key_Down)
    phrase = FPhraseHistory.Newer();
  else
    return false;
  // With no phrase to show, the text stays as it is, but the key still counts as handled.
  if (phrase) ClauseEdit->setText(*phrase);
  return true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if ((watched == LogMemo && LogMemoKeyDown(key)) ||
        (watched == ClauseEdit && ClauseEditKeyDown(key)))
      return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::SelectAction(QPushButton* button) {
  // While FixButton is checked, the start button keeps its action: with ContinueButton fixed, a
  // click on AddTextButton adds the phrase, yet Return still continues.
  if (!FixButton->isChecked()) {
    if (FActionButton) {
      // The old button is reset before the new one is set, so choosing the same button twice
      // leaves it bold and default.
      FActionButton->setFont(QFont());
      FActionButton->setDefault(false);
    }
    FActionButton = button;
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    button->setDefault(true);
    StartButton->setText(button->text());
    StartButton->setToolTip(button->toolTip());
  }
  FocusPhraseField();
}

void TMainForm::FocusPhraseField() {
  ClauseEdit->setFocus();
  ClauseEdit->selectAll();
}

std::string TMainForm::TakePhrase() {
  FPhraseHistory.Add(ClauseEdit->text());
  return PhraseText();
}

void TMainForm::StartButtonClick() {
  RunActionHandler();
}

void TMainForm::ClauseEditReturnPressed() {
  // FActionButton must be set before the first Return. An empty phrase disables StartButton, but
  // Return still works while the action's own button is enabled.
  if (FActionButton->isEnabled() || StartButton->isEnabled()) RunActionHandler();
}

// Each handler called here makes its own RunCommand call; wrapping this in another would get it
// refused as busy. A new action given to SelectAction needs a branch here.
void TMainForm::RunActionHandler() {
  if (FActionButton == AddTextButton)
    AddTextButtonClick();
  else if (FActionButton == ShowExpectationsButton)
    ShowExpectationsButtonClick();
  else if (FActionButton == ContinueButton)
    ContinueButtonClick();
}

void TMainForm::AddTextButtonClick() {
  RunCommand([this] {
    SelectAction(AddTextButton);
    AddPhrase(FContext, TakePhrase(), true);
    FContext.UpdateDBInfo();
  });
}

void TMainForm::ClearTaskButtonClick() {
  // The save that may come first can be broken off.
  RunBreakableCommand([this] {
    // The question comes first, and a refusal leaves the database untouched.
    if (MayDiscardDataBase(FContext)) ClearTaskCommand(FContext);
  });
}

void TMainForm::ContinueButtonClick() {
  RunBreakableCommand([this] {
    SelectAction(ContinueButton);
    ContinuePhrase(FContext, TakePhrase());
  });
}

// Runs inside the command it breaks off, while that one lets pending events through.
void TMainForm::BreakButtonClick() {
  // This only raises the request, and the command ends once it notices. Going through RunCommand
  // would be refused, since that command is still busy.
  FContext.BreakRequest().Raise();
  BreakButton->setEnabled(false);
}

void TMainForm::ClauseEditChange() {
  StartButton->setEnabled(!ClauseEdit->text().isEmpty());
}

void TMainForm::ClauseEditRefused(const QString& character) {
  QToolTip::showText(
      ClauseEdit->mapToGlobal(QPoint(0, ClauseEdit->height())),
      QStringLiteral("Символ «%1» нельзя ввести: его нет в кодировке Windows-1251.").arg(character),
      ClauseEdit);
}

void TMainForm::MaxLengthEditChange() {
  const QString normalized = NormalizedMaxLength(MaxLengthEdit->text());
  // Setting only a differing text keeps the cursor in place and stops the change signal from
  // repeating, provided that normalizing a normalized text changes nothing.
  if (normalized != MaxLengthEdit->text()) MaxLengthEdit->setText(normalized);
}

void TMainForm::ShowAlphabetButtonClick() {
  RunCommand([this] { ShowAlphabetCommand(FContext); });
}

void TMainForm::ShowDataBaseButtonClick() {
  RunBreakableCommand([this] { ShowDataBaseCommand(FContext); });
}

void TMainForm::ShowExpectationsButtonClick() {
  RunBreakableCommand([this] {
    SelectAction(ShowExpectationsButton);
    ShowExpectationsCommand(FContext, TakePhrase());
  });
}

void TMainForm::ExplainButtonClick() {
  // SelectAction is not called, so the start button keeps its earlier action.
  RunBreakableCommand([this] { ExplainForecastCommand(FContext, TakePhrase()); });
}

void TMainForm::SelectFileBTNClick() {
  RunBreakableCommand([this] {
    SelectAndLoadCommand(FContext,
                         {AddTextCheckBox->isChecked(), SchowBDOnLoadCheckBox->isChecked()});
  });
}

void TMainForm::SaveButtonClick() {
  RunBreakableCommand([this] { SaveCommand(FContext); });
}

void TMainForm::DoAnketaActionButtonClick() {
  RunBreakableCommand([this] {
    std::optional<TAnketaResults> results = DoAnketaActionCommand(FContext);
    // A run without results keeps those of the run before, and the save button stays as it was.
    if (!results) return;
    FAnketaResults = std::move(results);
    SaveAnketaResultsButton->setEnabled(true);
  });
}

void TMainForm::SaveAnketaResultsButtonClick() {
  if (!FAnketaResults) return;
  // The results are passed from the field itself; as commands run one at a time, no new
  // questionnaire run can replace them during the save.
  RunCommand([this] { SaveAnketaResultsCommand(FContext, *FAnketaResults); });
}

void TMainForm::ShowAnketaActionInfoButtonClick() {
  RunCommand([this] { ShowAnketaInfoCommand(FContext); });
}

void TMainForm::TestButtonClick() {
  RunBreakableCommand([this] { SelfCheckCommand(FContext, TReportForm::Detailed); });
}

void TMainForm::TestKeyPressed() {
  RunBreakableCommand([this] { SelfCheckCommand(FContext, TReportForm::Summary); });
}
