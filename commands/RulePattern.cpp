/*
 * Parses the name of a rule pattern and applies the pattern to a phrase's grade.
 */
#include "commands/RulePattern.h"

#include <charconv>

const char* const kRulePatternNames =
    "as-is, all, none or every:K (K a whole number of at least 1)";

int32_t TRulePattern::GradeOf(int32_t grade, int64_t number) const {
  switch (Kind) {
    case TKind::AsIs:
      return grade;
    case TKind::All:
      return 1;
    case TKind::None:
      return 0;
    case TKind::Every:
      break;
  }
  // K must be at least 1, or the remainder divides by zero. With K = 3, numbers 3 and 6 give 1 and
  // number 4 gives 0.
  return number % K == 0 ? 1 : 0;
}

std::optional<TRulePattern> RulePatternNamed(std::string_view name) {
  using TKind = TRulePattern::TKind;
  if (name == "as-is") return TRulePattern{};
  if (name == "all") return TRulePattern{.Kind = TKind::All};
  if (name == "none") return TRulePattern{.Kind = TKind::None};
  constexpr std::string_view kEvery = "every:";
  if (!name.starts_with(kEvery)) return std::nullopt;
  const std::string_view digits = name.substr(kEvery.size());
  int64_t k = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
  // Parsing must use up all the digits: "every:3x" stops at the x and is refused, as are "every:",
  // "every:0" and a number too large for int64_t.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || k < 1)
    return std::nullopt;
  return TRulePattern{.Kind = TKind::Every, .K = k};
}
