/*
 * Log lines pass through a one-line buffer on their way to standard output: adding a line prints
 * the previous one and holds the new one, so a replacement can still change its text. Whatever
 * else goes to standard output prints the held line first, which keeps the order. A failed write
 * or a noted failure is remembered, stops further lines and raises the running command's break
 * request.
 */
#include "cli/ConsoleHost.h"

#include <cerrno>
#include <cstring>

#include "text/Encoding.h"
#include "commands/results/ExplanationJson.h"

namespace {

// Writes Bytes and a line break; false when the stream refused them.
bool WriteLine(std::FILE* stream, const QByteArray& bytes) {
  const auto size = static_cast<size_t>(bytes.size());
  return std::fwrite(bytes.constData(), 1, size, stream) == size && std::fputc('\n', stream) != EOF;
}

bool WriteBytes(std::FILE* stream, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace

TConsoleHost::TConsoleHost(std::FILE* out, std::FILE* err, TOutputEncoding encoding)
    : FOut(out), FErr(err), FEncoding(encoding) {}

TConsoleHost::~TConsoleHost() {
  Finish();
}

void TConsoleHost::SetLogPrinted(bool printed) {
  // A line held from before the switch is printed even when muting starts, because it was added
  // while printing was on.
  PrintHeldLine();
  FPrinted = printed;
}

void TConsoleHost::Finish() {
  PrintHeldLine();
  // Buffered bytes may fail only here, at the flush; an error already known is kept.
  if (std::fflush(FOut) != 0 && !OutputError()) FOutputError = std::strerror(errno);
  std::fflush(FErr);
}

void TConsoleHost::WriteOutputLine(const std::string& utf8Text) {
  PrintHeldLine();
  WriteOut(QByteArray::fromStdString(utf8Text));
}

void TConsoleHost::PrintHeldLine() {
  if (!FLineHeld) return;
  FLineHeld = false;
  if (FEncoding == TOutputEncoding::Cp1251)
    WriteOut(QByteArray::fromStdString(FLastLine));
  else
    WriteOut(FromCp1251(FLastLine).toUtf8());
}

void TConsoleHost::WriteOut(const QByteArray& line) {
  if (!OutputError() && !WriteLine(FOut, line)) Failed();
}

void TConsoleHost::Failed() {
  FOutputError = std::strerror(errno);
  if (TBreakRequest* request = FBreakRequest.load()) request->Raise();
}

void TConsoleHost::NoteOutputFailed(int error) {
  int none = 0;
  // May run on the watching thread, so it touches only atomics; the exchange succeeds only from 0,
  // so a second error leaves the first in place.
  FNotedError.compare_exchange_strong(none, error);
  if (TBreakRequest* request = FBreakRequest.load()) request->Raise();
}

std::optional<std::string> TConsoleHost::OutputError() const {
  if (FOutputError) return FOutputError;
  if (const int noted = FNotedError.load()) return std::strerror(noted);
  return std::nullopt;
}

int TConsoleHost::OutputDescriptor() const {
  return fileno(FOut);
}

void TConsoleHost::LogClear() {
  PrintHeldLine();
  FLineCount = 0;
  FLastLine.clear();
}

void TConsoleHost::LogAddLine(const std::string& line) {
  PrintHeldLine();
  ++FLineCount;
  FLastLine = line;
  // A muted line is never held, so switching printing back on does not bring it out.
  FLineHeld = FPrinted;
}

void TConsoleHost::LogReplaceLastLine(const std::string& line) {
  FLastLine = line;
}

void TConsoleHost::ShowExplanation(std::unique_ptr<TExplanation> explanation) {
  PrintHeldLine();
  const auto write = [this](const std::string& piece) {
    if (!OutputError() && !WriteBytes(FOut, piece)) Failed();
    return !OutputError();
  };
  if (WriteExplanationJson(*explanation, write, FBreakRequest.load())) write("\n");
}

// The held log line stays held: a message may come between a questionnaire's question and the
// verdict that it appends to the question's line.
void TConsoleHost::ShowMessage(const QString& text) {
  WriteLine(FErr, text.toUtf8());
  std::fflush(FErr);
}

void TConsoleHost::ShowError(const QString& text) {
  ShowMessage(QStringLiteral("error: ") + text);
}
