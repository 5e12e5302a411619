/*
 * Implements the host interface with stubs, so that commands run without a window, log or user.
 * Nothing passed to the text, progress and message calls is kept, and the queries among them
 * answer with an empty or zero value. The database file name is the one piece of state, given at
 * construction or set later.
 */
#pragma once

#include <QString>
#include <utility>

#include "commands/Host.h"

// A host that discards everything the commands tell it and answers no dialog, so that a benchmark
// measures the command alone. It holds the database file field, which the loader reads.
class TDiscardingHost final : public THost {
 public:
  // The path may be left out by a benchmark that loads no file; the name is then empty.
  explicit TDiscardingHost(QString dataBaseFile = {}) : FDataBaseFile(std::move(dataBaseFile)) {}

  void LogClear() override {}
  void LogAddLine(const std::string&) override {}
  void LogReplaceLastLine(const std::string&) override {}
  int32_t LogLineCount() const override { return 0; }
  std::string LogLastLine() const override { return {}; }
  std::string LastLineDisplay() const override { return {}; }
  void SetLastLineDisplay(const std::string&) override {}
  void SetDBInfo(const std::string&) override {}
  void ShowProgressWindow(int32_t) override {}
  void MoveProgressWindow(int32_t) override {}
  void HideProgressWindow() override {}
  void ProcessPendingEvents() override {}
  void ShowExplanation(std::unique_ptr<TExplanation>) override {}
  void ShowMessage(const QString&) override {}
  void ShowError(const QString&) override {}
  // Answering No at once keeps a command from waiting for a user.
  TAnswer Ask(const QString&, bool) override { return TAnswer::No; }
  std::optional<QString> ChooseFileToOpen(const TFileDialog&) override { return std::nullopt; }
  std::optional<QString> ChooseFileToSave(const TFileDialog&) override { return std::nullopt; }
  std::string PhraseText() const override { return {}; }
  void SetPhraseText(const std::string&) override {}
  QString DataBaseFileName() const override { return FDataBaseFile; }
  // The one setter that keeps its value, as DataBaseFileName has to return it.
  void SetDataBaseFileName(const QString& path) override { FDataBaseFile = path; }
  QString AnketaFileName() const override { return {}; }
  void SetAnketaFileName(const QString&) override {}

 private:
  QString FDataBaseFile;
};
