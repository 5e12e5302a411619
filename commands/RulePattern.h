#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The grades that the phrases of a database get whatever their lines say (--rules), so that one
// file of phrases serves every pattern of rules and facts.
struct TRulePattern {
  enum class TKind {
    AsIs,   // "as-is": as their lines say
    All,    // "all": every phrase a rule, graded +1
    None,   // "none": every phrase a fact
    Every,  // "every:K": the phrases numbered K, 2K, 3K, ... rules (+1), the others facts
  };
  TKind Kind = TKind::AsIs;
  int64_t K = 1;  // of every:K, at least 1

  // The grade of the phrase numbered Number (from 1, in the order the phrases join the database)
  // whose line gives Grade.
  int32_t GradeOf(int32_t grade, int64_t number) const;
  bool operator==(const TRulePattern&) const = default;
};

// The pattern Name stands for: "as-is", "all", "none" or "every:K" with K a decimal whole number
// of at least 1; none for any other text.
std::optional<TRulePattern> RulePatternNamed(std::string_view name);

// What RulePatternNamed takes, for a message that refuses another text.
extern const char* const kRulePatternNames;
