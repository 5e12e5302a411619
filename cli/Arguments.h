#pragma once

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Continuation.h"

// The command line of sentoria-cli, parsed but not yet checked against the files it names.

// A command line that does not fit the usage; what() says why (UTF-8).
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The FILE argument that names standard input.
inline const QString kStandardInput = QStringLiteral("-");

enum class TCliCommand { Help, SelfCheck, Forecast, Explain, Continue, Anketa };

struct TCliRequest {
  TCliCommand Command = TCliCommand::Help;
  // With Command Help: the command whose help is asked for, or Help for the overall one.
  TCliCommand HelpTopic = TCliCommand::Help;
  bool Cp1251Output = false;
  bool Summary = false;                  // selfcheck --summary
  std::vector<QString> DataBaseFiles;    // --db, in order
  std::optional<QString> QuestionsFile;  // forecast, explain, continue --questions
  bool Json = false;                     // forecast, continue --json
  std::vector<std::string> Texts;  // forecast, explain, continue TEXT arguments, UTF-8 as given
  QString AnketaFile;              // anketa FILE
  // continue, anketa: --max-length N, --no-stop-on-point, --no-stop-on-repeat
  TContinuationLimits Limits;
  // forecast, explain, continue, anketa: --summation exact|grouped
  TSummation Summation = TSummation::Exact;
};

// Parses the arguments after the program name; throws TUsageError. "--help" anywhere before a
// "--" asks for the help of the command it follows.
TCliRequest ParseArguments(const std::vector<std::string>& arguments);

// The help text of Topic (UTF-8, ending in a line break).
std::string UsageText(TCliCommand topic);
