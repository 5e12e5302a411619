#pragma once

#include <string>
#include <vector>

#include "commands/CommandContext.h"
#include "commands/selfcheck/Catalogue.h"

// Running the self-check catalogue.

// Separates a report line's label from its result word.
constexpr char kResultSeparator = '\x01';
// The result words of a passed ("OK") and a failed ("!!ОШИБКА!!") check, in Windows-1251.
const std::string& PassedWord();
const std::string& FailedWord();

// The checks of Series, one per symbol of its answer, in order: the k-th asks the prefix followed
// by the answer's first k - 1 symbols and accepts only the k-th. Labels read: the title (with a
// "." appended when it has none), for each training string a blank, its phrase and "+" for a
// rule, then a blank, the question, "|" and the accepted symbol.
std::vector<TCheckCase> SeriesChecks(const TSeries& series);

// The report of a run: per entry an empty line, or per check its label, kResultSeparator and
// "OK" or "!!ОШИБКА!!"; then the total line "Итого, ошибок: " with the number of failed checks.
// A run broken off by the break request has the lines of the checks done and no total line.
struct TBatteryReport {
  std::vector<std::string> Lines;
  bool Interrupted = false;
};

// Runs every check of Catalogue on a fresh database in the context's slot (the slot is replaced
// before each check), each forecast as Options say, and gives back the report. After each passed
// check the progress position is set to the number of report lines written before it. Nothing is
// logged.
//
// A training string whose last character is neither "0" nor "1" is a defect of the catalogue:
// the message goes to the host's error box and the process ends with exit code 1. The built-in
// catalogue holds none.
TBatteryReport RunBattery(TCommandContext& context, const std::vector<TCatalogueEntry>& catalogue,
                          const TForecastOptions& options);
