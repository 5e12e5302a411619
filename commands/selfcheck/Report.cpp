/*
 * Turns the battery's lines into log text, splitting each at kResultSeparator into a label before
 * it and a result word after it.
 */
#include "commands/selfcheck/Report.h"

#include "commands/selfcheck/Battery.h"
#include "util/MyFunc.h"

std::string DetailedReportLine(int32_t index, const std::string& line) {
  std::string text = RealToStr(3, 0, index) + ". ";
  const size_t separator = line.find(kResultSeparator);
  if (separator == std::string::npos) return text + line;
  text += '[';
  text += PadCenter(line.substr(separator + 1), 10, ' ');
  text += "] ";
  text.append(line, 0, separator);
  return text;
}

std::string SummaryReportLine(const std::vector<std::string>& report) {
  std::string summary;
  for (const std::string& line : report) {
    // A line without the separator still adds a blank, so character i of the summary stands for
    // report line i.
    if (line.find(kResultSeparator) == std::string::npos)
      summary += ' ';
    else if (line.ends_with(PassedWord()))
      summary += '+';
    else if (line.ends_with(FailedWord()))
      summary += 'E';
    else
      summary += '?';
  }
  return summary;
}
