#pragma once

#include <QEvent>
#include <QString>
#include <QWidget>

// Answers a tooltip event of Widget: shows Text where the pointer is, until the pointer leaves
// Area where one is given, or hides the tooltip when Text is empty (nothing there to tell of).
void AnswerToolTip(QWidget& widget, QEvent& event, const QString& text, const QRect& area = {});
