#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

#include "util/ThreadPool.h"
#include "util/ThreadSafety.h"

namespace parallel_for_detail {

// The indexes handed out so far and the first failure, shared by the threads of one run.
struct TRun {
  std::atomic<int32_t> Next{0};
  std::atomic<bool> Failed{false};

  void Fail(std::exception_ptr error) EXCLUDES(FMutex) {
    const TMutexLock lock(FMutex);
    if (!FError) FError = error;
    Failed = true;
  }
  // Once every thread of the run has stopped.
  void RethrowFailure() EXCLUDES(FMutex) {
    const TMutexLock lock(FMutex);
    if (FError) std::rethrow_exception(FError);
  }

 private:
  TMutex FMutex;
  std::exception_ptr FError GUARDED_BY(FMutex);
};

// Takes indexes until none is left or a call failed.
template <class Work>
void Drain(TRun& run, int32_t count, unsigned worker, Work& work) {
  for (int32_t index; !run.Failed && (index = run.Next++) < count;) {
    try {
      work(index, worker);
    } catch (...) {
      run.Fail(std::current_exception());
    }
  }
}

inline unsigned UsefulWorkers(int32_t count, unsigned workers) {
  return std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(std::max(count, 1))));
}

}  // namespace parallel_for_detail

// Runs Work(index, worker) for every index in [0, Count) on up to Workers threads (worker is the
// thread's number, 0 to Workers - 1, for per-thread scratch state), the calling thread and
// threads of Pool. The calls must touch disjoint data. Indexes are handed out in increasing order.
// After the first exception no further index starts; the exception is rethrown here once every
// thread has stopped. With one worker everything runs on the calling thread, in order; with fewer
// threads at hand than workers, the work runs on those there are, down to the calling thread.
template <class Work>
void ParallelFor(int32_t count, unsigned workers, Work work,
                 TThreadPool& pool = TThreadPool::Shared()) {
  using namespace parallel_for_detail;
  workers = UsefulWorkers(count, workers);
  TRun run;
  if (workers == 1) {
    Drain(run, count, 0u, work);
  } else {
    TThreadPool::TCrew crew = pool.Take(workers - 1);
    const std::function<void(unsigned)> drain = [&](unsigned worker) {
      Drain(run, count, worker, work);
    };
    crew.Start(drain);
    Drain(run, count, 0u, work);
    // The helpers that have not begun yet would find nothing left.
    crew.Finish();
  }
  run.RethrowFailure();
}

// As ParallelFor, but the calling thread does none of the work: it calls Wait() about every
// Interval until the work is done, for instance to keep a window painted. An exception from Wait
// stops the work like one from Work. When the pool has no thread to give, the calling thread does
// the work itself, without calls to Wait.
template <class Work, class Wait>
void ParallelForWhileWaiting(int32_t count, unsigned workers, Work work, Wait wait,
                             std::chrono::milliseconds interval,
                             TThreadPool& pool = TThreadPool::Shared()) {
  using namespace parallel_for_detail;
  workers = UsefulWorkers(count, workers);
  TRun run;
  TThreadPool::TCrew crew = pool.Take(workers);
  if (crew.Size() == 0) {
    Drain(run, count, 0u, work);
  } else {
    const std::function<void(unsigned)> drain = [&](unsigned helper) {
      Drain(run, count, helper - 1, work);
    };
    crew.Start(drain);
    while (!crew.WaitFor(interval)) {
      try {
        wait();
      } catch (...) {
        run.Fail(std::current_exception());
      }
    }
  }
  run.RethrowFailure();
}
