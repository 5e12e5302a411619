#pragma once

#include <QWidget>
#include <cstdint>

// The progress window of long commands: a small round pie gauge with its percentage, floating
// over the message log. The whole window is drawn at opacity 25 of 255; the part of the gauge
// already done (red in the program's colour key) is left fully transparent, so only the navy
// part that is still to do, the navy ring and the percentage show.
class TWaitForm : public QWidget {
  Q_OBJECT

 public:
  // A frameless stay-on-top tool window over Parent that never takes the focus.
  explicit TWaitForm(QWidget* parent);

  // Position 0 of MaxValue (negative counts as 0).
  void SetRange(int32_t maxValue);
  // Position clamped to 0..maximum.
  void SetPosition(int32_t position);
  int32_t Maximum() const { return FMaximum; }
  int32_t Position() const { return FPosition; }
  // Position * 100 / maximum, cut to a whole number; 0 when the maximum is 0.
  int32_t Percent() const;

  // Keeps the window above the windows of other applications, or makes it an ordinary window.
  void SetStayOnTop(bool stayOnTop);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int32_t FMaximum = 0;
  int32_t FPosition = 0;
};
