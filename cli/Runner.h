#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/Arguments.h"
#include "cli/ConsoleHost.h"
#include "commands/evaluation/Evaluation.h"

// The two stages of a run: every input is read and checked first, so that a bad one stops the
// tool before anything has been loaded or printed; then the command runs on one database.

// An input that cannot be used: a file that cannot be read, a TEXT outside Windows-1251.
class TInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TDataBaseFile {
  QString Path;
  std::string Content;
};

// A file that a command writes as it goes (evaluate --details), open for writing.
class TOutputFile {
 public:
  // Takes Descriptor over; Name is the file's name as messages show it.
  TOutputFile(int descriptor, std::string name) : FDescriptor(descriptor), FName(std::move(name)) {}
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Writes Bytes whole (a short write is retried with the rest); throws std::runtime_error that
  // names the file and the system's reason, a full disk's among them.
  void Write(std::string_view bytes);

 private:
  const int FDescriptor;
  const std::string FName;
};

struct TPreparedInputs {
  std::vector<TDataBaseFile> DataBases;  // read whole, in the order of --db
  std::vector<std::string> Questions;    // Windows-1251: the --questions lines, then the TEXTs
  std::vector<std::string> Answers;      // continue --pairs: each question's answer
  std::string Anketa;                    // the questionnaire file, read whole
  std::optional<TEvaluationSettings> Evaluation;  // evaluate: the phrases and the options
  std::optional<TEvaluationMeasures> Merged;      // evaluate --merge: the shards, merged
  std::unique_ptr<TOutputFile> Details;           // evaluate --details: created, open
  // What standard error is to tell of the inputs before the command runs (UTF-8): the files
  // whose text a NUL byte ended.
  std::vector<std::string> Warnings;
};

// Reads every file the request names (in Windows-1251, whatever --encoding says) and converts
// its TEXTs; throws TInputError.
TPreparedInputs PrepareInputs(const TCliRequest& request);

// How a command ended: done, ended early on an error that it reported itself (the
// questionnaire's box), or broken off by SIGINT as the break button breaks off the window's
// commands.
enum class TRunOutcome { Done, Failed, Interrupted };

// Runs the request's command (not Help) on a fresh database whose work uses at most Threads
// threads (none: the database's default), printing through Host.
TRunOutcome RunRequest(const TCliRequest& request, TPreparedInputs& inputs,
                       std::optional<unsigned> threads, TConsoleHost& host);
