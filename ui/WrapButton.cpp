/*
 * Paints the button in two passes: the style draws it without a caption, then the caption goes on
 * top with word wrap.
 */
#include "ui/WrapButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

void TWrapButton::paintEvent(QPaintEvent* /*event*/) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  // Left in the option, the caption would also be drawn by drawControl, beneath the wrapped one.
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  const QRect textArea = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  style()->drawItemText(&painter, textArea, Qt::AlignCenter | Qt::TextWordWrap, palette(),
                        isEnabled(), caption, QPalette::ButtonText);
}
