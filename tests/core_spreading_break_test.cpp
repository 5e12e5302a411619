// Breaking off a forecast in any wave of its activity spreading, on several numbers of threads and
// in both orders of summation: every member of the spreading's gang leaves at the same wave, also
// when one of them lags behind the others, the failure reaches the caller, and the database is
// left as a finished forecast leaves it. And the progress a forecast reports as its waves go by,
// and inside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/spread/ActivitySpreading.h"
#include "tests/support/DatabaseState.h"
#include "tests/support/WordPhrase.h"

namespace {

// Enough phrases, a rule every fifth, that the spreading runs on up to eight members, wave after
// wave.
void Train(TTask& task) {
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac", "bca", "cc"};
  std::mt19937 random(11);
  for (int phrase = 0; phrase < 60; ++phrase)
    task.AddClause(WordPhrase(random, words, 12), phrase % 5 == 4 ? 1 : 0, false);
}

constexpr const char* kQuestion = "ca bab";
constexpr const char* kNextQuestion = "b cab a";

// Runs Forecast, and ends the test program with a message when it does not return: a member of the
// gang left while the others wait for it.
void ReturnsOrAbort(const std::function<void()>& forecast) {
  auto done = std::async(std::launch::async, forecast);
  if (done.wait_for(std::chrono::minutes(2)) == std::future_status::timeout) {
    std::fputs("The forecast did not return: the spreading's gang hangs.\n", stderr);
    std::abort();
  }
  done.get();
}

// The number of waves a forecast of Text spreads on Task, as Options say.
int32_t CountWaves(TTask& task, const std::string& text, const TForecastOptions& options = {}) {
  int32_t waves = 0;
  const TSpreadHooks counting{[&](unsigned member, unsigned, int32_t, TWavePoint point) {
    if (member == 0 && point == TWavePoint::Start) ++waves;
  }};
  task.SetSpreadHooks(&counting);
  task.CalcExpectations(text, options);
  task.SetSpreadHooks(nullptr);
  return waves;
}

// One try: at the start of wave Wave, member 0 breaks the forecast off (or the last member fails
// with an exception), while the last member is held back at that start until member 0 has done
// what it can of the wave without it: its part, or in the grouped order its part up to the first
// meeting within the wave.
struct TTry {
  bool Break;
  int32_t Wave;
};

class THoldBack {
 public:
  THoldBack(TBreakRequest& breakRequest, TTry attempt) : FBreak(breakRequest), FTry(attempt) {}

  TSpreadHooks Hooks() {
    return {[this](unsigned member, unsigned members, int32_t wave, TWavePoint point) {
      if (wave != FTry.Wave) return;
      const unsigned last = members - 1;
      if (member == 0 && point == TWavePoint::Start && FTry.Break) FBreak.Raise();
      if (member == 0 && point != TWavePoint::Start) {
        const std::lock_guard lock(FMutex);
        FLeaderEnded = true;
        FChanged.notify_all();
      }
      if (member == last && last > 0 && point == TWavePoint::Start) {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FLeaderEnded; });
      }
      if (member == last && point == TWavePoint::Start && !FTry.Break)
        throw std::runtime_error("a member failed");
    }};
  }

 private:
  TBreakRequest& FBreak;
  const TTry FTry;
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FLeaderEnded = false;
};

// Tries on so many threads, breaking off or with a failing member, in the given order.
void BreakEveryWave(unsigned threads, bool breaking, TSummation summation) {
  TTask task;
  TTask twin;
  for (TTask* database : {&task, &twin}) {
    database->SetWorkerLimit(threads);
    Train(*database);
  }
  const TForecastOptions options{.Summation = summation, .GroupedFrom = 0};
  const int32_t waves = CountWaves(task, kQuestion, options);
  ASSERT_EQ(CountWaves(twin, kQuestion, options), waves);
  ASSERT_GT(waves, 2);
  // The same forecast on Task breaks off in each of its waves in turn; on Twin it finishes as
  // often. Then both learn and forecast alike.
  TBreakRequest breakRequest;
  task.SetBreakRequest(&breakRequest);
  for (int32_t wave = 0; wave < waves; ++wave) {
    SCOPED_TRACE("wave " + std::to_string(wave));
    THoldBack holdBack(breakRequest, {breaking, wave});
    const TSpreadHooks hooks = holdBack.Hooks();
    task.SetSpreadHooks(&hooks);
    ReturnsOrAbort([&] {
      if (breaking)
        EXPECT_THROW(task.CalcExpectations(kQuestion, options), TInterrupted);
      else
        EXPECT_THROW(task.CalcExpectations(kQuestion, options), std::runtime_error);
    });
    task.SetSpreadHooks(nullptr);
    breakRequest.Clear();
    twin.CalcExpectations(kQuestion, options);
  }
  EXPECT_EQ(StateOf(task), StateOf(twin));
  EXPECT_EQ(ForecastItems(task, kNextQuestion, false, options),
            ForecastItems(twin, kNextQuestion, false, options));
  task.AddClause(kNextQuestion, 1, false);
  twin.AddClause(kNextQuestion, 1, false);
  EXPECT_EQ(ForecastItems(task, kQuestion, false, options),
            ForecastItems(twin, kQuestion, false, options));
}

// A try on so many threads, breaking off (true) or with a failing member.
class SpreadingBreakTest : public testing::TestWithParam<std::tuple<unsigned, bool>> {};

TEST_P(SpreadingBreakTest, EveryMemberLeavesAtTheWaveWhereTheForecastBreaksOff) {
  BreakEveryWave(std::get<0>(GetParam()), std::get<1>(GetParam()), TSummation::Exact);
}

// The grouped order's members meet within a wave too.
TEST_P(SpreadingBreakTest, InTheGroupedOrderEveryMemberLeavesAtTheWaveWhereTheForecastBreaksOff) {
  BreakEveryWave(std::get<0>(GetParam()), std::get<1>(GetParam()), TSummation::Grouped);
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndFailures, SpreadingBreakTest,
                         testing::Combine(testing::Values(2u, 3u, 7u), testing::Bool()),
                         [](const auto& info) {
                           return std::to_string(std::get<0>(info.param)) + "threads" +
                                  (std::get<1>(info.param) ? "Break" : "Throw");
                         });

// Each wave starts two of the progress report's intervals after the one before, so that every
// wave is reported, also on a busy machine: the calling thread tells the progress while it waits.
// The bar is shared by the work: the first waves, which reach most pairs, take most of it, the
// spreading nearly all of it (the evaluation is short), and it ends at its end. (A wave's report
// during its start tells the waves before it.)
TEST(ForecastProgressTest, RisesWithTheWorkOfTheWavesAndEndsAtItsEnd) {
  TTask task;
  task.SetWorkerLimit(3);
  Train(task);
  const int32_t waves = CountWaves(task, kQuestion);
  ASSERT_GT(waves, 10);
  std::atomic<int32_t> startedWave = -1;
  const TSpreadHooks slow{[&](unsigned member, unsigned, int32_t wave, TWavePoint point) {
    if (member != 0 || point != TWavePoint::Start) return;
    startedWave = wave;
    std::this_thread::sleep_for(TTask::ForecastProgressInterval * 2);
  }};
  task.SetSpreadHooks(&slow);
  std::vector<int32_t> reported;
  std::vector<int32_t> atWave(static_cast<size_t>(waves), -1);  // the latest report in each wave
  task.CalcExpectations(kQuestion, {}, [&](int32_t done, int32_t steps) {
    EXPECT_EQ(steps, TTask::ForecastSteps);
    reported.push_back(done);
    if (startedWave >= 0) atWave[static_cast<size_t>(startedWave.load())] = done;
  });
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), TTask::ForecastSteps) << "the end is told";
  EXPECT_GT(atWave[3], 0) << "the bar moves from the first waves on";
  EXPECT_GE(atWave[static_cast<size_t>(waves / 2)], TTask::ForecastSteps * 6 / 10)
      << "half the waves are most of the work";
  EXPECT_GE(atWave.back(), TTask::ForecastSteps * 9 / 10) << "the spreading is nearly all of it";
}

// A wave that takes long is told of as it goes, so that a window learns of its break button every
// few milliseconds: member 0 is held inside every third wave, at its first check point, for two of
// the report's intervals, and the calling thread, which waits for the members, reports meanwhile.
TEST(ForecastProgressTest, ALongWaveIsToldOfFromInsideIt) {
  TTask task;
  task.SetWorkerLimit(3);
  Train(task);
  const int32_t waves = CountWaves(task, kQuestion);
  std::atomic<int32_t> insideWave = -1;  // the wave member 0 is held in
  std::atomic<int32_t> heldWave = -1;    // the last wave it was held in
  const TSpreadHooks holding{[&](unsigned member, unsigned, int32_t wave, TWavePoint point) {
    if (member != 0 || point != TWavePoint::Inside || wave % 3 != 0 || heldWave == wave) return;
    heldWave = wave;
    insideWave = wave;
    std::this_thread::sleep_for(TTask::ForecastProgressInterval * 2);
    insideWave = -1;
  }};
  task.SetSpreadHooks(&holding);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int32_t> wavesReported;
  std::vector<int32_t> reported;
  task.CalcExpectations(kQuestion, {}, [&](int32_t done, int32_t) {
    EXPECT_EQ(std::this_thread::get_id(), caller) << "told on the calling thread";
    const int32_t wave = insideWave;
    if (wave >= 0 && (wavesReported.empty() || wavesReported.back() != wave))
      wavesReported.push_back(wave);
    reported.push_back(done);
  });
  EXPECT_EQ(static_cast<int32_t>(wavesReported.size()), (waves + 2) / 3)
      << "reports from inside each wave held";
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end())) << "the part of a wave adds up";
}

}  // namespace
