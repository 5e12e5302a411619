/*
 * Paints a small frameless progress window: a pie slice for the work still to do, a ring around it
 * and the percentage in the middle. SetRange comes first, since SetPosition limits the position to
 * the range; both rebuild the window's mask and ask for a repaint. Draw serves the mask as well as
 * the screen, so the window's shape follows the picture. FirstPainted is emitted once per showing,
 * which lets a caller wait until the window is really visible.
 */
#include "ui/wait_f.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QWindow>
#include <algorithm>

#include "ui/WindowLists.h"

namespace {

// Out of 255, so the gauge is about a tenth opaque.
constexpr int kGaugeAlpha = 25;
constexpr int kPercentPixelSize = 19;
constexpr qreal kRingWidth = 5.0;
constexpr qreal kPercentOutlineWidth = 3.0;
const QColor kNavy(0, 0, 128);

// Qt measures angles in sixteenths of a degree, counter-clockwise from three o'clock; the gauge
// starts at twelve o'clock and fills clockwise.
constexpr int kFullCircle = 360 * 16;
constexpr int kTwelveOClock = 90 * 16;

// Angles come in sixteenths of a degree, while arcTo takes degrees.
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
  // A quarter done is a span of 1440: the slice starts at 0, three o'clock, and runs -4320, that
  // is 270 degrees clockwise, back to twelve.
  return PieSlice(bounds, kTwelveOClock - doneSpan, -(kFullCircle - doneSpan));
}

// Colour at Alpha of 255 as it shows over white.
QColor OverWhite(const QColor& colour, int alpha) {
  // Adding 127 rounds to the nearest value. Navy at alpha 25 becomes (230, 230, 243).
  const auto blend = [alpha](int channel) {
    return (channel * alpha + 255 * (255 - alpha) + 127) / 255;
  };
  return QColor(blend(colour.red()), blend(colour.green()), blend(colour.blue()));
}

}  // namespace

TWaitForm::TWaitForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("WaitForm"));
  setWindowTitle(QStringLiteral("WaitForm"));
  setAttribute(Qt::WA_TranslucentBackground);
  // Together with the flag that refuses focus, this leaves the keyboard with the window the user
  // is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setCursor(Qt::WaitCursor);
}

void TWaitForm::SetRange(int32_t maxValue) {
  FPosition = 0;
  // The maximum must not be negative, or the clamp in SetPosition would have its limits reversed.
  FMaximum = std::max(maxValue, 0);
  UpdateShape();
  update();
}

void TWaitForm::SetPosition(int32_t position) {
  FPosition = std::clamp(position, 0, FMaximum);
  UpdateShape();
  update();
}

// Rounds down, so 199 of 200 is 99% and 100% appears only at the maximum. The product is taken in
// 64 bits because a position above 21474836 would overflow 32.
int32_t TWaitForm::Percent() const {
  if (FMaximum == 0) return 0;
  return static_cast<int32_t>(int64_t{FPosition} * 100 / FMaximum);
}

void TWaitForm::SetStayOnTop(bool stayOnTop) {
  // The line below toggles the flag, so it may run only when the state really changes.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == stayOnTop) return;
  // Told to the window system as it is: a shown window stays shown, with the states it has.
  overrideWindowFlags(windowFlags() ^ Qt::WindowStaysOnTopHint);
  // The override changes only the widget's own record. The native window has to be told
  // separately, if it exists yet.
  if (QWindow* native = windowHandle()) native->setFlags(windowFlags());
}

// The mask does not depend on the colour, so a repaint is enough.
void TWaitForm::SetTranslucent(bool translucent) {
  FTranslucent = translucent;
  update();
}

void TWaitForm::resizeEvent(QResizeEvent* event) {
  UpdateShape();
  QWidget::resizeEvent(event);
}

void TWaitForm::showEvent(QShowEvent* event) {
  KeepOutOfWindowLists(*this);
  QWidget::showEvent(event);
}

void TWaitForm::hideEvent(QHideEvent* event) {
  // Lets the next showing emit FirstPainted again.
  FPainted = false;
  QWidget::hideEvent(event);
}

// Pixels left at color0 are cut out of the window. The mask is made for the current size, so a
// resize needs a new one.
void TWaitForm::UpdateShape() {
  QBitmap shape(size());
  shape.fill(Qt::color0);
  QPainter painter(&shape);
  Draw(painter, true);
  painter.end();
  setMask(shape);
}

void TWaitForm::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  Draw(painter, false);
  painter.end();
  if (!FPainted) {
    // Set before the signal, so that a slot already finds the window marked as painted.
    FPainted = true;
    emit FirstPainted();
  }
}

void TWaitForm::Draw(QPainter& painter, bool shape) const {
  const QColor gauge =
      shape ? QColor(Qt::color1)
            : (FTranslucent ? QColor(kNavy.red(), kNavy.green(), kNavy.blue(), kGaugeAlpha)
                            : OverWhite(kNavy, kGaugeAlpha));
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // 50 of 200 gives 1440, a quarter circle. In 32 bits the product would overflow for positions
  // above 372827.
  const int doneSpan =
      FMaximum == 0 ? 0 : static_cast<int>(int64_t{kFullCircle} * FPosition / FMaximum);
  painter.fillPath(PartToDo(bounds, doneSpan), gauge);

  // A pen is centred on its line; moving the ellipse in by half the width keeps the ring's outer
  // edge inside the window.
  const qreal inset = kRingWidth / 2;
  painter.setPen(QPen(gauge, kRingWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));

  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(kPercentPixelSize);
  const QString percent = QString::number(Percent()) + u'%';
  const QFontMetricsF metrics(font);
  // Centres the text's height, not its baseline: with an ascent of 15 and a descent of 4 the
  // baseline lies 5.5 below the centre.
  const QPointF baseline(bounds.center().x() - metrics.horizontalAdvance(percent) / 2,
                         bounds.center().y() + (metrics.ascent() - metrics.descent()) / 2);
  QPainterPath text;
  text.addText(baseline, font, percent);
  QPainterPathStroker outline;
  // Half of the stroke falls inside the letters, hence the doubled width. The text must be filled
  // after it to cover that inner half.
  outline.setWidth(2 * kPercentOutlineWidth);
  outline.setJoinStyle(Qt::RoundJoin);
  painter.fillPath(outline.createStroke(text), shape ? QColor(Qt::color1) : QColor(Qt::white));
  painter.fillPath(text, shape ? QColor(Qt::color1) : kNavy);
}
