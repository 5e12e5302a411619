#include "Arguments.h"

#include <algorithm>

#include "Encoding.h"
#include "Utf8.h"

namespace {

constexpr const char* kOverallUsage =
    R"(Usage: sentoria-cli COMMAND [OPTION]... [ARGUMENT]...
Runs Sentoria's commands on a console and prints the lines that the window's log would show.

Commands:
  selfcheck [--summary]
      run the self-check battery and print its report
  forecast [--db FILE]... [--questions FILE] [--json] [TEXT]...
      load database files, then forecast the next symbol of every question
  anketa FILE [--db FILE]...
      load database files, then run the questionnaire FILE

Options of every command:
  --cp1251  write the log lines as raw Windows-1251 bytes (default: UTF-8)
  --help    print the help of the command and exit

A FILE is read once, whole: a regular file or a pipe ("-" is standard input, and may be
given once). A named pipe that no program writes to, a device, or a file larger than the
program can hold in memory is refused.

Message boxes (such as the continue-phrase placeholder's "Sentoria") and errors go to
standard error, in UTF-8.

Exit status:
  0  done
  1  a consistency check of the core failed (the process stops at once)
  2  bad usage, or an input file or TEXT that cannot be used; nothing has been run then
  3  the core raised an error while running: arithmetic overflow, the database's memory
     budget exceeded, or out of memory
  4  standard output could not be written (a full disk, a closed pipe)

Run 'sentoria-cli COMMAND --help' for the details of a command.
)";

constexpr const char* kSelfCheckUsage =
    R"(Usage: sentoria-cli selfcheck [--summary] [--cp1251]
Runs the built-in self-check battery on fresh databases and prints its report as the
window's log shows it: by default the numbered report, closed by the timed footer line.

  --summary  print the one-line summary instead (a character per report line, no footer)
  --cp1251   write raw Windows-1251 bytes instead of UTF-8
)";

constexpr const char* kForecastUsage =
    R"(Usage: sentoria-cli forecast [--db FILE]... [--questions FILE] [--json] [--cp1251] [TEXT]...
Loads every database FILE in the order given into one database (appending, and silently:
the load prints nothing), then forecasts every question in order on that same database:
first the lines of the --questions file, then the TEXT arguments. A forecast leaves traces
in the database, so the order matters. At least one question is needed.

  --db FILE         a database text file to load (may be repeated)
  --questions FILE  a file of questions, one a line: split at CR LF, CR or LF, not trimmed,
                    raw Windows-1251 bytes; an empty line is the empty question, and a NUL
                    byte ends the text
  --json            print one JSON object per question, one line each:
                    {"question": "...", "items": [{"code": 97, "symbol": "a", "weight": 7}]}
                    items best first, weights in shortest round-trip form; always UTF-8
  --cp1251          write the plain output as raw Windows-1251 bytes instead of UTF-8
  --                every later argument is a TEXT, also one that begins with "--"
  TEXT              a question in UTF-8; each of its characters must exist in Windows-1251

Plain output, per question: the line "Прогноз окончания для: " with the question, then the
forecast table "Ожидания" as the window's log shows it. The window's footer line with the
elapsed time is left out, so that two runs give the same output.

Every file is read and every TEXT converted before anything runs: a file that cannot be
read or a TEXT that Windows-1251 cannot hold ends the tool with exit status 2 and no output.
)";

constexpr const char* kAnketaUsage =
    R"(Usage: sentoria-cli anketa FILE [--db FILE]... [--cp1251]
Loads every database FILE given with --db, in order, into one database (appending, and
silently: the load prints nothing), then runs the questionnaire FILE and prints its report
as the window's log shows it. The continue-phrase operation is a placeholder in this
version: every question writes "Sentoria" to standard error and counts as answered wrong.

  --db FILE  a database text file to load first (may be repeated)
  --cp1251   write raw Windows-1251 bytes instead of UTF-8

Every file is read before anything runs: one that cannot be read ends the tool with exit
status 2 and no output.
)";

TCliCommand CommandNamed(const std::string& name) {
  if (name == "selfcheck") return TCliCommand::SelfCheck;
  if (name == "forecast") return TCliCommand::Forecast;
  if (name == "anketa") return TCliCommand::Anketa;
  throw TUsageError("unknown command '" + QuotedForMessage(name) + "'");
}

// File names come from the system as bytes; every name, UTF-8 or not, opens the file that the
// shell would open. "-" stays "-": standard input.
QString FileArgument(const std::string& argument) {
  return FileNameFromNative(argument);
}

bool IsOption(const std::string& argument) {
  return argument.rfind("--", 0) == 0;
}

class TArgumentReader {
 public:
  TArgumentReader(const std::vector<std::string>& arguments, size_t first)
      : FArguments(arguments), FNext(first) {}

  bool AtEnd() const { return FNext >= FArguments.size(); }
  const std::string& Take() { return FArguments[FNext++]; }
  const std::string& TakeValueOf(const std::string& option) {
    if (AtEnd() || IsOption(FArguments[FNext]))
      throw TUsageError("option " + option + " needs a FILE argument");
    return Take();
  }

 private:
  const std::vector<std::string>& FArguments;
  size_t FNext;
};

bool AsksForHelp(const std::vector<std::string>& arguments) {
  const auto end = std::find(arguments.begin() + 1, arguments.end(), "--");
  return std::find(arguments.begin() + 1, end, "--help") != end;
}

void ParseCommandArguments(TArgumentReader& reader, TCliRequest& request) {
  bool optionsEnded = false;
  std::vector<std::string> positional;
  while (!reader.AtEnd()) {
    const std::string& argument = reader.Take();
    if (optionsEnded || !IsOption(argument)) {
      positional.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--cp1251") {
      request.Cp1251Output = true;
    } else if (argument == "--summary" && request.Command == TCliCommand::SelfCheck) {
      request.Summary = true;
    } else if (argument == "--db" && request.Command != TCliCommand::SelfCheck) {
      request.DataBaseFiles.push_back(FileArgument(reader.TakeValueOf(argument)));
    } else if (argument == "--questions" && request.Command == TCliCommand::Forecast) {
      if (request.QuestionsFile) throw TUsageError("option --questions is given twice");
      request.QuestionsFile = FileArgument(reader.TakeValueOf(argument));
    } else if (argument == "--json" && request.Command == TCliCommand::Forecast) {
      request.Json = true;
    } else {
      throw TUsageError("unknown option " + QuotedForMessage(argument));
    }
  }
  switch (request.Command) {
    case TCliCommand::SelfCheck:
      if (!positional.empty()) throw TUsageError("selfcheck takes no arguments");
      break;
    case TCliCommand::Forecast:
      request.Texts = positional;
      if (request.Texts.empty() && !request.QuestionsFile)
        throw TUsageError("forecast needs a question: --questions FILE or a TEXT");
      break;
    case TCliCommand::Anketa:
      if (positional.size() != 1) throw TUsageError("anketa takes exactly one questionnaire FILE");
      request.AnketaFile = FileArgument(positional.front());
      break;
    case TCliCommand::Help:
      break;
  }
}

}  // namespace

TCliRequest ParseArguments(const std::vector<std::string>& arguments) {
  TCliRequest request;
  if (arguments.empty()) throw TUsageError("no command given");
  if (arguments.front() == "--help") return request;
  const TCliCommand command = CommandNamed(arguments.front());
  if (AsksForHelp(arguments)) {
    request.HelpTopic = command;
    return request;
  }
  request.Command = command;
  TArgumentReader reader(arguments, 1);
  ParseCommandArguments(reader, request);
  std::vector<QString> files = request.DataBaseFiles;
  if (request.QuestionsFile) files.push_back(*request.QuestionsFile);
  if (request.Command == TCliCommand::Anketa) files.push_back(request.AnketaFile);
  if (std::count(files.begin(), files.end(), kStandardInput) > 1)
    throw TUsageError("standard input (\"-\") can be read only once");
  return request;
}

std::string UsageText(TCliCommand topic) {
  switch (topic) {
    case TCliCommand::SelfCheck:
      return kSelfCheckUsage;
    case TCliCommand::Forecast:
      return kForecastUsage;
    case TCliCommand::Anketa:
      return kAnketaUsage;
    case TCliCommand::Help:
      break;
  }
  return kOverallUsage;
}
