#pragma once

#include "CommandContext.h"

// The self-check battery: fixed training patterns and the symbols the forecast must give.

enum class TReportForm { Detailed, Summary };

// Runs every check of the catalogue on fresh databases in the context's slot and logs the
// report; leaves an empty database behind.
void SelfCheckCommand(TCommandContext& context, TReportForm form);
