#pragma once

#include "commands/CommandContext.h"

// The self-check battery: fixed training patterns and the symbols the forecast must give.

// Detailed: the numbered report, one log line per report line, and a footer; the window uses it
// for a start from the test button. Summary: one line with a character per report line ("+"
// passed, "E" failed, a blank for blank and total lines) and no footer; for any other start.
enum class TReportForm { Detailed, Summary };

// Runs every check of the catalogue on fresh databases in the context's slot, forecasting in the
// summation order of the host's answer parameters, and logs the report; leaves an empty database
// behind, with no file named for it, and refreshes the statistics panel. Unsaved phrases are
// offered to be saved first (MayDiscardDataBase); without leave to throw them away nothing runs.
// The break request ends the battery after the checks done, which are reported, with "Тестирование
// прервано". Core errors are not caught here; the progress window is closed either way.
void SelfCheckCommand(TCommandContext& context, TReportForm form);
