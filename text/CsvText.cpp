/*
 * Builds one row by joining the fields with commas, quoting just those that need it; an empty list
 * gives an empty row.
 */
#include "text/CsvText.h"

namespace {

bool NeedsQuotes(const std::string& field) {
  if (field.empty()) return false;
  return field.find_first_of(",\"\r\n") != std::string::npos || field.front() == ' ' ||
         field.back() == ' ';
}

std::string CsvField(const std::string& field) {
  if (!NeedsQuotes(field)) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    // The field a"b is written as "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string row;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    row += CsvField(fields[i]);
  }
  return row;
}
