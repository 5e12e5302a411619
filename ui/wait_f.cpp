#include "wait_f.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

constexpr qreal kOpacity = 25.0 / 255.0;
constexpr int kPercentPixelSize = 19;
constexpr qreal kRingWidth = 5.0;
const QColor kNavy(0, 0, 128);

// Qt measures angles in sixteenths of a degree, counter-clockwise from three o'clock; the gauge
// starts at twelve o'clock and fills clockwise.
constexpr int kFullCircle = 360 * 16;
constexpr int kTwelveOClock = 90 * 16;

QPainterPath PieSlice(const QRectF& bounds, int startAngle, int spanAngle) {
  QPainterPath path;
  path.moveTo(bounds.center());
  path.arcTo(bounds, startAngle / 16.0, spanAngle / 16.0);
  path.closeSubpath();
  return path;
}

// The part still to do: the whole disc at 0, nothing when done, else the slice after the done
// part.
QPainterPath PartToDo(const QRectF& bounds, int doneSpan) {
  QPainterPath path;
  if (doneSpan == 0) {
    path.addEllipse(bounds);
    return path;
  }
  if (doneSpan >= kFullCircle) return path;
  return PieSlice(bounds, kTwelveOClock - doneSpan, -(kFullCircle - doneSpan));
}

}  // namespace

TWaitForm::TWaitForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("WaitForm"));
  setWindowTitle(QStringLiteral("WaitForm"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowOpacity(kOpacity);
  setCursor(Qt::WaitCursor);
}

void TWaitForm::SetRange(int32_t maxValue) {
  FPosition = 0;
  FMaximum = std::max(maxValue, 0);
  update();
}

void TWaitForm::SetPosition(int32_t position) {
  FPosition = std::clamp(position, 0, FMaximum);
  update();
}

int32_t TWaitForm::Percent() const {
  if (FMaximum == 0) return 0;
  return static_cast<int32_t>(int64_t{FPosition} * 100 / FMaximum);
}

void TWaitForm::SetStayOnTop(bool stayOnTop) {
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == stayOnTop) return;
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
  if (visible) show();
}

void TWaitForm::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const int doneSpan =
      FMaximum == 0 ? 0 : static_cast<int>(int64_t{kFullCircle} * FPosition / FMaximum);
  const QPainterPath done = PieSlice(bounds, kTwelveOClock, -doneSpan);
  const QPainterPath toDo = PartToDo(bounds, doneSpan);
  painter.fillPath(toDo, kNavy);

  // The percentage takes the colour of the part it does not stand on: a see-through cut-out over
  // the navy part, navy over the part done.
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(kPercentPixelSize);
  const QString percent = QString::number(Percent()) + u'%';
  const QFontMetricsF metrics(font);
  const QPointF baseline(bounds.center().x() - metrics.horizontalAdvance(percent) / 2,
                         bounds.center().y() + (metrics.ascent() - metrics.descent()) / 2);
  QPainterPath text;
  text.addText(baseline, font, percent);
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  painter.fillPath(text.intersected(toDo), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.fillPath(text.intersected(done), kNavy);

  painter.setPen(QPen(kNavy, kRingWidth));
  painter.setBrush(Qt::NoBrush);
  const qreal inset = kRingWidth / 2;
  painter.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}
