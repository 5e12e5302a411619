/*
 * Paints marks over control characters after the Qt base class has drawn the widget, so the text
 * itself is never touched. Both paint handlers work out the cell of each character that
 * IsMarkedControl accepts, choose its colours by whether it is selected, and pass it to
 * DrawControlMark. The text area reads its cells from the block layouts, while the line edit finds
 * them by asking where the caret would land.
 */
#include "ui/ControlMarks.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>

namespace {

constexpr char16_t kStartOfText = 0x01;
constexpr char16_t kSpaceMark = 0x7F;

// Draws the mark of C into Cell, which it paints with Ground first (over the font's box).
void DrawControlMark(QPainter& painter, const QRectF& cell, QChar c, const QColor& ink,
                     const QColor& ground) {
  // The saved state keeps the pen and the antialiasing of one mark from reaching the next one
  // drawn with the same painter.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(cell, ground);
  const qreal width = cell.width();
  const qreal height = cell.height();
  const qreal left = cell.left() + width * 0.15;
  const qreal right = cell.right() - width * 0.15;
  const qreal middle = cell.top() + height * 0.55;
  if (c == kSpaceMark) {
    const qreal base = cell.top() + height * 0.78;
    painter.setPen(QPen(ink, std::max(1.0, height / 14), Qt::SolidLine, Qt::FlatCap));
    painter.drawPolyline(QPolygonF({QPointF(left, base - height * 0.22), QPointF(left, base),
                                    QPointF(right, base), QPointF(right, base - height * 0.22)}));
  } else {
    QPainterPath mark;
    // The smaller side sets the size, so the diamond stays inside a narrow cell: one 10 wide and
    // 20 high gives 3, a diamond 6 across.
    const qreal half = std::min(width, height) * 0.3;
    if (c == kStartOfText) {
      mark.moveTo(left, middle - half);
      mark.lineTo(right, middle);
      mark.lineTo(left, middle + half);
    } else {
      const qreal centre = cell.center().x();
      mark.moveTo(centre, middle - half);
      mark.lineTo(centre + half, middle);
      mark.lineTo(centre, middle + half);
      mark.lineTo(centre - half, middle);
    }
    mark.closeSubpath();
    painter.fillPath(mark, ink);
  }
  painter.restore();
}

// The end is exclusive. Without a selection both bounds are equal, so no position matches.
bool Selected(int position, int selectionStart, int selectionEnd) {
  return position >= selectionStart && position < selectionEnd;
}

}  // namespace

bool IsMarkedControl(QChar c) {
  return (c.unicode() < 0x20 && c != u'\t') || c == kSpaceMark;
}

void TControlMarkMemo::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  // Opened only after the base class has finished, because a widget takes one active painter at a
  // time and the marks must lie on top. A scroll area shows its content on the viewport, not on
  // itself.
  QPainter painter(viewport());
  const QTextCursor cursor = textCursor();
  const QPalette& colours = palette();
  // The blocks are laid out one under the other from the content offset, as the text area
  // itself draws them.
  QPointF blockOrigin = contentOffset();
  for (QTextBlock block = firstVisibleBlock();
       block.isValid() && blockOrigin.y() <= event->rect().bottom(); block = block.next()) {
    const QRectF bounds = blockBoundingRect(block);
    const QString text = block.text();
    const QTextLayout* layout = block.layout();
    for (int i = 0; block.isVisible() && i < text.size(); ++i) {
      if (!IsMarkedControl(text[i])) continue;
      // A wrapped block has several lines, so the line is looked up for each character.
      const QTextLine line = layout->lineForTextPosition(i);
      if (!line.isValid()) continue;
      const qreal left = line.cursorToX(i);
      const QPointF origin = blockOrigin + layout->position();
      const QRectF cell(origin.x() + left, origin.y() + line.y(), line.cursorToX(i + 1) - left,
                        line.height());
      // The cursor counts from the start of the document and i from the start of the block: index
      // 3 in a block at position 40 is 43.
      const bool selected =
          Selected(block.position() + i, cursor.selectionStart(), cursor.selectionEnd());
      DrawControlMark(painter, cell, text[i],
                      colours.color(selected ? QPalette::HighlightedText : QPalette::Text),
                      colours.color(selected ? QPalette::Highlight : QPalette::Base));
    }
    blockOrigin.ry() += bounds.height();
  }
}

// Binary search for the smallest x whose caret position is greater than index; it relies on that
// position never falling as x grows. With characters 10 pixels wide starting at 0, index 2 covers
// 20 to 30 and the result is about 25. The result stays within 0 and width().
int TControlMarkEdit::CharacterCentre(int index) {
  // The line edit puts the caret at the nearer end of a character, so the place where the caret
  // position passes Index is the character's centre.
  const int y = height() / 2;
  int low = 0;
  int high = width();
  while (low < high) {
    const int x = low + (high - low) / 2;
    if (cursorPositionAt(QPoint(x, y)) > index)
      high = x;
    else
      low = x + 1;
  }
  return low;
}

void TControlMarkEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  const QString shown = text();
  // In the other echo modes the widget does not show its text as it is, so marks would give away
  // characters it hides.
  if (echoMode() != Normal || std::none_of(shown.begin(), shown.end(), IsMarkedControl)) return;
  QPainter painter(this);
  const QPalette& colours = palette();
  const QFontMetricsF metrics(font());
  const qreal top = (height() - metrics.height()) / 2;
  const int first = cursorPositionAt(QPoint(0, height() / 2));
  const int last = std::min<int>(cursorPositionAt(QPoint(width(), height() / 2)), shown.size());
  const int selectedFrom = selectionStart();
  // selectionStart() is -1 without a selection, and the end is then -1 too. A start of 3 with
  // length 2 gives 5, selecting indexes 3 and 4.
  const int selectedTo = selectedFrom < 0 ? -1 : selectedFrom + selectionLength();
  // Starts one character early, since the one before the caret position at the left edge may still
  // be partly visible.
  for (int i = std::max(first - 1, 0); i < last; ++i) {
    if (!IsMarkedControl(shown[i])) continue;
    // The line edit shows the control characters below code 32 as blanks.
    const qreal width = metrics.horizontalAdvance(shown[i] == kSpaceMark ? shown[i] : QChar(u' '));
    const QRectF cell(CharacterCentre(i) - width / 2, top, width, metrics.height());
    const bool selected = Selected(i, selectedFrom, selectedTo);
    DrawControlMark(painter, cell, shown[i],
                    colours.color(selected ? QPalette::HighlightedText : QPalette::Text),
                    colours.color(selected ? QPalette::Highlight : QPalette::Base));
  }
}
