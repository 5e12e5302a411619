#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Continuation.h"
#include "core/spread/Summation.h"

struct TExplanation;

// The answer parameters ("Параметры ответа"): those of the continue-phrase operation, and the
// summation order of every forecast a command makes (TCommandContext::ForecastOptions).
struct TAnswerParameters {
  bool IncludeInDataBase = false;  // "Включать ответ в БД"
  TContinuationLimits Limits;  // the two stops and "Макс.длина ответа(символов)"
  TSummation Summation = TSummation::Exact;  // "Быстрое суммирование": grouped when ticked
};

// What a command needs from its surroundings. The window is one host, the console tool another,
// and the tests a third that records every call and answers dialogs from a script. Texts of the
// log and of the phrase field are Windows-1251 bytes; message and file-name texts are QStrings.
class THost {
 public:
  // A file dialog: the initial file name, the filter in the program's notation
  // ("Text files|*.txt", pairs of description and patterns separated by "|") and the default
  // extension added to a name that has none ("" for none).
  struct TFileDialog {
    QString FileName;
    QString Filter;
    QString DefaultExtension;
  };

  virtual ~THost() = default;

  // The message log: whole lines, without line breaks.
  virtual void LogClear() = 0;
  virtual void LogAddLine(const std::string& line) = 0;
  virtual void LogReplaceLastLine(const std::string& line) = 0;
  virtual int32_t LogLineCount() const = 0;
  virtual std::string LogLastLine() const = 0;
  virtual void LogSelectAll() {}

  // The last-line display; a change is shown at once (immediate repaint).
  virtual std::string LastLineDisplay() const = 0;
  virtual void SetLastLineDisplay(const std::string& text) = 0;

  // The statistics panel, rewritten whole.
  virtual void SetDBInfo(const std::string& text) = 0;

  // The progress window; nesting is the command context's business, so these come only from
  // the outermost request. MoveProgressWindow repaints the gauge and lets pending events through
  // once.
  virtual void ShowProgressWindow(int32_t maxValue) = 0;
  virtual void MoveProgressWindow(int32_t position) = 0;
  virtual void HideProgressWindow() = 0;
  // Lets pending events through once, outside the progress window.
  virtual void ProcessPendingEvents() = 0;
  // Lets pending events through when they last passed (here, through the progress window or
  // ProcessPendingEvents) about 50 ms ago or longer, so that a click on the break button is seen
  // during long work whose progress moves rarely. A host without events does nothing.
  virtual void KeepResponsive() {}

  // Shows the explanation of the forecast just printed: the window opens a window of its own for
  // it, the console prints it as a JSON line.
  virtual void ShowExplanation(std::unique_ptr<TExplanation> explanation) = 0;

  // An information box with one OK button; returns when it is closed.
  virtual void ShowMessage(const QString& text) = 0;
  // A question box with the buttons Да and Нет, and Отмена when OfferCancel is set; the answer.
  // Closing the box answers Отмена, or Нет where there is no Отмена.
  enum class TAnswer { Yes, No, Cancel };
  virtual TAnswer Ask(const QString& question, bool offerCancel) = 0;
  // An error box for a failure that abandons a command.
  virtual void ShowError(const QString& text) = 0;

  // File dialogs: the chosen path, or nothing when the user cancels.
  virtual std::optional<QString> ChooseFileToOpen(const TFileDialog& dialog) = 0;
  virtual std::optional<QString> ChooseFileToSave(const TFileDialog& dialog) = 0;

  // The phrase field.
  virtual std::string PhraseText() const = 0;
  virtual void SetPhraseText(const std::string& text) = 0;

  // The fields that show the database file and the questionnaire file; setting one puts its caret
  // at the end.
  virtual QString DataBaseFileName() const = 0;
  virtual void SetDataBaseFileName(const QString& path) = 0;
  virtual QString AnketaFileName() const = 0;
  virtual void SetAnketaFileName(const QString& path) = 0;

  // The answer parameters as they stand at this moment; by default those of the window's first
  // start.
  virtual TAnswerParameters AnswerParameters() const { return {}; }

  // The environment: the full path of the running program, the local date and time in the
  // user's short date and long time format, and the clock of the operation footer.
  virtual QString ProgramFilePath() const;
  virtual QString LocalDateTimeText() const;
  virtual std::chrono::system_clock::time_point Now() const;
};

// A host without a display: it keeps what commands set and read back (the phrase field, the file
// fields, the last-line display, the answer parameters), shows no progress, has no events,
// cancels every file dialog and answers every question Нет (so the question whether to save
// unsaved phrases first lets the command go on as asked). The console and the Python module build
// their hosts on it.
class TPlainHost : public THost {
 public:
  std::string LastLineDisplay() const override { return FLastLineDisplay; }
  void SetLastLineDisplay(const std::string& text) override { FLastLineDisplay = text; }
  void SetDBInfo(const std::string& /*text*/) override {}

  void ShowProgressWindow(int32_t /*maxValue*/) override {}
  void MoveProgressWindow(int32_t /*position*/) override {}
  void HideProgressWindow() override {}
  void ProcessPendingEvents() override {}

  std::optional<QString> ChooseFileToOpen(const TFileDialog& /*dialog*/) override {
    return std::nullopt;
  }
  std::optional<QString> ChooseFileToSave(const TFileDialog& /*dialog*/) override {
    return std::nullopt;
  }
  TAnswer Ask(const QString& /*question*/, bool /*offerCancel*/) override { return TAnswer::No; }

  std::string PhraseText() const override { return FPhrase; }
  void SetPhraseText(const std::string& text) override { FPhrase = text; }
  QString DataBaseFileName() const override { return FDataBaseFile; }
  void SetDataBaseFileName(const QString& path) override { FDataBaseFile = path; }
  QString AnketaFileName() const override { return FAnketaFile; }
  void SetAnketaFileName(const QString& path) override { FAnketaFile = path; }

  TAnswerParameters AnswerParameters() const override { return FAnswerParameters; }
  void SetAnswerParameters(const TAnswerParameters& parameters) { FAnswerParameters = parameters; }

 private:
  std::string FLastLineDisplay;
  std::string FPhrase;
  QString FDataBaseFile;
  QString FAnketaFile;
  TAnswerParameters FAnswerParameters;
};
