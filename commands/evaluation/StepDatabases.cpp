/*
 * Looks a database up by comparing whole phrase lists, moves or adds it to the front, then drops
 * older ones over the limit.
 */
#include "commands/evaluation/StepDatabases.h"

#include <algorithm>
#include <iterator>

TTask& TStepDatabases::For(std::span<const TGradedPhrase> phrases,
                           const std::function<std::unique_ptr<TTask>()>& build) {
  const auto found = std::find_if(FKept.begin(), FKept.end(), [phrases](const TKept& kept) {
    return std::ranges::equal(kept.Phrases, phrases);
  });
  if (found != FKept.end())
    FKept.splice(FKept.begin(), FKept, found);
  else
    FKept.push_front({{phrases.begin(), phrases.end()}, build()});
  // With a limit of 100 and sizes 60, 50, 30, the 50 goes and the 30 stays.
  uint64_t kept = FKept.front().Task->MemoryInUse();
  for (auto older = std::next(FKept.begin()); older != FKept.end();) {
    const uint64_t bytes = older->Task->MemoryInUse();
    if (kept + bytes > FLimit) {
      older = FKept.erase(older);
    } else {
      kept += bytes;
      ++older;
    }
  }
  return *FKept.front().Task;
}
