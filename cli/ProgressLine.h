#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "commands/evaluation/Evaluation.h"

// The progress of an evaluation on one line of standard error, rewritten in place at most ten
// times a second, and only when standard error is a terminal; the line is wiped at the end.
class TProgressLine {
 public:
  explicit TProgressLine(std::FILE* stream);
  ~TProgressLine();
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  void Show(const TEvaluationProgress& progress);
  // Wipes the line, so that other output starts on a clean line; the next Show writes it again.
  void Clear();

 private:
  std::FILE* FStream;
  bool FTerminal;
  bool FShown = false;
  std::chrono::steady_clock::time_point FLastShown{};
};
