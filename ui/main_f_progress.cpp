// The main window's progress window: where it floats and whether it stays on top.

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <algorithm>

#include "main_f.h"
#include "wait_f.h"

namespace {

constexpr int kProgressWindowSize = 75;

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
  FWaitForm->show();
  FWaitForm->repaint();
}

void TMainForm::MoveProgressWindow(int32_t position) {
  if (!FWaitForm) return;
  FWaitForm->SetPosition(position);
  FWaitForm->repaint();
  LetEventsPass();
}

void TMainForm::HideProgressWindow() {
  FWaitForm.reset();
}
