#pragma once

#include <string>
#include <variant>
#include <vector>

// The catalogue of the self-check battery. Texts are Windows-1251. A training string is a phrase
// followed by its grade digit: "1" for a rule (grade +1), "0" for a fact.

// One check: train a fresh database, forecast after Question, and accept any of the symbols in
// Accepted.
struct TCheckCase {
  std::string Label;
  std::vector<std::string> Training;
  std::string Question;
  std::string Accepted;
};

// Several checks on the same training strings: one per symbol of Answer, asked after Prefix and
// the symbols of Answer before it.
struct TSeries {
  std::string Title;
  std::vector<std::string> Training;
  std::string Prefix;
  std::string Answer;
};

// An empty line between sections of the report.
struct TBlankLine {};

using TCatalogueEntry = std::variant<TCheckCase, TSeries, TBlankLine>;

// The built-in catalogue, in the order of the report: 89 checks and 11 blank lines.
const std::vector<TCatalogueEntry>& Catalogue();
