#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

#include "core/Explanation.h"

// The rules' parts of one symbol's weight as horizontal bars, one row per rule in rule order: the
// part that came by the direct way and the part that came through facts in two colours, the
// value at the end of the bar. A click on a row chooses its rule.
class TContributionChart : public QWidget {
  Q_OBJECT

 public:
  explicit TContributionChart(QWidget* parent = nullptr);

  // Shows the item of Explanation (which must outlive the chart), or nothing for none.
  void SetItem(const TExplanation& explanation, const TExplanation::TItem* item);
  // The rule of the row at Point (widget coordinates), or none.
  std::optional<int32_t> RuleAt(QPoint point) const;
  // What hovering the row of Rule shows: the rule and its part of the symbol's weight.
  QString RuleText(int32_t rule) const;

  // The height that shows Rows rows with the legend.
  int HeightFor(int rows) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static const QColor kDirectColour;
  static const QColor kFactsColour;

 signals:
  void RuleClicked(int32_t rule);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int RowHeight() const;
  int LegendHeight() const;
  int LabelWidth() const;

  const TExplanation* FExplanation = nullptr;
  const TExplanation::TItem* FItem = nullptr;
};
