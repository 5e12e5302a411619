#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <vector>

#include "commands/PhraseCommands.h"
#include "core/BrainCore_u.h"

// The databases of evaluations' steps, kept for the next evaluations on the same training
// phrases (the other shards of an evaluation, the other configurations of a sweep), so that each
// is built once: what a forecast leaves in a database changes no later forecast's bits. The
// databases kept take at most Limit bytes (their memory in use) together, the least recently used
// going first; the one given last always stays.
class TStepDatabases {
 public:
  explicit TStepDatabases(uint64_t limit) : FLimit(limit) {}

  // The database of Phrases, in order: the one kept for them, else the one Build makes of them,
  // kept once Build has returned. It stays valid until the next call.
  TTask& For(std::span<const TGradedPhrase> phrases,
             const std::function<std::unique_ptr<TTask>()>& build);

  // The databases kept.
  size_t Count() const { return FKept.size(); }

 private:
  struct TKept {
    std::vector<TGradedPhrase> Phrases;
    std::unique_ptr<TTask> Task;
  };

  uint64_t FLimit;
  std::list<TKept> FKept;  // the most recently used first
};
