#pragma once

#include <QString>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "core/BrainCore_u.h"
#include "commands/Host.h"

// The console as a host: log lines go to standard output, message and error boxes to standard
// error (UTF-8), and there are no dialogs and no progress display (TPlainHost).
//
// A log line is written once the next one starts (or at Finish), because the questionnaire
// appends its verdict to the line of the question; so every line is printed exactly as the
// window's log ends up showing it. After the first write to standard output that fails, or the
// first failure noted without a write, nothing more is written there, and OutputError tells why.
class TConsoleHost final : public TPlainHost {
 public:
  enum class TOutputEncoding { Utf8, Cp1251 };

  TConsoleHost(std::FILE* out, std::FILE* err, TOutputEncoding encoding);
  ~TConsoleHost() override;
  TConsoleHost(const TConsoleHost&) = delete;
  TConsoleHost& operator=(const TConsoleHost&) = delete;

  // While muted, log lines are kept as the log's content but not printed.
  void SetLogPrinted(bool printed);
  // Prints the line still held back and flushes both streams.
  void Finish();
  // The running command's break request (none: no command runs). It is raised at the first failed
  // write to standard output, so that the command stops at its next check point instead of
  // computing what nobody will read, and an explanation's line stops once it is raised.
  void SetBreakRequest(TBreakRequest* request) { FBreakRequest = request; }
  // Notes that standard output has failed without a write (TOutputWatch), with the error a write
  // would meet, and raises the break request; safe on any thread.
  void NoteOutputFailed(int error);
  // The system's description of the first failure of standard output (a write that failed, or a
  // failure noted), or nothing.
  std::optional<std::string> OutputError() const;
  // Standard output's descriptor.
  int OutputDescriptor() const;
  // Writes Text (UTF-8) as one line of standard output, after the held-back log line.
  void WriteOutputLine(const std::string& utf8Text);

  void LogClear() override;
  void LogAddLine(const std::string& line) override;
  void LogReplaceLastLine(const std::string& line) override;
  int32_t LogLineCount() const override { return FLineCount; }
  std::string LogLastLine() const override { return FLastLine; }

  // Prints the explanation as one JSON line, after the held-back log line, as it is made; a line
  // that the break request or a failed write stops ends where it stopped, without a line break.
  void ShowExplanation(std::unique_ptr<TExplanation> explanation) override;
  void ShowMessage(const QString& text) override;
  void ShowError(const QString& text) override;

 private:
  void PrintHeldLine();
  void WriteOut(const QByteArray& line);
  // Notes the failed write that errno tells of.
  void Failed();

  std::FILE* FOut;
  std::FILE* FErr;
  TOutputEncoding FEncoding;
  bool FPrinted = true;
  bool FLineHeld = false;  // FLastLine is still to be printed
  int32_t FLineCount = 0;
  std::string FLastLine;
  std::optional<std::string> FOutputError;
  std::atomic<int> FNotedError{0};  // 0, or the error of a failure noted by NoteOutputFailed
  std::atomic<TBreakRequest*> FBreakRequest{nullptr};
};
