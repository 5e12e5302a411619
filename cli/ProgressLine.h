#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/evaluation/Evaluation.h"

// The progress of an evaluation on one line of standard error, rewritten in place at most ten
// times a second, and only when standard error is a terminal; the line is wiped at the end.
class TProgressLine {
 public:
  // TestSets: the names of the evaluation's test sets (UTF-8), which the line names when there
  // are several.
  TProgressLine(std::FILE* stream, std::vector<std::string> testSets);
  ~TProgressLine();
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  bool OnTerminal() const { return FTerminal; }
  // Writes Line (UTF-8) as a line of its own above the progress, on a terminal only.
  void Say(const std::string& line);
  // Shows the step, the test set, what it has done and, once known, the time left.
  void Show(const TEvaluationProgress& progress);
  // Wipes the line, so that other output starts on a clean line; the next Show writes it again.
  void Clear();

 private:
  std::FILE* FStream;
  bool FTerminal;
  std::vector<std::string> FTestSets;
  bool FShown = false;
  std::chrono::steady_clock::time_point FLastShown{};
};
