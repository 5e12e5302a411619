/*
 * Checks the small helpers for text, numbers, lists and the working directory, then the ones that
 * spread work over threads. The thread tests mostly follow one pattern: a starter that gives out a
 * limited number of threads is put into a pool, the pool is passed to a loop or a gang, and
 * counters show who did the work. Whatever several threads touch is atomic, under a mutex, or
 * written while the others wait at a barrier. Work that spins on a flag relies on another thread
 * to change it, so a broken helper can show up as a hanging test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "util/Gang.h"
#include "util/MyFunc.h"
#include "util/ParallelFor.h"

namespace {

struct TRealCase {
  uint8_t Width;
  uint8_t Decimals;
  double Value;
  const char* Text;
};

class RealToStrTest : public testing::TestWithParam<TRealCase> {};

TEST_P(RealToStrTest, WritesFixedPointPaddedInFront) {
  const TRealCase& c = GetParam();
  EXPECT_EQ(RealToStr(c.Width, c.Decimals, c.Value), c.Text);
}

// The width is a minimum: 123456 with four decimals takes 11 characters and is not cut to 10. The
// sign counts towards the width, and the last decimal is rounded, 66.66... to 66.7.
INSTANTIATE_TEST_SUITE_P(
    Widths, RealToStrTest,
    testing::Values(TRealCase{10, 4, 0.5, "    0.5000"}, TRealCase{10, 4, -1.25, "   -1.2500"},
                    TRealCase{10, 4, 0.0, "    0.0000"}, TRealCase{10, 4, 123456.0, "123456.0000"},
                    TRealCase{1, 0, 3.0, "3"}, TRealCase{1, 0, 120.0, "120"},
                    TRealCase{1, 1, 0.0, "0.0"}, TRealCase{1, 1, 200.0 / 3.0, "66.7"},
                    TRealCase{3, 0, 4.0, "  4"}, TRealCase{3, 0, 100.0, "100"},
                    TRealCase{10, 4, 7.0, "    7.0000"}));

// Left and Center are the results expected of PadLeft and PadCenter for the same text and width.
struct TPadCase {
  const char* Text;
  uint16_t Width;
  const char* Left;
  const char* Center;
};

class PadTest : public testing::TestWithParam<TPadCase> {};

TEST_P(PadTest, CutsThenFills) {
  const TPadCase& c = GetParam();
  EXPECT_EQ(PadLeft(c.Text, c.Width, '.'), c.Left);
  EXPECT_EQ(PadCenter(c.Text, c.Width, '.'), c.Center);
}

// A text that is too long keeps its front. PadCenter adds one character at a time: "abc" has odd
// length and grows at the end to 4, then at the front to 5, and so on to 10, which makes three in
// front and four behind. "ab" has even length, so its single fill goes to the front.
INSTANTIATE_TEST_SUITE_P(Cases, PadTest,
                         testing::Values(TPadCase{"abcdef", 4, "abcd", "abcd"},
                                         TPadCase{"abc", 0, "", ""},
                                         TPadCase{"", 10, "..........", ".........."},
                                         // odd length grows at the end, even at the front
                                         TPadCase{"abc", 10, ".......abc", "...abc...."},
                                         TPadCase{"abcdef", 10, "....abcdef", "..abcdef.."},
                                         TPadCase{"ab", 3, ".ab", ".ab"}));

TEST(SafeDivideTest, ZeroDividendGivesZeroWhateverTheDivisor) {
  // Plain division would give NaN here, which equals nothing, not even itself.
  EXPECT_EQ(SafeDivide(0.0, 0.0), 0.0);
  EXPECT_EQ(SafeDivide(0.0, 5.0), 0.0);
  EXPECT_EQ(SafeDivide(3.0, 4.0), 0.75);
}

TEST(KeepMaxTest, RaisesOnlyToGreaterValues) {
  double maximum = 2.0;
  KeepMax(maximum, 1.0);
  EXPECT_EQ(maximum, 2.0);
  KeepMax(maximum, 2.0);
  EXPECT_EQ(maximum, 2.0);
  KeepMax(maximum, 3.5);
  EXPECT_EQ(maximum, 3.5);
}

TEST(CurrentDirWithSlashTest, EndsInExactlyOneSeparator) {
  // The working directory belongs to the whole process, so it is put back for the tests that run
  // after this one.
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path("/");
  // The root already ends in a separator and must not get a second one.
  EXPECT_EQ(CurrentDirWithSlash(), "/");
  std::filesystem::current_path("/tmp");
  // Compared with the path the system reports, since /tmp is a symbolic link on some systems.
  EXPECT_EQ(CurrentDirWithSlash(), std::filesystem::current_path().string() + "/");
  std::filesystem::current_path(saved);
}

// An object that takes itself out of the list it stands in, as entries do.
struct TSelfRemoving {
  // Null for an object that leaves its removal from the list to whoever frees it.
  TObjectList<TSelfRemoving>* List;
  std::vector<int>* Freed;
  int Id;
  ~TSelfRemoving() {
    if (List) List->Remove(this);
    // Records the order of destruction; the vector must outlive the objects.
    Freed->push_back(Id);
  }
};

TEST(FreeListObjectsTest, FreesFrontFirstWithAndWithoutSelfRemoval) {
  std::vector<int> freed;
  auto list = std::make_unique<TObjectList<TSelfRemoving>>();
  // Objects 0 and 2 remove themselves while they are destroyed, 1 and 3 do not. Freeing must
  // therefore cope with a list that shrinks under it as well as with one that does not, without
  // skipping an object or freeing one twice.
  for (int id = 0; id < 4; ++id)
    list->Add(new TSelfRemoving{id % 2 == 0 ? list.get() : nullptr, &freed, id});
  // With false the objects go and the empty list stays; with true the list goes too and the
  // pointer becomes null.
  FreeListObjects(list, false);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(freed, (std::vector<int>{0, 1, 2, 3}));
  FreeListObjects(list, true);
  EXPECT_FALSE(list);
  FreeListObjects(list, true);  // no list: nothing to do
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Work on several threads

TEST(ParallelForTest, RunsEveryIndexOnceAndRethrowsTheFailure) {
  std::vector<std::atomic<int>> runs(100);
  ParallelFor(100, 4, [&](int32_t index, unsigned) { ++runs[static_cast<size_t>(index)]; });
  for (const auto& count : runs) EXPECT_EQ(count, 1);
  // An exception that left a thread's own function would end the program, so the loop has to carry
  // it over to the caller.
  EXPECT_THROW(ParallelFor(100, 4,
                           [](int32_t index, unsigned) {
                             if (index == 37) throw std::runtime_error("index 37");
                           }),
               std::runtime_error);
}

TEST(ParallelForTest, TheWaitingThreadIsCalledUntilTheWorkIsDone) {
  // The work finishes only after the waiting thread has been called three times.
  std::atomic<int> waits{0};
  const auto callingThread = std::this_thread::get_id();
  std::atomic<bool> workOnCallingThread{false};
  ParallelForWhileWaiting(
      2, 2,
      [&](int32_t, unsigned) {
        // The caller is kept for waiting here, so neither of the two pieces of work may run on it.
        if (std::this_thread::get_id() == callingThread) workOnCallingThread = true;
        while (waits < 3) std::this_thread::yield();
      },
      [&] {
        EXPECT_EQ(std::this_thread::get_id(), callingThread);
        ++waits;
      },
      std::chrono::milliseconds(1));
  EXPECT_GE(waits, 3);
  EXPECT_FALSE(workOnCallingThread);
  // A failure of the waiting side stops the work and comes back here.
  std::atomic<bool> stop{false};
  EXPECT_THROW(ParallelForWhileWaiting(
                   1, 1,
                   [&](int32_t, unsigned) {
                     while (!stop) std::this_thread::yield();
                   },
                   [&] {
                     // Set before the throw: the work spins until it sees the flag, and the call
                     // cannot finish while the work is still running.
                     stop = true;
                     throw std::runtime_error("window closed");
                   },
                   std::chrono::milliseconds(1)),
               std::runtime_error);
}

// A starter that starts the first Allowed threads and then fails as the system does when it has
// no thread left to give.
struct TLimitedThreadStarter {
  int Allowed;
  // Shared, so that copies of the starter count their threads together, and so that the const call
  // operator can raise the count.
  std::shared_ptr<std::atomic<int>> Started = std::make_shared<std::atomic<int>>(0);

  std::jthread operator()(std::function<void()> body) const {
    // The same error std::thread gives when the system has no thread left.
    if (*Started >= Allowed)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    ++*Started;
    return std::jthread(std::move(body));
  }
};

TEST(ParallelForTest, ThreadsThatCannotStartLeaveTheWorkToTheOthers) {
  // Each count is below what six workers would need, so some starts fail in every round.
  for (const int allowed : {0, 1, 2}) {
    TThreadPool pool(TLimitedThreadStarter{allowed});
    std::vector<std::atomic<int>> runs(200);
    std::mutex mutex;
    std::set<unsigned> workers;
    ParallelFor(
        200, 6,
        [&](int32_t index, unsigned worker) {
          ++runs[static_cast<size_t>(index)];
          // The set is shared by the workers and needs the lock; the counters above are atomic and
          // do not.
          const std::lock_guard lock(mutex);
          workers.insert(worker);
        },
        pool);
    for (const auto& count : runs) EXPECT_EQ(count, 1) << allowed;
    // The caller works too: with two threads allowed there are at most three workers, numbered 0
    // to 2. A number beyond that would overrun scratch space laid out by worker. The set cannot be
    // empty here, as 200 indexes have run.
    EXPECT_LE(workers.size(), static_cast<size_t>(allowed + 1));
    EXPECT_LE(*workers.rbegin(), static_cast<unsigned>(allowed)) << "scratch slots stay in range";
  }
}

TEST(ParallelForTest, WithoutAnyThreadTheWaitingCallerDoesTheWorkItself) {
  const auto callingThread = std::this_thread::get_id();
  for (const int allowed : {0, 1}) {
    TThreadPool pool(TLimitedThreadStarter{allowed});
    std::atomic<int> done{0};
    std::atomic<bool> onCaller{false};
    ParallelForWhileWaiting(
        50, 4,
        [&](int32_t, unsigned) {
          if (std::this_thread::get_id() == callingThread) onCaller = true;
          ++done;
        },
        [] {}, std::chrono::milliseconds(1), pool);
    EXPECT_EQ(done, 50);
    // One thread is enough to keep the caller out of the work; with none it has to do all 50
    // indexes itself.
    EXPECT_EQ(onCaller, allowed == 0);
  }
}

TEST(ParallelForTest, AThreadOfThePoolServesOneCrewAtATime) {
  TThreadPool pool;
  // The first crew holds its two threads until the second one has taken its own.
  TThreadPool::TCrew first = pool.Take(2);
  ASSERT_EQ(first.Size(), 2u);
  std::mutex mutex;
  std::set<std::thread::id> firstThreads;
  std::atomic<bool> release{false};
  // Captures by reference, so the lambda and all it uses must live until Wait has returned.
  const std::function<void(unsigned)> hold = [&](unsigned) {
    {
      // The lock ends before the spinning starts; held any longer, it would keep the crew's other
      // thread, and the second loop, from ever entering theirs.
      const std::lock_guard lock(mutex);
      firstThreads.insert(std::this_thread::get_id());
    }
    while (!release) std::this_thread::yield();
  };
  first.Start(hold);
  std::set<std::thread::id> secondThreads;
  ParallelFor(
      64, 3,
      [&](int32_t, unsigned) {
        const std::lock_guard lock(mutex);
        secondThreads.insert(std::this_thread::get_id());
      },
      pool);
  // Set after the second loop has returned, so the first crew was busy all the while and none of
  // its threads could be lent again.
  release = true;
  // After this no thread writes firstThreads any more, so it is read below without the lock.
  first.Wait();
  for (const std::thread::id thread : secondThreads) EXPECT_EQ(firstThreads.count(thread), 0u);
}

// ---------------------------------------------------------------------------------------------
// A gang of threads meeting at a barrier

TEST(GangOfThreadsTest, AGangIsAsLargeAsTheThreadsThatCouldStart) {
  // Six members are wanted, the caller among them, so 0, 2 and 5 threads make gangs of 1, 3 and 6.
  for (const int allowed : {0, 2, 5}) {
    TThreadPool pool(TLimitedThreadStarter{allowed});
    std::vector<std::atomic<int>> ran(6);
    std::atomic<unsigned> told{0};
    std::atomic<int> rounds{0};
    RunGang(
        6,
        [&](unsigned member, unsigned members, TSpinBarrier& barrier) {
          ++ran[member];
          told = members;
          // Every member meets the others three times; the last to arrive counts the round.
          for (int round = 0; round < 3; ++round) barrier.ArriveAndWait([&] { ++rounds; });
        },
        pool);
    const unsigned members = static_cast<unsigned>(std::min(allowed, 5) + 1);
    EXPECT_EQ(told, members) << allowed;
    // Members are numbered from 0 without gaps, so the slots from the gang's size upwards stay
    // untouched.
    for (unsigned m = 0; m < ran.size(); ++m) EXPECT_EQ(ran[m], m < members ? 1 : 0) << m;
    // Three whatever the size of the gang, since one member per meeting runs the function passed
    // to the barrier.
    EXPECT_EQ(rounds, 3);
  }
}

TEST(GangOfThreadsTest, WhatTheLastToArriveDecidesEveryMemberSees) {
  // A member fails in round 2; at the meeting after it every member learns to stop, and none
  // meets again.
  std::atomic<bool> failed{false};
  // A plain bool is enough: the last to arrive writes it while the others are held at the barrier,
  // and they read it after they are let go.
  bool goOn = true;
  // -1 would remain for a member that never learned to stop.
  std::vector<int> stoppedAfter(4, -1);
  RunGang(4, [&](unsigned member, unsigned members, TSpinBarrier& barrier) {
    ASSERT_EQ(members, 4u);
    for (int round = 0;; ++round) {
      // Raised before member 3 arrives, so the decision of this same meeting already takes it in.
      // The meetings of rounds 0 and 1 are over by then, which is why all four stop after round 2
      // exactly.
      if (member == 3 && round == 2) failed = true;
      barrier.ArriveAndWait([&] { goOn = !failed; });
      if (!goOn) {
        stoppedAfter[member] = round;
        return;
      }
    }
  });
  EXPECT_EQ(stoppedAfter, std::vector<int>(4, 2));
}

// The calling thread that waits is none of the members: it is called while they work, however
// long they take between meetings, and a gang without pool threads is the calling thread alone.
TEST(GangOfThreadsTest, AGangBesideAWaitingCallerLeavesItFreeToBeCalled) {
  for (const int allowed : {0, 1, 3}) {
    SCOPED_TRACE(allowed);
    TThreadPool pool(TLimitedThreadStarter{allowed});
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> callerWorked{false};
    std::atomic<unsigned> told{0};
    std::atomic<int> rounds{0};
    std::atomic<bool> working{true};
    // Not atomic, because the waiting function alone raises it and runs on the calling thread.
    int callsWhileWorking = 0;
    RunGangWhileWaiting(
        3,
        [&](unsigned member, unsigned members, TSpinBarrier& barrier) {
          told = members;
          if (std::this_thread::get_id() == caller) callerWorked = true;
          for (int round = 0; round < 2; ++round) {
            // A long stretch of work between two meetings.
            if (member == 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
            barrier.ArriveAndWait([&] { ++rounds; });
          }
          // Cleared after both long stretches, so calls that come later are not counted.
          if (member == 0) working = false;
        },
        [&] {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          // Adds 1 while the work goes on and 0 afterwards.
          callsWhileWorking += working;
        },
        std::chrono::milliseconds(5), pool);
    EXPECT_EQ(rounds, 2);
    if (allowed == 0) {
      EXPECT_EQ(told, 1u);
      EXPECT_TRUE(callerWorked) << "alone, the caller is the member";
      EXPECT_EQ(callsWhileWorking, 0);
    } else {
      // The caller is not counted here, unlike in RunGang: one thread allowed makes a gang of 1,
      // three make a gang of 3.
      EXPECT_EQ(told, static_cast<unsigned>(std::min(allowed, 3)));
      EXPECT_FALSE(callerWorked);
      // Two stretches of 60 ms with a call about every 5 ms would allow some twenty calls; asking
      // for two leaves room for a slow machine.
      EXPECT_GE(callsWhileWorking, 2) << "called during the long stretches";
    }
  }
  EXPECT_THROW(RunGangWhileWaiting(
                   2,
                   [](unsigned member, unsigned, TSpinBarrier& barrier) {
                     // Both members have passed the barrier before one throws, so the other is not
                     // left waiting there for a member that has gone.
                     barrier.ArriveAndWait();
                     if (member == 1) throw std::runtime_error("member 1");
                   },
                   [] {}, std::chrono::milliseconds(5)),
               std::runtime_error);
}

TEST(GangOfThreadsTest, AnExceptionThatEscapesAMemberIsRethrownOnceAllHaveReturned) {
  std::atomic<int> returned{0};
  EXPECT_THROW(RunGang(3,
                       [&](unsigned member, unsigned, TSpinBarrier& barrier) {
                         barrier.ArriveAndWait();
                         // Counted before the throw, so the failing member is included. The count
                         // of 3 right after the call shows that the exception was held back until
                         // every member had finished.
                         ++returned;
                         if (member == 2) throw std::runtime_error("member 2");
                       }),
               std::runtime_error);
  EXPECT_EQ(returned, 3);
}
