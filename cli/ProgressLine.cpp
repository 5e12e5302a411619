/*
 * Draws the progress by returning to the line's start, erasing it and writing the new text without
 * a line break, so the cursor stays on it. Nothing is written unless the stream is a terminal. A
 * flag records whether a line is on show, which decides if there is something to wipe.
 */
#include "cli/ProgressLine.h"

#include <unistd.h>

#include <utility>

#include "commands/evaluation/EvaluationOutput.h"

TProgressLine::TProgressLine(std::FILE* stream, std::vector<std::string> testSets)
    : FStream(stream), FTerminal(isatty(fileno(stream)) == 1), FTestSets(std::move(testSets)) {}

TProgressLine::~TProgressLine() {
  Clear();
}

void TProgressLine::Clear() {
  if (!FShown) return;
  FShown = false;
  std::fputs("\r\x1b[K", FStream);
  std::fflush(FStream);
}

void TProgressLine::Say(const std::string& line) {
  if (!FTerminal) return;
  std::fprintf(FStream, "\r\x1b[K%s\n", line.c_str());
  std::fflush(FStream);
}

void TProgressLine::Show(const TEvaluationProgress& progress) {
  if (!FTerminal) return;
  const auto now = std::chrono::steady_clock::now();
  // A call 40 ms after the last drawing is dropped, one after 100 ms is drawn; the first after a
  // wipe, and one whose Done equals Total, skip the wait, so the final count is shown.
  if (FShown && now - FLastShown < std::chrono::milliseconds(100) &&
      progress.Done != progress.Total)
    return;
  FShown = true;
  FLastShown = now;
  std::string line = "evaluate: ";
  if (progress.Estimating) line += "estimating, ";
  line += "step " + std::to_string(progress.Step) + " of " + std::to_string(progress.Steps);
  if (FTestSets.size() > 1 && static_cast<size_t>(progress.TestSet) < FTestSets.size())
    line += ", test set " + FTestSets[static_cast<size_t>(progress.TestSet)];
  line += progress.Estimating      ? ", forecast "
          : progress.Continuations ? ", continuation "
                                   : ", position ";
  line += std::to_string(progress.Done) + " of " + std::to_string(progress.Total);
  if (progress.SecondsLeft) line += ", about " + DurationText(*progress.SecondsLeft) + " left";
  std::fprintf(FStream, "\r\x1b[K%s", line.c_str());
  std::fflush(FStream);
}
