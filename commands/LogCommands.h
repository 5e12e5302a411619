#pragma once

#include <string>
#include <vector>

#include "commands/CommandContext.h"

// Commands that only write to the log, and the statistics text.

// Empties the log and writes the start banner, closed by a footer.
void ClearLogCommand(TCommandContext& context);
// Writes the About text, "$VersionInfo$" replaced in any letter case by "v7.0", and a footer.
void AboutCommand(TCommandContext& context);
// Asks for a file and writes the log's Lines (Windows-1251) to it as UTF-8 text, each line ended
// by CR LF; the file is replaced only once all of it is written. Logs "Журнал сохранён в файл: "
// and the path, or shows a failure in a message box and logs it after "Ошибка: "; a footer
// either way. A cancelled dialog does nothing.
void SaveLogCommand(TCommandContext& context, const std::vector<std::string>& lines);
// The About text, line by line (Windows-1251).
const std::vector<std::string>& AboutText();
// The statistics panel's text for Task.
std::string DBInfoText(const TTask& task);
// Text with every "$VersionInfo$" (in any letter case) replaced by "v7.0".
std::string ReplaceVersionInfo(const std::string& text);
