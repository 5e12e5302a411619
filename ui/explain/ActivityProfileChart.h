#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "core/Explanation.h"

// A rule's activity profile: per entry of the rule, in order, the presence of its symbol in the
// question as a bar (0 to 1, scale on the left) and its activity as a line (0 to the rule's
// length, scale on the right), the leading entries marked; the symbols stand along the bottom.
class TActivityProfileChart : public QWidget {
  Q_OBJECT

 public:
  explicit TActivityProfileChart(QWidget* parent = nullptr);

  // Shows Rule of Explanation (which must outlive the chart), or nothing for none.
  void SetRule(const TExplanation& explanation, const TExplanation::TRule* rule);
  // The rule entry whose column holds Point (widget coordinates), or none.
  std::optional<int> EntryAt(QPoint point) const;
  // What hovering the column of Entry shows: its symbol, presence and activity.
  QString EntryText(int entry) const;
  // Where each entry of the legend above the plot stands: one after another, in as many rows as
  // the width needs.
  std::vector<QRect> LegendRects() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The area of the bars and the line.
  QRect Plot() const;
  double LargestActivity() const;

  const TExplanation* FExplanation = nullptr;
  const TExplanation::TRule* FRule = nullptr;
};
