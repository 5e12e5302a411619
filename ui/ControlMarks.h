#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

// Fonts have no picture for control characters: they draw an empty box, or a blank where a line
// edit replaces them. The log and the last-line display show such characters (the start-of-text
// symbol of code 1 before every listed phrase, the code-127 stand-in for every space of the
// display), so these widgets draw a mark of their own over each: a right-pointing triangle for
// code 1, an open box for code 127, a diamond for any other. The text itself, what is copied,
// read back and stored, keeps its characters.

// Whether C is a control character that gets a mark (the tab keeps its usual look).
bool IsMarkedControl(QChar c);

// A read-only text area that marks control characters.
class TControlMarkMemo : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A line edit that marks control characters.
class TControlMarkEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The horizontal centre of the character at Index, as the line edit shows it.
  int CharacterCentre(int index);
};
