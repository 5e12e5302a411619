#pragma once

#include <string>
#include <vector>

// Rows of comma-separated values as spreadsheets read them (RFC 4180), in UTF-8.

// One row of Fields (UTF-8), without its line break: a field that holds a comma, a double quote,
// a line break or a blank at an end is written in double quotes, its double quotes doubled.
std::string CsvRow(const std::vector<std::string>& fields);
