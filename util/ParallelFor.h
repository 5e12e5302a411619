#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace parallel_for_detail {

// The indexes handed out so far and the first failure, shared by the threads of one run.
struct TRun {
  std::atomic<int32_t> Next{0};
  std::atomic<bool> Failed{false};
  std::mutex Mutex;
  std::exception_ptr Error;

  void Fail(std::exception_ptr error) {
    const std::lock_guard lock(Mutex);
    if (!Error) Error = error;
    Failed = true;
  }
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
// thread's number, 0 to Workers - 1, for per-thread scratch state). The calls must touch disjoint
// data. Indexes are handed out in increasing order. After the first exception no further index
// starts; the exception is rethrown here once every thread has stopped. With one worker
// everything runs on the calling thread, in order.
template <class Work>
void ParallelFor(int32_t count, unsigned workers, Work work) {
  using namespace parallel_for_detail;
  workers = UsefulWorkers(count, workers);
  TRun run;
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    for (unsigned worker = 1; worker < workers; ++worker)
      threads.emplace_back([&, worker] { Drain(run, count, worker, work); });
    Drain(run, count, 0u, work);
  }
  if (run.Error) std::rethrow_exception(run.Error);
}

// As ParallelFor, but the calling thread does none of the work: it calls Wait() about every
// Interval until the work is done, for instance to keep a window painted. An exception from Wait
// stops the work like one from Work.
template <class Work, class Wait>
void ParallelForWhileWaiting(int32_t count, unsigned workers, Work work, Wait wait,
                             std::chrono::milliseconds interval) {
  using namespace parallel_for_detail;
  workers = UsefulWorkers(count, workers);
  TRun run;
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  unsigned running = workers;
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned worker = 0; worker < workers; ++worker) {
      threads.emplace_back([&, worker] {
        Drain(run, count, worker, work);
        const std::lock_guard lock(doneMutex);
        --running;
        doneChanged.notify_one();
      });
    }
    std::unique_lock lock(doneMutex);
    while (!doneChanged.wait_for(lock, interval, [&] { return running == 0; })) {
      lock.unlock();
      try {
        wait();
      } catch (...) {
        run.Fail(std::current_exception());
      }
      lock.lock();
    }
  }
  if (run.Error) std::rethrow_exception(run.Error);
}
