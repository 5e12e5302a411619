/*
 * Draws one row per rule of an item, with two coloured bar segments laid end to end on a scale
 * shared by all rows. SetItem stores pointers, and painting and hit testing read the item's rules
 * through them in the same order. Both use LegendHeight and RowHeight, so a click or a hover finds
 * the row that is drawn there. A row number is only a position in that list; the signal and the
 * tooltip use the rule number stored in the part.
 */
#include "ui/explain/ContributionChart.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/explain/ExplanationTexts.h"
#include "ui/explain/HoverTip.h"

const QColor TContributionChart::kDirectColour(0x2f, 0x6d, 0xb5);
const QColor TContributionChart::kFactsColour(0xe0, 0x8a, 0x1e);

namespace {

constexpr int kPadding = 6;

// Moves x past the entry so that the next call continues the row: with a height of 16 and a text
// 60 wide it grows by 8 + 3 + 60 + 12 = 83.
void DrawLegendEntry(QPainter& painter, int& x, int y, int height, const QColor& colour,
                     const QString& text) {
  painter.fillRect(QRect(x, y + height / 4, height / 2, height / 2), colour);
  x += height / 2 + kPadding / 2;
  painter.drawText(QRect(x, y, painter.fontMetrics().horizontalAdvance(text), height),
                   Qt::AlignVCenter, text);
  x += painter.fontMetrics().horizontalAdvance(text) + 2 * kPadding;
}

}  // namespace

TContributionChart::TContributionChart(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::PointingHandCursor);
}

// The item may be null, which leaves just the legend. Otherwise it must stay at its address while
// shown, since only the pointer is kept.
void TContributionChart::SetItem(const TExplanation& explanation, const TExplanation::TItem* item) {
  FExplanation = &explanation;
  FItem = item;
  updateGeometry();
  update();
}

int TContributionChart::RowHeight() const {
  return fontMetrics().height() + kPadding;
}

int TContributionChart::LegendHeight() const {
  return fontMetrics().height() + 2 * kPadding;
}

int TContributionChart::LabelWidth() const {
  int widest = 0;
  if (FItem)
    for (const TExplanation::TRulePart& part : FItem->Rules)
      widest =
          std::max(widest, fontMetrics().horizontalAdvance(PhraseTitle(*FExplanation, part.Rule)));
  // The cap keeps at least three fifths of the width for bars and values; paintEvent shortens
  // titles that do not fit.
  return std::min(widest + kPadding, width() * 2 / 5);
}

int TContributionChart::HeightFor(int rows) const {
  // With a font height of 16, three rows need 28 + 3 * 22 + 6 = 100 pixels.
  return LegendHeight() + rows * RowHeight() + kPadding;
}

QSize TContributionChart::sizeHint() const {
  return {fontMetrics().averageCharWidth() * 60,
          HeightFor(FItem ? static_cast<int>(FItem->Rules.size()) : 0)};
}

QSize TContributionChart::minimumSizeHint() const {
  return {fontMetrics().averageCharWidth() * 30, HeightFor(1)};
}

// Only the height of the point matters, so the title and the blank space beside a bar belong to
// the row too. With a font height of 16, y = 75 gives (75 - 28) / 22 = 2, the third rule.
std::optional<int32_t> TContributionChart::RuleAt(QPoint point) const {
  // Points above the rows are refused before dividing, as truncation would put those just above
  // into row 0.
  if (!FItem || point.y() < LegendHeight()) return std::nullopt;
  const size_t row = static_cast<size_t>((point.y() - LegendHeight()) / RowHeight());
  if (row >= FItem->Rules.size()) return std::nullopt;
  return FItem->Rules[row].Rule;
}

void TContributionChart::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  painter.setPen(palette().text().color());
  int x = kPadding;
  DrawLegendEntry(painter, x, kPadding, fontMetrics().height(), kDirectColour,
                  QStringLiteral("напрямую"));
  DrawLegendEntry(painter, x, kPadding, fontMetrics().height(), kFactsColour,
                  QStringLiteral("через факты"));
  if (!FItem) return;

  double largest = 0.0;
  for (const TExplanation::TRulePart& part : FItem->Rules) largest = std::max(largest, part.Value);
  const int labelWidth = LabelWidth();
  // Room for the figure after the bar is measured on the largest value, so that the longest bar
  // still leaves space for its own.
  const int valueWidth = fontMetrics().horizontalAdvance(RealText(largest)) + kPadding;
  const int barLeft = kPadding + labelWidth;
  // At least one pixel remains, so a very narrow widget cannot give bars a negative length.
  const int barRoom = std::max(1, width() - barLeft - valueWidth - kPadding);
  int y = LegendHeight();
  for (const TExplanation::TRulePart& part : FItem->Rules) {
    const QRect label(kPadding, y, labelWidth - kPadding, RowHeight());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(PhraseTitle(*FExplanation, part.Rule), Qt::ElideRight,
                                              label.width()));
    const auto length = [&](double value) {
      // A value of 0.3 with a largest of 0.6 and room for 200 gives 100 pixels. When no value is
      // above 0, bars get no length and the division is skipped.
      return largest > 0.0 ? static_cast<int>(value / largest * barRoom + 0.5) : 0;
    };
    const int direct = length(part.DirectValue());
    const int facts = length(part.FactsValue());
    const int barTop = y + kPadding / 2;
    const int barHeight = RowHeight() - kPadding;
    painter.fillRect(QRect(barLeft, barTop, direct, barHeight), kDirectColour);
    // The second segment starts where the first ends, and the figure follows both.
    painter.fillRect(QRect(barLeft + direct, barTop, facts, barHeight), kFactsColour);
    painter.drawText(QRect(barLeft + direct + facts + kPadding / 2, y, valueWidth, RowHeight()),
                     Qt::AlignVCenter | Qt::AlignLeft, RealText(part.Value));
    y += RowHeight();
  }
}

void TContributionChart::mousePressEvent(QMouseEvent* event) {
  // Any mouse button counts, and a press on the legend or below the last row emits nothing.
  if (const std::optional<int32_t> rule = RuleAt(event->position().toPoint()))
    emit RuleClicked(*rule);
}

QString TContributionChart::RuleText(int32_t rule) const {
  // The rule must belong to the current item, because the result is used without a check; event()
  // passes only rules found by RuleAt.
  const auto part = std::find_if(FItem->Rules.begin(), FItem->Rules.end(),
                                 [&](const TExplanation::TRulePart& p) { return p.Rule == rule; });
  return QStringLiteral("%1\nвклад %2: напрямую %3, через факты %4")
      .arg(PhraseTitle(*FExplanation, rule), RealText(part->Value), RealText(part->DirectValue()),
           RealText(part->FactsValue()));
}

bool TContributionChart::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const std::optional<int32_t> rule = RuleAt(static_cast<QHelpEvent*>(event)->pos());
  // Off the rows the text is empty, which hides a tip still showing.
  AnswerToolTip(*this, *event, rule ? RuleText(*rule) : QString());
  return true;
}
