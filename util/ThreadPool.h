#pragma once

// The threads that run the program's work side by side: one pool, kept for the whole run so that
// work costs no thread starts. All work on several threads (the parallel loops, the loop beside a
// waiting caller, a gang of threads that meet at barriers) takes a crew of the pool's threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "util/ThreadSafety.h"

// Starts a thread that runs Body; throws std::system_error when the system cannot start one.
using TThreadStarter = std::function<std::jthread(std::function<void()> body)>;

inline std::jthread StartThread(std::function<void()> body) {
  return std::jthread(std::move(body));
}

class TThreadPool {
  struct TWorker;
  struct TCrewState;

 public:
  explicit TThreadPool(TThreadStarter start = StartThread);
  ~TThreadPool();
  TThreadPool(const TThreadPool&) = delete;
  TThreadPool& operator=(const TThreadPool&) = delete;

  static TThreadPool& Shared();

  // Threads of the pool taken for one piece of work, each running one task of it: the idle threads
  // first, then new ones as far as the system can start them, so a crew may be smaller than asked
  // (down to none). Its threads serve no other crew until it is gone; its destructor waits for
  // every task that has begun and drops those that have not.
  class TCrew {
   public:
    TCrew(TCrew&& other) noexcept;
    TCrew& operator=(TCrew&&) = delete;
    ~TCrew();

    unsigned Size() const;
    // Gives each thread of the crew its task, Task(1) to Task(Size()); Task must not throw and
    // must outlive the crew's waits.
    void Start(const std::function<void(unsigned helper)>& task);
    // Waits until every task has returned: at most Timeout, then false when some still run.
    bool WaitFor(std::chrono::milliseconds timeout);
    void Wait();
    // Waits for the tasks that have begun and drops those that have not: for work that the
    // caller shares, which is done once the caller has found none left.
    void Finish();

   private:
    friend class TThreadPool;
    TCrew(TThreadPool& pool, std::vector<TWorker*> workers);

    TThreadPool* FPool;
    std::vector<TWorker*> FWorkers;
    std::unique_ptr<TCrewState> FState;
  };

  TCrew Take(unsigned threads);

 private:
  // The state of a worker and of a crew is guarded by the pool's FMutex (the analysis cannot name
  // the pool's mutex from inside them).
  struct TWorker {
    std::jthread Thread;
    bool Taken = false;  // by a crew
    const std::function<void(unsigned)>* Task = nullptr;
    unsigned Helper = 0;
    TCrewState* Crew = nullptr;
    std::condition_variable Wake;
  };
  struct TCrewState {
    unsigned Given = 0;  // tasks given, not yet returned or dropped
    std::condition_variable Done;
  };

  void Serve(TWorker& worker) EXCLUDES(FMutex);

  TThreadStarter FStart;
  // Guards the pool's lists and every worker's and crew's state below.
  TMutex FMutex;
  bool FStopping GUARDED_BY(FMutex) = false;
  std::vector<std::unique_ptr<TWorker>> FWorkers GUARDED_BY(FMutex);
};

inline TThreadPool::TThreadPool(TThreadStarter start) : FStart(std::move(start)) {}

inline TThreadPool::~TThreadPool() {
  {
    const TMutexLock lock(FMutex);
    FStopping = true;
    for (const auto& worker : FWorkers) worker->Wake.notify_one();
  }
  for (const auto& worker : FWorkers) worker->Thread = {};
}

inline TThreadPool& TThreadPool::Shared() {
  static TThreadPool pool;
  return pool;
}

inline TThreadPool::TCrew TThreadPool::Take(unsigned threads) {
  std::vector<TWorker*> crew;
  const TMutexLock lock(FMutex);
  try {
    crew.reserve(threads);
    for (const auto& worker : FWorkers) {
      if (crew.size() == threads) break;
      if (!worker->Taken) crew.push_back(worker.get());
    }
    while (crew.size() < threads) {
      auto worker = std::make_unique<TWorker>();
      TWorker& started = *worker;
      FWorkers.push_back(std::move(worker));
      try {
        // The new thread waits for the lock that is held here before it looks at anything.
        started.Thread = FStart([this, &started] { Serve(started); });
      } catch (...) {
        FWorkers.pop_back();
        throw;
      }
      crew.push_back(&started);
    }
  } catch (const std::system_error&) {
    // No more threads now: the work goes on with those there are.
  } catch (const std::bad_alloc&) {
  }
  for (TWorker* worker : crew) worker->Taken = true;
  return TCrew(*this, std::move(crew));
}

inline void TThreadPool::Serve(TWorker& worker) {
  TMutexLock lock(FMutex);
  for (;;) {
    while (!FStopping && !worker.Task) worker.Wake.wait(lock.Native());
    if (FStopping) return;
    const std::function<void(unsigned)>& task = *worker.Task;
    const unsigned helper = worker.Helper;
    TCrewState& crew = *worker.Crew;
    // Taken up: from now on the crew waits for it.
    worker.Task = nullptr;
    lock.Unlocked([&] { task(helper); });
    if (--crew.Given == 0) crew.Done.notify_all();
  }
}

inline TThreadPool::TCrew::TCrew(TThreadPool& pool, std::vector<TWorker*> workers)
    : FPool(&pool), FWorkers(std::move(workers)), FState(std::make_unique<TCrewState>()) {}

inline TThreadPool::TCrew::TCrew(TCrew&& other) noexcept
    : FPool(other.FPool), FWorkers(std::move(other.FWorkers)), FState(std::move(other.FState)) {
  other.FWorkers.clear();
}

inline TThreadPool::TCrew::~TCrew() {
  if (!FState) return;
  Finish();
  const TMutexLock lock(FPool->FMutex);
  for (TWorker* worker : FWorkers) worker->Taken = false;
}

inline unsigned TThreadPool::TCrew::Size() const {
  return static_cast<unsigned>(FWorkers.size());
}

inline void TThreadPool::TCrew::Start(const std::function<void(unsigned)>& task) {
  const TMutexLock lock(FPool->FMutex);
  for (size_t w = 0; w < FWorkers.size(); ++w) {
    TWorker& worker = *FWorkers[w];
    worker.Task = &task;
    worker.Helper = static_cast<unsigned>(w + 1);
    worker.Crew = FState.get();
    ++FState->Given;
    worker.Wake.notify_one();
  }
}

inline bool TThreadPool::TCrew::WaitFor(std::chrono::milliseconds timeout) {
  TMutexLock lock(FPool->FMutex);
  return FState->Done.wait_for(lock.Native(), timeout, [&] { return FState->Given == 0; });
}

inline void TThreadPool::TCrew::Wait() {
  TMutexLock lock(FPool->FMutex);
  while (FState->Given != 0) FState->Done.wait(lock.Native());
}

inline void TThreadPool::TCrew::Finish() {
  TMutexLock lock(FPool->FMutex);
  for (TWorker* worker : FWorkers) {
    if (!worker->Task) continue;
    worker->Task = nullptr;
    --FState->Given;
  }
  while (FState->Given != 0) FState->Done.wait(lock.Native());
}
