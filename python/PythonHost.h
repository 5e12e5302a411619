#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/Host.h"
#include "core/BrainCore_u.h"

// The Python module as a host: silent. It keeps only what the module reads back of a command: the
// last log line (which a questionnaire extends), the texts of message and error boxes (a failure
// that the module raises as an exception), the JSON of the explanation shown, and the file that
// the save dialog answers with. There is no progress display and there are no events
// (TPlainHost).
class TPythonHost final : public TPlainHost {
 public:
  // The texts of the message and error boxes shown since the last call, which forgets them.
  std::vector<QString> TakeMessages();
  // The JSON object of the explanation shown since the last call (as `explain` prints it), which
  // forgets it; none when no explanation was shown, or the break request stopped its making.
  std::optional<std::string> TakeExplanationJson();
  // The path that the next save dialog answers with.
  void AnswerSaveDialog(const QString& path) { FSavePath = path; }
  // The break request of the database's calls, which stops the making of an explanation's JSON.
  void SetBreakRequest(const TBreakRequest* request) { FBreakRequest = request; }

  void LogClear() override;
  void LogAddLine(const std::string& line) override;
  void LogReplaceLastLine(const std::string& line) override { FLastLine = line; }
  int32_t LogLineCount() const override { return FLineCount; }
  std::string LogLastLine() const override { return FLastLine; }

  void ShowExplanation(std::unique_ptr<TExplanation> explanation) override;
  void ShowMessage(const QString& text) override { FMessages.push_back(text); }
  void ShowError(const QString& text) override { FMessages.push_back(text); }

  std::optional<QString> ChooseFileToSave(const TFileDialog& /*dialog*/) override;

  // The module's own file, which a saved database names as the program that saved it.
  QString ProgramFilePath() const override;

 private:
  int32_t FLineCount = 0;
  std::string FLastLine;
  std::vector<QString> FMessages;
  std::optional<std::string> FExplanationJson;
  std::optional<QString> FSavePath;
  const TBreakRequest* FBreakRequest = nullptr;
};
