/*
 * Draws the grid of symbol pairs for one phrase against the question, and a separate legend that
 * explains its marks. SetPhrase must run first: until then FPhrase is -1 and the picture has no
 * cells. Painting, size hints and hit testing derive their geometry from CellSize and Origin, so a
 * hovered cell is the one drawn there. The legend draws its samples with the same DrawCell, but
 * holds its own largest weight, which its owner has to set through SetLargestWeight.
 */
#include "ui/explain/AlignmentPicture.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <iterator>
#include <limits>

#include "text/Encoding.h"
#include "ui/explain/ExplanationTexts.h"
#include "ui/explain/HoverTip.h"
#include "commands/Listings.h"

namespace {

const QColor kHeavy(0x1f, 0x4e, 0x9c);
const QColor kPrimaryColour(0xc6, 0x28, 0x28);
const QColor kLinkedColour(0xf2, 0xa1, 0x1d);
const QColor kTopPairColour(0x2e, 0x9b, 0x4a);

// White for 0, deep blue for Share 1.
QColor Shade(double share) {
  const double s = std::clamp(share, 0.0, 1.0);
  // Moves a channel from 255 towards its heavy value, and the added 0.5 rounds to nearest: for red
  // (31) at share 0.5 it gives 255 - 112 = 143.
  const auto mix = [s](int heavy) { return static_cast<int>(255 + (heavy - 255) * s + 0.5); };
  return QColor(mix(kHeavy.red()), mix(kHeavy.green()), mix(kHeavy.blue()));
}

struct TLegendEntry {
  TEntryRelation Sample;
  const char16_t* Text;
};
// The order here is the order on screen: paintEvent pairs entry i with rectangle i from
// EntryRects, and the scale follows as one extra entry.
const TLegendEntry kLegend[] = {
    {{.IsPrimary = true, .IsLinked = true}, u"основная пара"},
    {{.IsLinked = true}, u"связанная"},
    {{.IsLinked = true, .IsTail = true}, u"хвост"},
    {{.IsTopLetterPair = true}, u"верхняя буквенная пара"},
};

QString YesNo(bool flag) {
  return flag ? QStringLiteral("да") : QStringLiteral("нет");
}

// Draws a cell of the picture (or a sample of the legend) for Record, shaded against the largest
// weight.
void DrawCell(QPainter& painter, const QRect& cell, const TEntryRelation& record,
              double largestWeight) {
  // The largest weight must not be 0 here, as an empty cell would then divide 0 by 0.
  painter.fillRect(cell, Shade(record.Weight / largestWeight));
  if (record.IsTail) {
    painter.fillRect(cell, QBrush(QColor(0x70, 0x70, 0x70), Qt::BDiagPattern));
  }
  painter.setPen(QColor(0xc8, 0xc8, 0xc8));
  painter.setBrush(Qt::NoBrush);
  // A stroked rectangle comes out one pixel wider and taller than its size, so it is shrunk by one
  // to stay inside the cell.
  painter.drawRect(cell.adjusted(0, 0, -1, -1));
  const int size = cell.width();
  if (record.IsTopLetterPair) {
    QPainterPath corner;
    // QRect::right() is the last pixel inside the cell, so the real edge is right() + 1. The
    // triangle's legs are 45% of the cell, 9 pixels for a cell of 20.
    corner.moveTo(cell.right() + 1 - size * 0.45, cell.top());
    corner.lineTo(cell.right() + 1, cell.top());
    corner.lineTo(cell.right() + 1, cell.top() + size * 0.45);
    corner.closeSubpath();
    painter.fillPath(corner, kTopPairColour);
  }
  // A primary pair that is also linked gets the frame alone, without the dot.
  if (record.IsLinked && !record.IsPrimary) {
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(kLinkedColour);
    painter.drawEllipse(QPointF(cell.center()) + QPointF(0.5, 0.5), size * 0.18, size * 0.18);
  }
  if (record.IsPrimary) {
    const int line = std::max(2, size / 8);
    painter.setPen(QPen(kPrimaryColour, line, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so the frame moves in by half its thickness; otherwise it
    // would spill over, and cells drawn later would cover part of it. A cell of 32 has a line of 4
    // and an inset of 2.
    painter.drawRect(QRectF(cell).adjusted(line / 2.0, line / 2.0, -line / 2.0, -line / 2.0));
  }
}

// The number of steps of the legend's scale of shades.
constexpr int kScaleSteps = 5;

}  // namespace

TAlignmentPicture::TAlignmentPicture(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background for this widget, so paintEvent has to fill the whole of it
  // before anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Keeps a pointer to the explanation and copies nothing. The index is checked by at() here, while
// the other methods use unchecked indexing.
void TAlignmentPicture::SetPhrase(const TExplanation& explanation, int32_t phrase) {
  FExplanation = &explanation;
  FPhrase = phrase;
  // The heaviest pair is shaded darkest; a picture of no weight at all stays white.
  FLargestWeight = 0.0;
  for (const TEntryRelation& record :
       explanation.Alignments.at(static_cast<size_t>(phrase)).Records)
    FLargestWeight = std::max(FLargestWeight, record.Weight);
  if (FLargestWeight == 0.0) FLargestWeight = 1.0;
  // The new phrase may have other dimensions: the layout is told, the widget takes its new size
  // hint, and a repaint is requested even if the size stays the same.
  updateGeometry();
  adjustSize();
  update();
}

int TAlignmentPicture::CellSize() const {
  // Multiplies before dividing, since 9 / 5 alone would be 1 in integers: a font height of 16
  // gives cells of 28.
  return fontMetrics().height() * 9 / 5;
}

QPoint TAlignmentPicture::Origin() const {
  // The left margin fits the caption of the rows plus one character; the top margin holds a line
  // for the question's caption and a cell-high strip of column symbols.
  return {
      fontMetrics().horizontalAdvance(QStringLiteral("фраза ↓")) + fontMetrics().averageCharWidth(),
      CellSize() + fontMetrics().height()};
}

QRect TAlignmentPicture::CellRect(int32_t row, int32_t column) const {
  return QRect(Origin() + QPoint(column * CellSize(), row * CellSize()),
               QSize(CellSize(), CellSize()));
}

QSize TAlignmentPicture::sizeHint() const {
  const int rows = FPhrase < 0 ? 0 : FExplanation->Alignments[static_cast<size_t>(FPhrase)].Rows;
  const int columns =
      FPhrase < 0 ? 0 : FExplanation->Alignments[static_cast<size_t>(FPhrase)].Columns;
  // The extra row and column leave a margin of one cell to the right of the grid and below it.
  return {Origin().x() + (columns + 1) * CellSize(), Origin().y() + (rows + 1) * CellSize()};
}

QSize TAlignmentPicture::minimumSizeHint() const {
  // The grid does not shrink with the widget, so a layout must not make it smaller than its full
  // size.
  return sizeHint();
}

std::optional<std::pair<int32_t, int32_t>> TAlignmentPicture::CellAt(QPoint point) const {
  if (FPhrase < 0) return std::nullopt;
  const TExplanation::TAlignment& alignment =
      FExplanation->Alignments[static_cast<size_t>(FPhrase)];
  const QPoint offset = point - Origin();
  // Has to come before the division, which truncates towards zero: an offset of -5 would otherwise
  // land in row or column 0.
  if (offset.x() < 0 || offset.y() < 0) return std::nullopt;
  const int32_t row = offset.y() / CellSize();
  const int32_t column = offset.x() / CellSize();
  if (row >= alignment.Rows || column >= alignment.Columns) return std::nullopt;
  return std::pair(row, column);
}

// Needs a phrase to be set and a cell inside the grid, as CellAt returns it; nothing is checked
// here.
QString TAlignmentPicture::CellText(int32_t row, int32_t column) const {
  const TExplanation::TAlignment& alignment =
      FExplanation->Alignments[static_cast<size_t>(FPhrase)];
  const TEntryRelation& record = alignment.Record(row, column);
  const auto name = [](const std::string& text, int32_t position) {
    // Char may be signed, so the cast keeps codes from 0x80 up from turning negative.
    return FromCp1251(SymbolName(static_cast<uint8_t>(text[static_cast<size_t>(position)])));
  };
  // Each arg() call fills the lowest markers still left, so the calls must follow the numbering;
  // the last one fills %5 to %10 together. Seventeen significant digits are enough to tell any two
  // doubles apart.
  return QStringLiteral(
             "%1 (место %2 фразы) и %3 (место %4 вопроса)\nВес (Weight): %5\n"
             "Основная пара (IsPrimary): %6\nВ кресте основной пары (InPrimaryCross): %7\n"
             "Связанная пара (IsLinked): %8\nХвост (IsTail): %9\n"
             "Верхняя буквенная пара (IsTopLetterPair): %10")
      .arg(name(FExplanation->Phrases[static_cast<size_t>(FPhrase)].Text, row))
      .arg(row)
      .arg(name(FExplanation->Phrases.back().Text, column))
      .arg(column)
      .arg(QString::number(record.Weight, 'g', 17), YesNo(record.IsPrimary),
           YesNo(record.InPrimaryCross), YesNo(record.IsLinked), YesNo(record.IsTail),
           YesNo(record.IsTopLetterPair));
}

void TAlignmentPicture::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  if (FPhrase < 0) return;
  const TExplanation::TAlignment& alignment =
      FExplanation->Alignments[static_cast<size_t>(FPhrase)];
  const std::string& rows = FExplanation->Phrases[static_cast<size_t>(FPhrase)].Text;
  // The question is the last phrase of the explanation. Both texts are indexed by the alignment's
  // rows and columns, so they must be at least that long.
  const std::string& columns = FExplanation->Phrases.back().Text;
  const QPoint origin = Origin();
  painter.setPen(palette().text().color());
  painter.drawText(QRect(origin.x(), 0, width() - origin.x(), fontMetrics().height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("вопрос →"));
  painter.drawText(QRect(0, fontMetrics().height(), origin.x(), CellSize()),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("фраза ↓"));
  for (int32_t column = 0; column < alignment.Columns; ++column)
    painter.drawText(
        QRect(origin.x() + column * CellSize(), fontMetrics().height(), CellSize(), CellSize()),
        Qt::AlignCenter, SymbolLabel(columns[static_cast<size_t>(column)]));
  for (int32_t row = 0; row < alignment.Rows; ++row)
    painter.drawText(QRect(0, origin.y() + row * CellSize(),
                           origin.x() - fontMetrics().averageCharWidth(), CellSize()),
                     Qt::AlignRight | Qt::AlignVCenter,
                     SymbolLabel(rows[static_cast<size_t>(row)]));
  // Switched on after the labels, for the slanted and round marks of the cells.
  painter.setRenderHint(QPainter::Antialiasing);
  for (int32_t row = 0; row < alignment.Rows; ++row)
    for (int32_t column = 0; column < alignment.Columns; ++column)
      DrawCell(painter, CellRect(row, column), alignment.Record(row, column), FLargestWeight);
}

bool TAlignmentPicture::event(QEvent* event) {
  // Other events must reach QWidget, which dispatches painting and input from there.
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto cell = CellAt(static_cast<QHelpEvent*>(event)->pos());
  if (!cell) {
    AnswerToolTip(*this, *event, QString());
    return true;
  }
  // Passing the cell's rectangle makes the tip vanish when the pointer leaves the cell, so it
  // never describes a neighbour.
  AnswerToolTip(*this, *event, CellText(cell->first, cell->second),
                CellRect(cell->first, cell->second));
  return true;
}

TAlignmentLegend::TAlignmentLegend(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Makes layouts ask heightForWidth for the height, which changes as the entries wrap.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void TAlignmentLegend::SetLargestWeight(double weight) {
  FLargestWeight = weight;
  // The weight is part of the scale's text, so a new one can change the widths and the wrapping.
  updateGeometry();
  update();
}

QString TAlignmentLegend::ScaleText() const {
  return QStringLiteral("вес от 0 до %1").arg(RealText(FLargestWeight));
}

std::vector<int> TAlignmentLegend::EntryWidths() const {
  const QFontMetrics metrics = fontMetrics();
  const int cell = metrics.height();
  const int gap = metrics.averageCharWidth();
  std::vector<int> widths;
  for (const TLegendEntry& entry : kLegend)
    widths.push_back(cell + gap + metrics.horizontalAdvance(QString::fromUtf16(entry.Text)));
  // The scale takes one cell more than its steps, because both ends are drawn: steps 0 to 5 need
  // six cells. It must stay last, as paintEvent finds it with back().
  widths.push_back((kScaleSteps + 1) * cell + gap + metrics.horizontalAdvance(ScaleText()));
  return widths;
}

std::vector<QRect> TAlignmentLegend::EntryRects(int width) const {
  const QFontMetrics metrics = fontMetrics();
  const int rowHeight = metrics.height() * 3 / 2;
  const int space = 3 * metrics.averageCharWidth();
  std::vector<QRect> rects;
  QPoint at(0, 0);
  for (const int entryWidth : EntryWidths()) {
    // An entry that is too wide still stays at the start of its row, so no empty row appears. With
    // a width of 300, a space of 24 and entries of 120, 100 and 90, the third would end at 268 +
    // 90 = 358 and wraps.
    if (at.x() > 0 && at.x() + entryWidth > width) at = QPoint(0, at.y() + rowHeight);
    rects.emplace_back(at, QSize(entryWidth, metrics.height()));
    at.rx() += entryWidth + space;
  }
  return rects;
}

int TAlignmentLegend::heightForWidth(int width) const {
  // Adds the half line that separates rows below the last one too: with a font height of 16, two
  // rows end at 40 and the result is 48.
  return EntryRects(width).back().bottom() + 1 + fontMetrics().height() / 2;
}

QSize TAlignmentLegend::sizeHint() const {
  // With an unlimited width nothing wraps, so the last rectangle's right edge is the width of all
  // entries in one row.
  const std::vector<QRect> oneRow = EntryRects(std::numeric_limits<int>::max());
  return {oneRow.back().right() + 1, heightForWidth(oneRow.back().right() + 1)};
}

// As narrow as its widest entry.
QSize TAlignmentLegend::minimumSizeHint() const {
  const std::vector<int> widths = EntryWidths();
  const int widest = *std::max_element(widths.begin(), widths.end());
  return {widest, heightForWidth(widest)};
}

void TAlignmentLegend::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics metrics = fontMetrics();
  const int cell = metrics.height();
  const int gap = metrics.averageCharWidth();
  const std::vector<QRect> rects = EntryRects(width());
  const auto drawText = [&](int x, const QRect& entry, const QString& text) {
    // DrawCell leaves its own pen in the painter, so the text colour is set anew for each entry.
    // Drawing at a point places the baseline there, hence the ascent.
    painter.setPen(palette().text().color());
    painter.drawText(QPoint(x, entry.top() + metrics.ascent()), text);
  };
  for (size_t i = 0; i < std::size(kLegend); ++i) {
    const QRect& entry = rects[i];
    DrawCell(painter, QRect(entry.topLeft(), QSize(cell, cell)), kLegend[i].Sample, 1.0);
    drawText(entry.left() + cell + gap, entry, QString::fromUtf16(kLegend[i].Text));
  }
  const QRect& scale = rects.back();
  for (int step = 0; step <= kScaleSteps; ++step) {
    TEntryRelation sample;
    // Spreads the samples evenly from 0 to the largest weight: for 2.5 they are 0, 0.5, 1, 1.5, 2
    // and 2.5.
    sample.Weight = FLargestWeight * step / kScaleSteps;
    DrawCell(painter, QRect(scale.left() + step * cell, scale.top(), cell, cell), sample,
             FLargestWeight);
  }
  drawText(scale.left() + (kScaleSteps + 1) * cell + gap, scale, ScaleText());
}
