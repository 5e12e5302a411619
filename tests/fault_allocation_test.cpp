// Adding a phrase and forecasting are all or nothing: every allocation inside them is made to fail
// in turn, and after each failure, reported as the budget's error, the database must be exactly
// what it was.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "core/BrainCore_u.h"
#include "tests/support/DatabaseState.h"

namespace {

// Allocations left before the next one fails; negative: none fails.
long allocationsBeforeFailure = -1;

void* Allocate(std::size_t size) {
  if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

void Train(TTask& task) {
  for (const char* fact : {"sazbt", "sczdt", "sXzYt"}) task.AddClause(fact, 0, false);
  task.AddClause("wbqae", 1, false);
}

TEST(AllocationFailureTest, AFailedAdditionLeavesTheDatabaseAsItWas) {
  TTask task;
  Train(task);
  for (long failAt = 0;; ++failAt) {
    const TDatabaseState before = StateOf(task);
    allocationsBeforeFailure = failAt;
    bool added = true;
    try {
      task.AddClause("wdqce", 1, false);
    } catch (const TMemoryBudgetError&) {
      added = false;
    }
    allocationsBeforeFailure = -1;
    if (added) break;
    TDatabaseState after = StateOf(task);
    // Only letters may stay behind (here none is new).
    ASSERT_EQ(after, before) << "allocation " << failAt;
  }
  // The database that survived every failure learns exactly as one that never failed.
  TTask twin;
  Train(twin);
  twin.AddClause("wdqce", 1, false);
  EXPECT_EQ(StateOf(task), StateOf(twin));
  EXPECT_EQ(ForecastItems(task, "wYq"), ForecastItems(twin, "wYq"));
}

TEST(AllocationFailureTest, AFailedForecastRemovesItsQuestion) {
  TTask task;
  Train(task);
  TTask twin;
  Train(twin);
  const auto expected = ForecastItems(twin, "wYq");
  for (long failAt = 0;; ++failAt) {
    const TDatabaseState before = StateOf(task);
    allocationsBeforeFailure = failAt;
    bool done = true;
    try {
      task.CalcExpectations("wYq", {});
    } catch (const TMemoryBudgetError&) {
      done = false;
    }
    allocationsBeforeFailure = -1;
    if (done) break;
    const TDatabaseState after = StateOf(task);
    ASSERT_EQ(after.Texts, before.Texts) << "allocation " << failAt;
    ASSERT_EQ(after.Records.size(), before.Records.size()) << "allocation " << failAt;
    ASSERT_EQ(after.Alphabet.find(QuestionSymbol), std::string::npos) << "allocation " << failAt;
  }
  EXPECT_EQ(ForecastItems(task, "wYq"), expected);
}

}  // namespace
