#pragma once

#include <QPushButton>

// A push button whose caption wraps at blanks onto further lines when it is wider than the
// button.
class TWrapButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
