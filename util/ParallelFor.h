#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// Starts a thread that runs Body; throws std::system_error when the system cannot start one.
using TThreadStarter = std::function<std::jthread(std::function<void()> body)>;

inline std::jthread StartThread(std::function<void()> body) {
  return std::jthread(std::move(body));
}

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

// Starts Body(worker) for worker = First, First + 1, ... below Last on threads of their own and
// puts them into Threads; stops at the first thread that cannot be started, so that the work
// goes on with the threads there are.
template <class Body>
void StartWorkers(unsigned first, unsigned last, const TThreadStarter& start,
                  std::vector<std::jthread>& threads, Body body) {
  threads.reserve(last - first);
  for (unsigned worker = first; worker < last; ++worker) {
    try {
      threads.push_back(start([body, worker] { body(worker); }));
    } catch (const std::system_error&) {
      return;
    }
  }
}

inline unsigned UsefulWorkers(int32_t count, unsigned workers) {
  return std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(std::max(count, 1))));
}

}  // namespace parallel_for_detail

// Threads kept for the parallel loops, so that a loop costs no thread starts: they are started as
// loops first need them (by Start, and fewer when the system cannot start more) and wait for work
// in between. One pool serves the whole program.
class TThreadPool {
 public:
  explicit TThreadPool(TThreadStarter start = StartThread);
  ~TThreadPool();
  TThreadPool(const TThreadPool&) = delete;
  TThreadPool& operator=(const TThreadPool&) = delete;

  static TThreadPool& Shared();

  // Runs Body(0) on the calling thread and Body(1), Body(2), ... on up to Helpers threads of the
  // pool that take it up meanwhile; returns once every call has returned. Body must not throw.
  void Run(unsigned helpers, const std::function<void(unsigned)>& body);

 private:
  struct TJob {
    const std::function<void(unsigned)>& Body;
    unsigned Helpers;
    unsigned Joined = 0;
    unsigned Done = 0;
  };

  void Serve();

  TThreadStarter FStart;
  std::mutex FMutex;
  bool FStopping = false;
  std::condition_variable FWorkArrived;
  std::condition_variable FJobDone;
  std::vector<TJob*> FJobs;  // jobs that still take helpers, oldest first
  std::vector<std::jthread> FThreads;
};

inline TThreadPool::TThreadPool(TThreadStarter start) : FStart(std::move(start)) {}

inline TThreadPool::~TThreadPool() {
  {
    const std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FWorkArrived.notify_all();
  FThreads.clear();
}

inline TThreadPool& TThreadPool::Shared() {
  static TThreadPool pool;
  return pool;
}

inline void TThreadPool::Run(unsigned helpers, const std::function<void(unsigned)>& body) {
  TJob job{body, helpers};
  if (helpers > 0) {
    const std::lock_guard lock(FMutex);
    while (FThreads.size() < helpers) {
      try {
        FThreads.push_back(FStart([this] { Serve(); }));
      } catch (const std::system_error&) {
        break;  // no more threads now: the work goes on with those there are
      }
    }
    FJobs.push_back(&job);
  }
  FWorkArrived.notify_all();
  body(0);
  if (helpers == 0) return;
  std::unique_lock lock(FMutex);
  // No helper joins from now on; those that did are waited for.
  if (const auto queued = std::find(FJobs.begin(), FJobs.end(), &job); queued != FJobs.end())
    FJobs.erase(queued);
  FJobDone.wait(lock, [&] { return job.Done == job.Joined; });
}

inline void TThreadPool::Serve() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FWorkArrived.wait(lock, [&] { return FStopping || !FJobs.empty(); });
    if (FStopping) return;
    TJob& job = *FJobs.front();
    const unsigned helper = ++job.Joined;
    if (job.Joined == job.Helpers) FJobs.erase(FJobs.begin());
    lock.unlock();
    job.Body(helper);
    lock.lock();
    ++job.Done;
    FJobDone.notify_all();
  }
}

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
    pool.Run(workers - 1, [&](unsigned worker) { Drain(run, count, worker, work); });
  }
  if (run.Error) std::rethrow_exception(run.Error);
}

// As ParallelFor, but the calling thread does none of the work: it calls Wait() about every
// Interval until the work is done, for instance to keep a window painted. An exception from Wait
// stops the work like one from Work. When no thread can be started, the calling thread does the
// work itself, without calls to Wait.
template <class Work, class Wait>
void ParallelForWhileWaiting(int32_t count, unsigned workers, Work work, Wait wait,
                             std::chrono::milliseconds interval,
                             const TThreadStarter& start = StartThread) {
  using namespace parallel_for_detail;
  workers = UsefulWorkers(count, workers);
  TRun run;
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  unsigned finished = 0;
  {
    std::vector<std::jthread> threads;
    StartWorkers(0, workers, start, threads, [&](unsigned worker) {
      Drain(run, count, worker, work);
      const std::lock_guard lock(doneMutex);
      ++finished;
      doneChanged.notify_one();
    });
    if (threads.empty()) Drain(run, count, 0u, work);
    const auto running = static_cast<unsigned>(threads.size());
    std::unique_lock lock(doneMutex);
    while (!doneChanged.wait_for(lock, interval, [&] { return finished == running; })) {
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
