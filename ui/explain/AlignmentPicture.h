#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "core/Explanation.h"

// The alignment of the question with one stored phrase: a cell per pair of their symbols (the
// phrase's down the left, the question's along the top), shaded by the pair's Weight and marked
// when it is primary, linked, a tail or a top letter pair (TAlignmentLegend tells which is which).
// Hovering a cell shows its record.
class TAlignmentPicture : public QWidget {
  Q_OBJECT

 public:
  explicit TAlignmentPicture(QWidget* parent = nullptr);

  // Shows the alignment of stored phrase Phrase of Explanation (which must outlive the picture).
  void SetPhrase(const TExplanation& explanation, int32_t phrase);
  // The weight shaded darkest: the heaviest pair's, or 1 when no pair has weight.
  double LargestWeight() const { return FLargestWeight; }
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

  const TExplanation* FExplanation = nullptr;
  int32_t FPhrase = -1;
  double FLargestWeight = 1.0;
};

// The key to the marks of the alignment picture and its scale of shades from 0 to the largest
// weight, kept apart from the picture so that it stays in view however far the picture scrolls.
// Its entries fill as many rows as its width needs.
class TAlignmentLegend : public QWidget {
  Q_OBJECT

 public:
  explicit TAlignmentLegend(QWidget* parent = nullptr);

  void SetLargestWeight(double weight);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Each entry's rectangle when the legend is Width wide.
  std::vector<QRect> EntryRects(int width) const;
  // The width of each entry: a sample cell (or the scale's cells), a gap and its text.
  std::vector<int> EntryWidths() const;
  QString ScaleText() const;

  double FLargestWeight = 1.0;
};
