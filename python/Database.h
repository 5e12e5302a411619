#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "commands/CommandContext.h"
#include "commands/RulePattern.h"
#include "commands/evaluation/Evaluation.h"
#include "commands/evaluation/StepDatabases.h"
#include "commands/questionnaire/Questionnaire.h"
#include "core/Continuation.h"
#include "core/spread/Summation.h"
#include "python/PythonHost.h"
#include "text/TextLines.h"

// The database of the Python module: a command context with its silent host, on which every
// method does what the console's command does, on Windows-1251 text, and gives what the console
// prints as JSON text. Python objects are the module's business (Module.cpp); this class knows
// none, so that its methods may run on a thread without Python's lock. One call at a time.
class TModuleDatabase {
 public:
  explicit TModuleDatabase(std::optional<unsigned> threads);

  unsigned Threads() const { return FContext.Task().WorkerLimit(); }
  // The request that breaks off the running method as the window's break button does.
  TBreakRequest& BreakRequest() { return FContext.BreakRequest(); }

  // Adds Phrase as typed (a last "+" or "-" is its grade), as the window's add does. Throws
  // std::invalid_argument for a text that cannot be a line of the database file.
  void Add(const std::string& phrase);
  // Loads the database file at Path, as `--db` does (silently), clearing the database first
  // unless Append, its phrases graded by Rules as `--rules` grades them. A break keeps the phrases
  // loaded so far.
  void Load(const QString& path, bool append, TFileEncoding encoding, const TRulePattern& rules);
  // What the calls since the last one told of their input files (UTF-8), for Python's warnings
  // (ReadingNotes). Forgets them.
  std::vector<std::string> TakeWarnings();
  // Writes the database file at Path as the window's save does; throws TFileError with the
  // message the window shows when it cannot.
  void Save(const QString& path);
  void Clear();

  // The phrases as the database file holds them (as typed, with their grade marks).
  std::vector<std::string> Phrases() const;
  struct TLetterCount {
    char Code;
    int32_t Occurrences;
  };
  // The alphabet in the order of the window's listing, with each symbol's occurrences.
  std::vector<TLetterCount> Alphabet() const;
  const TTask& Task() const { return FContext.Task(); }

  // The line of `forecast --json` for Question, in the summation order Summation (that of
  // `--summation`, as in every method here that takes one).
  std::string Forecast(const std::string& question, TSummation summation);
  // The line of `continue --json` for Question under Limits.
  std::string Continue(const std::string& question, const TContinuationLimits& limits,
                       TSummation summation);
  // The line of `explain` for Question; empty when a break ended the forecast.
  std::string Explain(const std::string& question, TSummation summation);

  struct TEvaluationLines {
    std::vector<std::string> Steps;    // the lines of `evaluate --json`
    std::string Shard;                 // with a shard: the line of `evaluate --shard K/N --json`
    std::vector<std::string> Details;  // the lines of `evaluate --details`, when asked for
  };
  // `evaluate` with the database's phrases, in order, as the training set and its threads; with
  // Shard, `evaluate --shard`. The steps' databases are kept for the next evaluations
  // (StepDatabases).
  TEvaluationLines Evaluate(TEvaluationSettings settings, bool details,
                            const std::optional<TShard>& shard);
  // The line of `evaluate --estimate --json` (of Shard's slice, else the whole) with the
  // database's phrases, in order, as the training set.
  std::string Estimate(TEvaluationSettings settings, const std::optional<TShard>& shard);

  struct TQuestionnaireLines {
    std::vector<std::string> Lines;  // the lines of `anketa --json`
    std::exception_ptr Failure;      // the error that ended the run early, if any
  };
  // `anketa FILE --json` on this database under Limits and Options, the phrases the run adds
  // graded by Rules; with Content, the file's bytes read elsewhere, Path only names the file.
  TQuestionnaireLines RunQuestionnaire(const QString& path, std::optional<std::string> content,
                                       TFileEncoding encoding, const TContinuationLimits& limits,
                                       TSummation summation, const TRulePattern& rules,
                                       const TAnketaOptions& options);

 private:
  // Notes among the warnings what ReadingNotes tells of Text, the content of the input file at
  // Path read in Encoding.
  void NoteReading(const QString& path, std::string_view text, TFileEncoding encoding);

  TPythonHost FHost;
  TCommandContext FContext;
  TStepDatabases FStepDatabases;
  std::vector<std::string> FWarnings;
};

// What to tell of Text, the content of the input file at Path read in Encoding, for Python's
// warnings (UTF-8): a NUL byte that ended it (NulEndNote), and a text read as Windows-1251 that
// looks like UTF-8 (Utf8LookNote, naming encoding='utf-8').
std::vector<std::string> ReadingNotes(const QString& path, std::string_view text,
                                      TFileEncoding encoding);

// Throws std::invalid_argument when Phrase cannot be a line of the database file: when it holds a
// line break or a NUL byte, which would split or end the line.
void CheckPhraseLine(const std::string& phrase);
