#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

#include "Explanation.h"

// The alignment of the question with one stored phrase: a cell per pair of their symbols (the
// phrase's down the left, the question's along the top), shaded by the pair's Weight and marked
// when it is primary, linked, a tail or a top letter pair. Hovering a cell shows its record.
class TAlignmentPicture : public QWidget {
  Q_OBJECT

 public:
  explicit TAlignmentPicture(QWidget* parent = nullptr);

  // Shows the alignment of stored phrase Phrase of Explanation (which must outlive the picture).
  void SetPhrase(const TExplanation& explanation, int32_t phrase);
  // The cell (row, column) at Point (widget coordinates), or none.
  std::optional<std::pair<int32_t, int32_t>> CellAt(QPoint point) const;
  // What hovering the cell shows: its two symbols and its record.
  QString CellText(int32_t row, int32_t column) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int CellSize() const;
  // The top left corner of the grid.
  QPoint Origin() const;
  QRect CellRect(int32_t row, int32_t column) const;
  void DrawCell(QPainter& painter, const QRect& cell, const TEntryRelation& record) const;
  void DrawLegend(QPainter& painter, int top) const;
  int LegendWidth() const;
  int LegendHeight() const;

  const TExplanation* FExplanation = nullptr;
  int32_t FPhrase = -1;
  double FLargestWeight = 1.0;
};
