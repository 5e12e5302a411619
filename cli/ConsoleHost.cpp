#include "ConsoleHost.h"

#include "Encoding.h"

namespace {

void WriteLine(std::FILE* stream, const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fputc('\n', stream);
}

}  // namespace

TConsoleHost::TConsoleHost(std::FILE* out, std::FILE* err, TOutputEncoding encoding)
    : FOut(out), FErr(err), FEncoding(encoding) {}

TConsoleHost::~TConsoleHost() {
  Finish();
}

void TConsoleHost::SetLogPrinted(bool printed) {
  PrintHeldLine();
  FPrinted = printed;
}

void TConsoleHost::Finish() {
  PrintHeldLine();
  std::fflush(FOut);
  std::fflush(FErr);
}

void TConsoleHost::WriteOutputLine(const std::string& utf8Text) {
  PrintHeldLine();
  WriteLine(FOut, QByteArray::fromStdString(utf8Text));
}

void TConsoleHost::PrintHeldLine() {
  if (!FLineHeld) return;
  FLineHeld = false;
  if (FEncoding == TOutputEncoding::Cp1251)
    WriteLine(FOut, QByteArray::fromStdString(FLastLine));
  else
    WriteLine(FOut, FromCp1251(FLastLine).toUtf8());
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
  FLineHeld = FPrinted;
}

void TConsoleHost::LogReplaceLastLine(const std::string& line) {
  FLastLine = line;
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
