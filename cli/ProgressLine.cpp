#include "cli/ProgressLine.h"

#include <unistd.h>

TProgressLine::TProgressLine(std::FILE* stream)
    : FStream(stream), FTerminal(isatty(fileno(stream)) == 1) {}

TProgressLine::~TProgressLine() {
  Clear();
}

void TProgressLine::Clear() {
  if (!FShown) return;
  FShown = false;
  std::fputs("\r\x1b[K", FStream);
  std::fflush(FStream);
}

void TProgressLine::Show(const TEvaluationProgress& progress) {
  if (!FTerminal) return;
  const auto now = std::chrono::steady_clock::now();
  if (FShown && now - FLastShown < std::chrono::milliseconds(100) &&
      progress.Done != progress.Total)
    return;
  FShown = true;
  FLastShown = now;
  std::fprintf(FStream, "\r\x1b[Kevaluate: step %d of %d, %s %lld of %lld", progress.Step,
               progress.Steps, progress.Continuations ? "continuation" : "position",
               static_cast<long long>(progress.Done), static_cast<long long>(progress.Total));
  std::fflush(FStream);
}
