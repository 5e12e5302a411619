#pragma once

#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "text/Encoding.h"
#include "core/Explanation.h"
#include "commands/Host.h"

// A host for command tests: keeps every log line and every call, answers file dialogs from a
// script, and runs a clock that the test moves.
class TRecordingHost : public THost {
 public:
  // One call to the progress window, in order: 'S' show (value = maximum), 'M' move, 'H' hide.
  struct TProgressCall {
    char Kind;
    int32_t Value;
    bool operator==(const TProgressCall&) const = default;
  };

  std::vector<std::string> Lines;  // the log
  std::string LastLine;            // the last-line display
  std::string DBInfo;              // the statistics panel
  std::vector<TProgressCall> Progress;
  int32_t PendingEventSteps = 0;
  std::vector<QString> Messages;   // information boxes, in order
  std::vector<QString> Errors;     // error boxes, in order
  std::vector<QString> Questions;  // question boxes, in order
  // Answers of the next question boxes, front first; an empty script answers Нет.
  std::deque<TAnswer> QuestionAnswers;
  std::vector<std::unique_ptr<TExplanation>> Explanations;  // shown, in order
  std::vector<TFileDialog> OpenDialogs;
  std::vector<TFileDialog> SaveDialogs;
  // Answers of the next file dialogs, front first; nullopt cancels. An empty script cancels.
  std::deque<std::optional<QString>> DialogAnswers;
  std::string Phrase;
  QString DataBaseFile;
  QString AnketaFile;
  QString ProgramPath = "/opt/sentoria/sentoria";
  QString DateTimeText = "22.12.2026 10:00:00";
  std::chrono::system_clock::time_point Clock{};
  TAnswerParameters Answer;  // what AnswerParameters gives
  int32_t KeepResponsiveCalls = 0;
  // Called where the window lets a click through: after a move of the progress window (with its
  // position), and at KeepResponsive.
  std::function<void(int32_t position)> OnProgressMoved;
  std::function<void()> OnKeepResponsive;

  void Advance(std::chrono::milliseconds step) { Clock += step; }

  // The log converted to UTF-8, so that expected lines can be written as readable literals.
  std::vector<std::string> LinesUtf8() const {
    std::vector<std::string> lines;
    for (const std::string& line : Lines) lines.push_back(FromCp1251(line).toStdString());
    return lines;
  }

  void LogClear() override { Lines.clear(); }
  void LogAddLine(const std::string& line) override { Lines.push_back(line); }
  void LogReplaceLastLine(const std::string& line) override { Lines.back() = line; }
  int32_t LogLineCount() const override { return static_cast<int32_t>(Lines.size()); }
  std::string LogLastLine() const override { return Lines.empty() ? std::string() : Lines.back(); }
  std::string LastLineDisplay() const override { return LastLine; }
  void SetLastLineDisplay(const std::string& text) override { LastLine = text; }
  void SetDBInfo(const std::string& text) override { DBInfo = text; }
  void ShowProgressWindow(int32_t maxValue) override { Progress.push_back({'S', maxValue}); }
  void MoveProgressWindow(int32_t position) override {
    Progress.push_back({'M', position});
    if (OnProgressMoved) OnProgressMoved(position);
  }
  void HideProgressWindow() override { Progress.push_back({'H', 0}); }
  void ProcessPendingEvents() override { ++PendingEventSteps; }
  void KeepResponsive() override {
    ++KeepResponsiveCalls;
    if (OnKeepResponsive) OnKeepResponsive();
  }
  TAnswerParameters AnswerParameters() const override { return Answer; }
  void ShowExplanation(std::unique_ptr<TExplanation> explanation) override {
    Explanations.push_back(std::move(explanation));
  }
  void ShowMessage(const QString& text) override { Messages.push_back(text); }
  void ShowError(const QString& text) override { Errors.push_back(text); }
  TAnswer Ask(const QString& question, bool /*offerCancel*/) override {
    Questions.push_back(question);
    if (QuestionAnswers.empty()) return TAnswer::No;
    const TAnswer answer = QuestionAnswers.front();
    QuestionAnswers.pop_front();
    return answer;
  }
  std::optional<QString> ChooseFileToOpen(const TFileDialog& dialog) override {
    OpenDialogs.push_back(dialog);
    return NextAnswer();
  }
  std::optional<QString> ChooseFileToSave(const TFileDialog& dialog) override {
    SaveDialogs.push_back(dialog);
    return NextAnswer();
  }
  std::string PhraseText() const override { return Phrase; }
  void SetPhraseText(const std::string& text) override { Phrase = text; }
  QString DataBaseFileName() const override { return DataBaseFile; }
  void SetDataBaseFileName(const QString& path) override { DataBaseFile = path; }
  QString AnketaFileName() const override { return AnketaFile; }
  void SetAnketaFileName(const QString& path) override { AnketaFile = path; }
  QString ProgramFilePath() const override { return ProgramPath; }
  QString LocalDateTimeText() const override { return DateTimeText; }
  std::chrono::system_clock::time_point Now() const override { return Clock; }

 private:
  std::optional<QString> NextAnswer() {
    if (DialogAnswers.empty()) return std::nullopt;
    std::optional<QString> answer = std::move(DialogAnswers.front());
    DialogAnswers.pop_front();
    return answer;
  }
};

// The footer line as the log shows it, in UTF-8: 67 em dashes, a blank and TimeText.
inline std::string FooterUtf8(const std::string& timeText = "") {
  std::string footer;
  for (int i = 0; i < 67; ++i) footer += "\u2014";
  return footer + " " + timeText;
}
