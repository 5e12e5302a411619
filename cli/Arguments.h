#pragma once

#include <QString>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/RulePattern.h"
#include "commands/evaluation/Evaluation.h"
#include "core/Continuation.h"
#include "text/TextLines.h"

// The command line of sentoria-cli, parsed but not yet checked against the files it names.

// A command line that does not fit the usage; what() says why (UTF-8).
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TCliCommand { Help, SelfCheck, Forecast, Explain, Continue, Anketa, Evaluate };

// The console's commands, by the names they are called by: the registry the parser reads.
struct TCommandName {
  const char* Name;
  TCliCommand Command;
};
std::span<const TCommandName> CommandNames();
// Whether Command takes --summation: every command that reads files, whose forecasts then sum in
// the order it names.
bool TakesSummation(TCliCommand command);

// What a command prints besides the log's lines (--json, --csv).
enum class TOutputForm { Log, Json, Csv };

struct TCliRequest {
  TCliCommand Command = TCliCommand::Help;
  // With Command Help: the command whose help is asked for, or Help for the overall one.
  TCliCommand HelpTopic = TCliCommand::Help;
  bool Cp1251Output = false;
  bool Summary = false;                   // selfcheck --summary
  std::vector<QString> DataBaseFiles;     // --db, in order
  std::optional<QString> QuestionsFile;   // forecast, explain, continue --questions
  TOutputForm Output = TOutputForm::Log;  // --json: forecast, continue, anketa, evaluate; --csv:
                                          // anketa, evaluate
  TFileEncoding Encoding = TFileEncoding::Cp1251;  // --encoding: every command that reads files
  std::vector<std::string> Texts;  // forecast, explain, continue TEXT arguments, UTF-8 as given
  QString AnketaFile;              // anketa FILE
  // continue, anketa: --max-length N, --no-stop-on-point, --no-stop-on-repeat
  TContinuationLimits Limits;
  bool Pairs = false;              // continue --pairs: the --questions file holds pairs
  bool MaxLengthOfAnswer = false;  // continue, anketa: --max-length answer
  // evaluate: --test [NAME=]FILE..., --split, --top, --steps or --sizes, --sample, --seed,
  // --continuations, --baseline, --details FILE, --estimate
  struct TTestFile {
    QString Path;
    std::string Name;  // Windows-1251: the NAME given, else the FILE as given
  };
  std::vector<TTestFile> TestFiles;
  TSplit Split;
  int32_t Top = 5;
  std::optional<int32_t> Steps;
  std::vector<int64_t> Sizes;
  std::optional<int64_t> Sample;
  std::optional<uint64_t> Seed;
  TContinuationChoice Continuations = TContinuationChoice::Sample;
  bool Estimate = false;
  std::vector<std::string> Baselines;
  std::optional<QString> DetailsFile;
  std::optional<TShard> Shard;      // evaluate --shard K/N
  bool Merge = false;               // evaluate --merge
  std::vector<QString> MergeFiles;  // evaluate --merge FILE...
  std::optional<unsigned> Threads;  // --threads N
  // forecast, explain, continue, anketa, evaluate: --summation exact|grouped
  TSummation Summation = TSummation::Exact;
  // forecast, explain, continue, anketa, evaluate: --rules, the grades of the phrases loaded
  TRulePattern Rules;
};

// Parses the arguments after the program name; throws TUsageError. "--help" anywhere before a
// "--" asks for the help of the command it follows.
TCliRequest ParseArguments(const std::vector<std::string>& arguments);

// The threads the request's command may use: --threads N, else what the environment variable
// SENTORIA_THREADS says, else none: the default count, the CPUs this process may run on. Throws
// TUsageError for a variable that is not a thread count.
std::optional<unsigned> ThreadCount(const TCliRequest& request);

// The help text of Topic (UTF-8, ending in a line break).
std::string UsageText(TCliCommand topic);
