/*
 * Draws the profile of one rule as a chart with a column for each of its entries: a bar for the
 * presence, a joined line of dots for the activity, and larger dots for the leading entries.
 * SetRule stores what to show and asks for a new layout and repaint. Painting and the tooltips
 * both take the geometry from Plot, which itself starts below the legend's rows, so that the
 * pointer finds the column that was drawn. All sizes derive from the font and the widget's width.
 */
#include "ui/explain/ActivityProfileChart.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <iterator>
#include <vector>

#include "text/Encoding.h"
#include "ui/explain/ExplanationTexts.h"
#include "ui/explain/HoverTip.h"
#include "commands/Listings.h"

namespace {

const QColor kPresenceColour(0x8c, 0xc8, 0x9a);
const QColor kActivityColour(0x2f, 0x6d, 0xb5);
const QColor kLeadingColour(0xc6, 0x28, 0x28);
constexpr int kTicks = 4;

struct TLegendEntry {
  // Refers to the colour constants above, which therefore have to be defined before the table.
  const QColor& Colour;
  const char16_t* Text;
  bool Dot;  // a dot, else a square
};
const TLegendEntry kLegend[] = {
    {kPresenceColour, u"присутствие (слева, 0–1)", false},
    {kActivityColour, u"активность (справа)", true},
    {kLeadingColour, u"ведущий", true},
};

}  // namespace

TActivityProfileChart::TActivityProfileChart(QWidget* parent) : QWidget(parent) {
  // Tells Qt not to clear the background first, so paintEvent has to fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TActivityProfileChart::SetRule(const TExplanation& explanation,
                                    const TExplanation::TRule* rule) {
  // Only the addresses are kept. Explanation and rule must stay alive while the chart may paint or
  // answer a tooltip, or be replaced here first; a null rule shows an empty plot.
  FExplanation = &explanation;
  FRule = rule;
  updateGeometry();
  update();
}

QSize TActivityProfileChart::sizeHint() const {
  // Without a rule the width is that for 10 entries: 12 + 4 * 10 = 52 average characters.
  const int entries = FRule ? static_cast<int>(FRule->Activity.size()) : 10;
  return {fontMetrics().averageCharWidth() * (12 + 4 * entries), fontMetrics().height() * 14};
}

QSize TActivityProfileChart::minimumSizeHint() const {
  return {fontMetrics().averageCharWidth() * 40, fontMetrics().height() * 8};
}

// The place of each legend entry, in the order of kLegend; paintEvent pairs them by index.
std::vector<QRect> TActivityProfileChart::LegendRects() const {
  const QFontMetrics metrics = fontMetrics();
  const int left = metrics.averageCharWidth();
  std::vector<QRect> rects;
  QPoint at(left, metrics.height() / 2);
  for (const TLegendEntry& entry : kLegend) {
    const int entryWidth = metrics.height() / 2 + metrics.averageCharWidth() +
                           metrics.horizontalAdvance(QString::fromUtf16(entry.Text));
    // An entry that would pass the right edge starts a new row, except when it is already first in
    // its row: moving it would gain no room and only leave an empty row.
    if (at.x() > left && at.x() + entryWidth > width())
      at = QPoint(left, at.y() + metrics.height());
    rects.emplace_back(at, QSize(entryWidth, metrics.height()));
    at.rx() += entryWidth + 2 * metrics.averageCharWidth();
  }
  return rects;
}

QRect TActivityProfileChart::Plot() const {
  const QFontMetrics metrics = fontMetrics();
  // Both sides get the same margin, because each carries the numbers of a scale.
  const int side = metrics.horizontalAdvance(QStringLiteral("00.00")) + metrics.averageCharWidth();
  // The plot moves down as the legend wraps onto more rows. QRect's bottom is its last pixel row,
  // hence the 1 added.
  const int top = LegendRects().back().bottom() + 1 + metrics.height() / 2;
  // Room for two rows of text below the plot: the symbols and their place numbers.
  const int bottom = 2 * metrics.height();
  // A size of at least 1 keeps the division by the plot's width in EntryAt valid in a tiny widget.
  return QRect(side, top, std::max(1, width() - 2 * side), std::max(1, height() - top - bottom));
}

double TActivityProfileChart::LargestActivity() const {
  // The activities lie between 0 and the rule's length.
  return FRule && !FRule->Activity.empty() ? static_cast<double>(FRule->Activity.size()) : 1.0;
}

// Only the horizontal place matters, so the labels below a column and the space above it answer
// for that column too.
std::optional<int> TActivityProfileChart::EntryAt(QPoint point) const {
  if (!FRule || FRule->Activity.empty()) return std::nullopt;
  const QRect plot = Plot();
  if (point.x() < plot.left() || point.x() > plot.right()) return std::nullopt;
  const int entries = static_cast<int>(FRule->Activity.size());
  // With 5 entries on 200 pixels, offset 100 gives entry 2 and the last offset, 199, gives entry
  // 4.
  return std::min(entries - 1, (point.x() - plot.left()) * entries / plot.width());
}

void TActivityProfileChart::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  const QColor ink = palette().text().color();
  const QFontMetrics metrics = fontMetrics();
  const QRect plot = Plot();

  // The legend above the plot, in as many rows as the width needs.
  const std::vector<QRect> places = LegendRects();
  for (size_t i = 0; i < std::size(kLegend); ++i) {
    const TLegendEntry& entry = kLegend[i];
    const int mark = metrics.height() / 2;
    const QRect markRect(places[i].x(), places[i].y() + mark / 2, mark, mark);
    if (entry.Dot) {
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setBrush(entry.Colour);
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(markRect);
      painter.setRenderHint(QPainter::Antialiasing, false);
    } else {
      painter.fillRect(markRect, entry.Colour);
    }
    painter.setPen(ink);
    painter.drawText(
        QPoint(markRect.right() + 1 + metrics.averageCharWidth(), places[i].y() + metrics.ascent()),
        QString::fromUtf16(entry.Text));
  }

  // The scales.
  painter.setPen(ink);
  // One set of grid lines serves both scales: the left numbers run from 0 to 1, the right ones
  // from 0 to the largest activity. For 10 entries the right side reads 0, 2.5, 5, 7.5 and 10.
  const double largest = LargestActivity();
  for (int tick = 0; tick <= kTicks; ++tick) {
    const int y = plot.bottom() - plot.height() * tick / kTicks;
    painter.setPen(QColor(0xdd, 0xdd, 0xdd));
    painter.drawLine(plot.left(), y, plot.right(), y);
    painter.setPen(ink);
    const QRect left(0, y - metrics.height() / 2, plot.left() - metrics.averageCharWidth() / 2,
                     metrics.height());
    painter.drawText(left, Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(static_cast<double>(tick) / kTicks, 'g', 2));
    const QRect right(plot.right() + metrics.averageCharWidth() / 2, y - metrics.height() / 2,
                      width() - plot.right(), metrics.height());
    painter.drawText(right, Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(largest * tick / kTicks, 'g', 3));
  }
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);
  // Without a rule the legend, the scales and the frame are still drawn, with a right scale up to
  // 1.
  if (!FRule) return;

  const int entries = static_cast<int>(FRule->Activity.size());
  // The rule's entries index the bytes of this phrase from its start; at() throws when the phrase
  // number is out of range.
  const std::string& text = FExplanation->Phrases.at(static_cast<size_t>(FRule->Phrase)).Text;
  const double column = static_cast<double>(plot.width()) / entries;
  const double placeWidth = metrics.horizontalAdvance(QString::number(entries)) + 4.0;
  // For columns 5 pixels wide and numbers needing 18, the step is 3 + 1 = 4, so places 0, 4, 8 and
  // so on are written. Each number gets the width of that many columns, centred on its own column.
  const int placeStep = column >= placeWidth ? 1 : static_cast<int>(placeWidth / column) + 1;
  // The points are gathered while the bars are drawn and joined only afterwards, so that no bar
  // covers the line.
  QPolygonF line;
  for (int k = 0; k < entries; ++k) {
    const double left = plot.left() + column * k;
    const double presence = FRule->Presence[static_cast<size_t>(k)];
    // The bar fills the middle 60 percent of its column and stands on the plot's lower edge, its
    // height being the presence as a share of the plot.
    const QRectF bar(left + column * 0.2, plot.bottom() - presence * plot.height(), column * 0.6,
                     presence * plot.height());
    painter.fillRect(bar, kPresenceColour);
    line << QPointF(left + column / 2, plot.bottom() - FRule->Activity[static_cast<size_t>(k)] /
                                                           largest * plot.height());
    painter.setPen(ink);
    // Symbols are left out altogether once a column is narrower than an average character, where
    // they would run into each other.
    if (column >= metrics.averageCharWidth())
      painter.drawText(QRectF(left, plot.bottom() + 2, column, metrics.height()), Qt::AlignCenter,
                       SymbolLabel(text[static_cast<size_t>(k)]));
    // The places of a long rule every few columns, where their digits fit.
    if (k % placeStep == 0)
      painter.drawText(
          QRectF(left - column * (placeStep - 1) / 2, plot.bottom() + 2 + metrics.height(),
                 column * placeStep, metrics.height()),
          Qt::AlignCenter, QString::number(k));
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kActivityColour, std::max(2, metrics.height() / 8)));
  painter.drawPolyline(line);
  const double radius = std::max(3.0, metrics.height() / 5.0);
  for (int k = 0; k < entries; ++k) {
    // The binary search needs Leading in ascending order; EntryText relies on the same order.
    const bool leading = std::binary_search(FRule->Leading.begin(), FRule->Leading.end(), k);
    // A leading dot is larger and ringed in the background colour, which sets it off from the line
    // drawn beneath it.
    painter.setPen(leading ? QPen(palette().base().color(), radius / 2) : QPen(Qt::NoPen));
    painter.setBrush(leading ? kLeadingColour : kActivityColour);
    painter.drawEllipse(line[k], leading ? radius * 1.6 : radius, leading ? radius * 1.6 : radius);
  }
}

// Entry must come from EntryAt, as neither it nor the rule is checked here. The place shown counts
// from 0, like the numbers under the plot, and SymbolName's Windows-1251 bytes are converted for
// Qt.
QString TActivityProfileChart::EntryText(int entry) const {
  const size_t k = static_cast<size_t>(entry);
  const char code = FExplanation->Phrases.at(static_cast<size_t>(FRule->Phrase)).Text[k];
  const bool leading = std::binary_search(FRule->Leading.begin(), FRule->Leading.end(), entry);
  return QStringLiteral("%1 (место %2)\nприсутствие %3\nактивность %4%5")
      .arg(FromCp1251(SymbolName(static_cast<uint8_t>(code))))
      .arg(entry)
      .arg(RealText(FRule->Presence[k]), RealText(FRule->Activity[k]),
           leading ? QStringLiteral("\nведущий") : QString());
}

bool TActivityProfileChart::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const std::optional<int> entry = EntryAt(static_cast<QHelpEvent*>(event)->pos());
  // Outside the columns the text is empty. The event counts as handled either way, so it does not
  // go on to QWidget's own tooltip handling.
  AnswerToolTip(*this, *event, entry ? EntryText(*entry) : QString());
  return true;
}
