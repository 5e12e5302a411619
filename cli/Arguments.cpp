#include "Arguments.h"

#include <algorithm>
#include <charconv>
#include <utility>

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
  explain [--db FILE]... [--questions FILE] [TEXT]...
      the same forecasts, each with its explanation as a JSON line
  continue [--db FILE]... [--questions FILE] [--max-length N] [--no-stop-on-point]
           [--no-stop-on-repeat] [--json] [TEXT]...
      load database files, then continue every question into an answer
  anketa FILE [--db FILE]... [--max-length N] [--no-stop-on-point] [--no-stop-on-repeat]
      load database files, then run the questionnaire FILE

Options of every command:
  --cp1251  write the log lines as raw Windows-1251 bytes (default: UTF-8)
  --help    print the help of the command and exit

Option of the commands that forecast (forecast, explain, continue, anketa):
  --summation ORDER  the order of the sums of a forecast's activity spreading: exact (the
                     default) or grouped, which differs in the last bits only and is far
                     quicker from about 200 phrases with rules on

A FILE is read once, whole: a regular file or a pipe ("-" is standard input, and may be
given once). A named pipe that no program writes to, a device, or a file larger than the
program can hold in memory is refused.

Message boxes and errors go to standard error, in UTF-8.

Exit status:
  0  done
  1  a consistency check of the core failed (the process stops at once)
  2  bad usage, or an input file or TEXT that cannot be used; nothing has been run then
  3  the core raised an error while running: arithmetic overflow, the database's memory
     budget exceeded, or out of memory
  4  standard output could not be written (a full disk, a closed pipe)
  130  interrupted (SIGINT, Ctrl+C): the running command breaks off at its next check point,
     says so in its output as the window's log would, and what it printed so far stays whole;
     a second Ctrl+C ends the tool at once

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
    R"(Usage: sentoria-cli forecast [--db FILE]... [--questions FILE] [--json] [--summation ORDER]
         [--cp1251] [TEXT]...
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
  --summation ORDER exact (the default) or grouped: the order of the sums of a forecast's
                    activity spreading; grouped differs in the last bits only (so that a tie
                    may break) and is far quicker from about 200 phrases with rules on; below
                    50 stored phrases both give the same bits
  --cp1251          write the plain output as raw Windows-1251 bytes instead of UTF-8
  --                every later argument is a TEXT, also one that begins with "--"
  TEXT              a question in UTF-8; each of its characters must exist in Windows-1251

Plain output, per question: the line "Прогноз окончания для: " with the question, then the
forecast table "Ожидания" as the window's log shows it. The window's footer line with the
elapsed time is left out, so that two runs give the same output.

Every file is read and every TEXT converted before anything runs: a file that cannot be
read or a TEXT that Windows-1251 cannot hold ends the tool with exit status 2 and no output.
)";

constexpr const char* kExplainUsage =
    R"(Usage: sentoria-cli explain [--db FILE]... [--questions FILE] [--summation ORDER] [TEXT]...
Loads every database FILE in the order given into one database (appending, and silently),
then forecasts every question in order on that same database, as forecast does, and prints
for each one JSON object on a line of its own that explains the forecast: why each symbol
got its weight, taken from the very computation of the forecast. Texts are UTF-8 JSON
strings (phrase texts begin with the start symbol, "\u0001"), reals are in shortest
round-trip form, flags are 1 or 0; phrases are numbered from 0 in the order they were
added, the question last, and entries by their place in their phrase, the start symbol 0.

  {"question": "wYq",
   "items": [...],       the symbols of the forecast, best first:
       {"code", "symbol", "weight",
        "phrase", "entry",   the occurrence whose sum over the rules is the weight
        "rules": [...]}      every rule in order; their "value"s added in this order from
                             0 give "weight" exactly:
           {"rule",              the rule's phrase
            "value",             the rule's expectation of the occurrence: sum / weight_sum
            "sum", "weight_sum", the two accumulators it was divided from
            "direct": [{"leading", "activity"}],   leading entries of the rule that passed
                                 their activity straight to the occurrence (1 to weight_sum)
            "facts": [{"phrase", "phrase_activity", "f", "leading", "activity", "amount"}]}
                                 leading entries whose activity came through the fact (or
                                 the question) holding the occurrence: amount = f x
                                 (activity x phrase_activity) to sum, f to weight_sum
   "rules": [{"rule", "text", "presence", "activity", "leading", "phrase_activity"}],
                         per rule: per entry the presence of its symbol in the question
                         and its activity, the leading entries, and every phrase's
                         activity in the rule's spreading
   "phrases": [{"text", "grade"}],
   "alignments": [{"phrase", "weight", "primary", "in_primary_cross", "linked", "tail",
                   "top_letter_pair"}]}
                         per stored phrase, its relation records with the question as
                         the projection left them: one matrix per field, a row per entry
                         of the phrase, a column per entry of the question

  --db FILE         a database text file to load (may be repeated)
  --questions FILE  a file of questions, one a line, read as forecast --questions reads it
  --summation ORDER exact (the default) or grouped, as forecast --summation; the rules'
                    values still add up to each weight exactly
  --                every later argument is a TEXT, also one that begins with "--"
  TEXT              a question in UTF-8; each of its characters must exist in Windows-1251

Every file is read and every TEXT converted before anything runs: a file that cannot be
read or a TEXT that Windows-1251 cannot hold ends the tool with exit status 2 and no output.
)";

constexpr const char* kContinueUsage =
    R"(Usage: sentoria-cli continue [--db FILE]... [--questions FILE] [--max-length N]
         [--no-stop-on-point] [--no-stop-on-repeat] [--json] [--summation ORDER] [--cp1251]
         [TEXT]...
Loads every database FILE in the order given into one database (appending, and silently),
then continues every question in order on that same database: first the lines of the
--questions file, then the TEXT arguments. A continuation forecasts the text, appends the
best symbol (of equal weights the first in the forecast table), and again, until MaxLength
symbols are appended, a "." or three equal symbols in a row are appended, the forecast is
empty, or its best symbol is the start of a text. Every step is a whole forecast and leaves
its traces in the database, so the order matters. At least one question is needed.

  --db FILE            a database text file to load (may be repeated)
  --questions FILE     a file of questions, one a line, read as forecast --questions reads it
  --max-length N       append at most N symbols, N at least 1 (default 20)
  --no-stop-on-point   go on after appending "."
  --no-stop-on-repeat  go on after appending three equal symbols in a row
  --json               print one JSON object per question, one line each:
                       {"question": "abc", "answer": "abcdef", "stop": "empty",
                        "steps": [{"code": 100, "symbol": "d", "weight": 7}, ...]}
                       "answer" is the whole continued text, the question included; "stop" is
                       "length", "point", "repeat", "empty" or "start"; "steps" are the
                       appended symbols in order, each with the weight it had in its forecast
                       in shortest round-trip form; always UTF-8
  --summation ORDER    exact (the default) or grouped, as forecast --summation
  --cp1251             write the plain output as raw Windows-1251 bytes instead of UTF-8
  --                   every later argument is a TEXT, also one that begins with "--"
  TEXT                 a question in UTF-8; each of its characters must exist in Windows-1251

Plain output, per question: the line "Продолжение фразы: " with the question, the continued
text on a line of its own, and why it stopped ("Останов: ..."), as the window's log shows
them. The window's footer line with the elapsed time is left out, and the answer is not
added to the database.

Every file is read and every TEXT converted before anything runs: a file that cannot be
read or a TEXT that Windows-1251 cannot hold ends the tool with exit status 2 and no output.
)";

constexpr const char* kAnketaUsage =
    R"(Usage: sentoria-cli anketa FILE [--db FILE]... [--max-length N] [--no-stop-on-point]
         [--no-stop-on-repeat] [--summation ORDER] [--cp1251]
Loads every database FILE given with --db, in order, into one database (appending, and
silently: the load prints nothing), then runs the questionnaire FILE and prints its report
as the window's log shows it. The questions are answered by the continue-phrase operation
under the answer options below, with the window's defaults.

  --db FILE            a database text file to load first (may be repeated)
  --max-length N       an answer appends at most N symbols, N at least 1 (default 20)
  --no-stop-on-point   answers go on after appending "."
  --no-stop-on-repeat  answers go on after appending three equal symbols in a row
  --summation ORDER    exact (the default) or grouped, as forecast --summation
  --cp1251             write raw Windows-1251 bytes instead of UTF-8

Every file is read before anything runs: one that cannot be read ends the tool with exit
status 2 and no output.
)";

constexpr std::pair<const char*, TCliCommand> kCommandNames[] = {
    {"selfcheck", TCliCommand::SelfCheck}, {"forecast", TCliCommand::Forecast},
    {"explain", TCliCommand::Explain},     {"continue", TCliCommand::Continue},
    {"anketa", TCliCommand::Anketa},
};

TCliCommand CommandNamed(const std::string& name) {
  for (const auto& [commandName, command] : kCommandNames)
    if (name == commandName) return command;
  throw TUsageError("unknown command '" + QuotedForMessage(name) + "'");
}

std::string NameOf(TCliCommand command) {
  for (const auto& [name, named] : kCommandNames)
    if (named == command) return name;
  return "help";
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
  const std::string& TakeValueOf(const std::string& option, const char* valueName = "FILE") {
    if (AtEnd() || IsOption(FArguments[FNext]))
      throw TUsageError("option " + option + " needs a " + valueName + " argument");
    return Take();
  }

 private:
  const std::vector<std::string>& FArguments;
  size_t FNext;
};

// The value of --max-length: a decimal whole number from 1 up.
int32_t MaxLengthArgument(const std::string& value) {
  int32_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || number < 1)
    throw TUsageError("option --max-length needs a whole number of at least 1, not '" +
                      QuotedForMessage(value) + "'");
  return number;
}

bool TakesQuestions(TCliCommand command) {
  return command == TCliCommand::Forecast || command == TCliCommand::Explain ||
         command == TCliCommand::Continue;
}

// The value of --summation.
TSummation SummationArgument(const std::string& value) {
  if (value == "exact") return TSummation::Exact;
  if (value == "grouped") return TSummation::Grouped;
  throw TUsageError("option --summation needs exact or grouped, not '" + QuotedForMessage(value) +
                    "'");
}

bool Forecasts(TCliCommand command) {
  return TakesQuestions(command) || command == TCliCommand::Anketa;
}

bool TakesAnswerOptions(TCliCommand command) {
  return command == TCliCommand::Continue || command == TCliCommand::Anketa;
}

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
    } else if (argument == "--questions" && TakesQuestions(request.Command)) {
      if (request.QuestionsFile) throw TUsageError("option --questions is given twice");
      request.QuestionsFile = FileArgument(reader.TakeValueOf(argument));
    } else if (argument == "--json" && TakesQuestions(request.Command) &&
               request.Command != TCliCommand::Explain) {
      request.Json = true;
    } else if (argument == "--max-length" && TakesAnswerOptions(request.Command)) {
      request.Limits.MaxLength = MaxLengthArgument(reader.TakeValueOf(argument, "number N"));
    } else if (argument == "--no-stop-on-point" && TakesAnswerOptions(request.Command)) {
      request.Limits.StopOnPoint = false;
    } else if (argument == "--no-stop-on-repeat" && TakesAnswerOptions(request.Command)) {
      request.Limits.StopOnRepeat = false;
    } else if (argument == "--summation" && Forecasts(request.Command)) {
      request.Summation = SummationArgument(reader.TakeValueOf(argument, "summation ORDER"));
    } else {
      throw TUsageError("unknown option " + QuotedForMessage(argument));
    }
  }
  switch (request.Command) {
    case TCliCommand::SelfCheck:
      if (!positional.empty()) throw TUsageError("selfcheck takes no arguments");
      break;
    case TCliCommand::Forecast:
    case TCliCommand::Explain:
    case TCliCommand::Continue:
      request.Texts = positional;
      if (request.Texts.empty() && !request.QuestionsFile)
        throw TUsageError(NameOf(request.Command) +
                          " needs a question: --questions FILE or a TEXT");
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
    case TCliCommand::Explain:
      return kExplainUsage;
    case TCliCommand::Continue:
      return kContinueUsage;
    case TCliCommand::Anketa:
      return kAnketaUsage;
    case TCliCommand::Help:
      break;
  }
  return kOverallUsage;
}
