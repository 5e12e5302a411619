/*
 * Shows the text at the event's screen position, or hides the tip and ignores the event.
 */
#include "ui/explain/HoverTip.h"

#include <QHelpEvent>
#include <QToolTip>

void AnswerToolTip(QWidget& widget, QEvent& event, const QString& text, const QRect& area) {
  if (text.isEmpty()) {
    QToolTip::hideText();
    event.ignore();
    return;
  }
  QToolTip::showText(static_cast<QHelpEvent&>(event).globalPos(), text, &widget, area);
}
