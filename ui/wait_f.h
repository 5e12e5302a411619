#pragma once

#include <QWidget>
#include <cstdint>

// The progress window of long commands: a small round pie gauge with its percentage, floating
// over the message log. The gauge is drawn at opacity 25 of 255: the part still to do and the
// ring in navy, the part already done (red in the program's colour key) left out, so that the log
// shows through it. The percentage is drawn opaque, navy in a white outline, so that it reads over
// the gauge and the log alike. The window's shape is that of what it draws, so it is round, and
// the part done is see-through, also on a desktop that does not blend translucent windows; there
// the gauge takes the colours it has over the log's white.
class TWaitForm : public QWidget {
  Q_OBJECT

 public:
  // A frameless stay-on-top tool window over Parent that never takes the focus, and that the
  // desktop's taskbar and window lists leave out.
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
  // Draws the gauge translucent, or in the colours it has over white where the desktop cannot
  // blend it.
  void SetTranslucent(bool translucent);
  // Whether the window has been painted on the screen since it was shown.
  bool Painted() const { return FPainted; }

 signals:
  void FirstPainted();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Draws the gauge with Painter; with Shape set, in colour 1 all over, for the window's mask.
  void Draw(QPainter& painter, bool shape) const;
  void UpdateShape();

  int32_t FMaximum = 0;
  int32_t FPosition = 0;
  bool FTranslucent = true;
  bool FPainted = false;
};
