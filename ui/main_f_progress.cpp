// The main window's progress window: where it floats and whether it stays on top.

#include <QEventLoop>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>

#include "ui/Compositing.h"
#include "ui/main_f.h"
#include "ui/wait_f.h"

namespace {

constexpr int kProgressWindowSize = 75;
// How long a command waits at most for its progress window to appear.
constexpr int kPaintWaitMilliseconds = 500;

}  // namespace

void TMainForm::ApplicationEvents1Activate() {
  if (FWaitForm) FWaitForm->SetStayOnTop(true);
}

void TMainForm::ApplicationEvents1Deactivate() {
  if (FWaitForm) FWaitForm->SetStayOnTop(false);
}

void TMainForm::ShowProgressWindow(int32_t maxValue) {
  FWaitForm = std::make_unique<TWaitForm>(this);
  FWaitForm->SetStayOnTop(QGuiApplication::applicationState() == Qt::ApplicationActive);
  const int width = std::min(LogMemo->width(), kProgressWindowSize);
  const int height = std::min(LogMemo->height(), kProgressWindowSize);
  const QPoint origin = LogMemo->mapToGlobal(QPoint(0, 0));
  FWaitForm->setGeometry(origin.x() + (LogMemo->width() - width) / 2,
                         origin.y() + (LogMemo->height() - height) / 2, width, height);
  FWaitForm->SetRange(maxValue);
  FWaitForm->SetTranslucent(DesktopComposites());
  FWaitForm->show();
  FWaitForm->repaint();
  WaitUntilProgressWindowPainted();
}

void TMainForm::WaitUntilProgressWindowPainted() {
  // A window can be painted only once the window system shows it; until then the window under
  // a file dialog that has just closed is not repainted either.
  if (!FWaitForm->Painted()) {
    QEventLoop loop;
    connect(FWaitForm.get(), &TWaitForm::FirstPainted, &loop, &QEventLoop::quit);
    QTimer::singleShot(kPaintWaitMilliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMainForm::MoveProgressWindow(int32_t position) {
  if (!FWaitForm) return;
  FWaitForm->SetPosition(position);
  FWaitForm->repaint();
  ProcessPendingEvents();
}

void TMainForm::HideProgressWindow() {
  FWaitForm.reset();
}
