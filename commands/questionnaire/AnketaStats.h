#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/CommandContext.h"

// The statistics of one group of questions.
struct TStatItem {
  std::string Name;
  int32_t RightCount = 0;
  int32_t AskedCount = 0;
};

// The percentage of right answers as the table shows it, RightCount times 100 divided by
// AskedCount, which must not be 0.
double PercentRight(const TStatItem& group);

// The group table of one questionnaire run: the unnamed group first, then the named groups in the
// order of their keys, at most 100 groups in all. The last group declared is the current one.
class TAnketaStats {
 public:
  static constexpr int32_t kMaxGroups = 100;

  TAnketaStats();

  // Starts a new named group and makes it current; false, with nothing changed, when the table
  // already holds kMaxGroups groups. A name used before still starts a new group.
  bool AddGroup(const std::string& name);
  // Counts a question asked in the current group, and whether its answer was right.
  void CountAnswer(bool right);

  const std::vector<TStatItem>& Groups() const { return FGroups; }
  // Whether the result table has a row for Group: something was asked or answered in it.
  static bool HasRow(const TStatItem& group);
  // The total row "<Итого, по анкете>" over the groups that have rows; counters overflowing 32
  // bits raise std::overflow_error.
  TStatItem Total() const;
  // Whether the table ends with the total row: once a named group was declared.
  bool HasTotalRow() const { return FGroups.size() > 1; }

  // Logs the result table: separator, heading, separator, one row per group that has counts, and,
  // when a named group exists, a separator and the total row (written even with no counts).
  // Counters overflowing 32 bits raise std::overflow_error.
  void WriteResultTable(TCommandContext& context) const;

 private:
  std::vector<TStatItem> FGroups;
};
