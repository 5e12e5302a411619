// The main window's place on the screen: inside the available area of its screen, whatever the
// stored bounds, the screen size and the scale.

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "ui/screenfit/ScreenFit.h"
#include "ui/main_f.h"

bool TMainForm::HasKnownFrame() const {
  return frameGeometry() != geometry();
}

QMargins TMainForm::FrameMargins() const {
  if (HasKnownFrame()) {
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
  }
  const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
  const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  return QMargins(border, titleBar + border, border, border);
}

void TMainForm::SetBoundsInsideScreen(const QRect& bounds) {
  const QScreen* target = QGuiApplication::screenAt(bounds.center());
  if (!target) target = screen();
  const QMargins frame = FrameMargins();
  const QSize minimum = minimumSizeHint().expandedTo(minimumSize()).grownBy(frame);
  setGeometry(FitInside(bounds.marginsAdded(frame), target->availableGeometry(), minimum)
                  .marginsRemoved(frame));
}
