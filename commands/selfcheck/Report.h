#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The two forms of the self-check report, built from the report lines of RunBattery.

// Report line Index as the detailed form logs it: the number right-aligned in three places,
// ". ", then for a line with a result "[", the result word centred in 10, "] " and the label;
// any other line unchanged.
std::string DetailedReportLine(int32_t index, const std::string& line);

// One character per report line: a blank for a line without a result, "+" for a passed check,
// "E" for a failed one and "?" for any other result word.
std::string SummaryReportLine(const std::vector<std::string>& report);
