#pragma once

#include <string>
#include <vector>

// The forecast table as the log shows it (UTF-8), for the tests of the listing and of the console
// tool, which prints the same lines.

inline const std::string kForecastRule = "----------+----------";
inline const std::string kForecastHeading = "  Символ  |   Вес    ";

// The lines for the question "abc" on the one rule "abcdef+": d 7, e 6, f 5.
inline std::vector<std::string> ForecastOfAbcOnOneRule() {
  return {"Прогноз окончания для: abc",
          "Ожидания",
          kForecastRule,
          kForecastHeading,
          kForecastRule,
          "        d |    7.0000 (MAX)",
          "        e |    6.0000 ",
          "        f |    5.0000 ",
          kForecastRule};
}
