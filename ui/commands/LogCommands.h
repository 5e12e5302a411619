#pragma once

#include <string>
#include <vector>

#include "CommandContext.h"

// Commands that only write to the log, and the statistics text.

// Empties the log and writes the start banner, closed by a footer.
void ClearLogCommand(TCommandContext& context);
// Writes the About text, "$VersionInfo$" replaced in any letter case by "v7.0", and a footer.
void AboutCommand(TCommandContext& context);
// The About text, line by line (Windows-1251).
const std::vector<std::string>& AboutText();
// The statistics panel's text for Task.
std::string DBInfoText(const TTask& task);
// Text with every "$VersionInfo$" (in any letter case) replaced by "v7.0".
std::string ReplaceVersionInfo(const std::string& text);
