#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ui/main_f.h"

// A window test in a fresh temporary working directory (where the window keeps settings.ini).
// The window's dialogs are answered here: message and error boxes are recorded, file dialogs take
// their answers from FileAnswers, front first (an empty queue cancels), and question boxes theirs
// from Answers (an empty queue answers Нет).
class TWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FOldDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FDir.path()));
  }

  void TearDown() override {
    Form.reset();
    QDir::setCurrent(FOldDir);
  }

  // Creates the window, shows it and waits until it is active.
  TMainForm& Start() {
    Create().show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    return *Form;
  }

  // Creates the window with its dialogs answered here, not yet shown.
  TMainForm& Create() {
    Form = std::make_unique<TMainForm>();
    TMainForm::TDialogs& dialogs = Form->Dialogs();
    dialogs.ShowMessage = [this](const QString& text) { Messages.push_back(text); };
    dialogs.ShowError = [this](const QString& text) { Errors.push_back(text); };
    dialogs.ChooseFileToOpen = [this](const THost::TFileDialog& dialog) {
      OpenDialogs.push_back(dialog);
      return NextFileAnswer();
    };
    dialogs.ChooseFileToSave = [this](const THost::TFileDialog& dialog) {
      SaveDialogs.push_back(dialog);
      return NextFileAnswer();
    };
    dialogs.Ask = [this](const QString& question, bool offerCancel) {
      Questions.push_back({question, offerCancel});
      if (Answers.empty()) return THost::TAnswer::No;
      const THost::TAnswer answer = Answers.front();
      Answers.pop_front();
      return answer;
    };
    return *Form;
  }

  // Closes the window, which writes settings.ini, and frees it.
  void Stop() {
    Form->close();
    Form.reset();
  }

  template <class T>
  T& Control(const char* name) const {
    T* control = Form->findChild<T*>(QString::fromLatin1(name));
    if (!control) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }

  QString FilePath(const QString& name) const { return FDir.filePath(name); }

  void WriteFile(const QString& name, const QByteArray& content) const {
    QFile file(FilePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
  }

  QByteArray ReadFile(const QString& name) const {
    QFile file(FilePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QStringList LogLines() const {
    return Control<QPlainTextEdit>("LogMemo").toPlainText().split(u'\n');
  }

  std::unique_ptr<TMainForm> Form;
  std::vector<QString> Messages;
  std::vector<QString> Errors;
  std::deque<std::optional<QString>> FileAnswers;
  std::vector<THost::TFileDialog> OpenDialogs;
  std::vector<THost::TFileDialog> SaveDialogs;
  struct TQuestion {
    QString Text;
    bool OfferedCancel;
  };
  std::vector<TQuestion> Questions;
  std::deque<THost::TAnswer> Answers;

 private:
  std::optional<QString> NextFileAnswer() {
    if (FileAnswers.empty()) return std::nullopt;
    std::optional<QString> answer = FileAnswers.front();
    FileAnswers.pop_front();
    return answer;
  }

  QTemporaryDir FDir;
  QString FOldDir;
};

// The footer of a command: 67 em dashes and a blank, then the elapsed time.
inline const QString kFooterStart = QString(67, QChar(0x2014)) + u' ';
