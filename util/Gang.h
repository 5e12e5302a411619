#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include "util/ThreadPool.h"
#include "util/ThreadSafety.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// A barrier for the members of a gang that meet many times a second: a member spins briefly (the
// others are usually microseconds away), then sleeps until the last one arrives, so that a busy
// machine, where a member may wait for a processor, is not kept busier by the waiting.
class TSpinBarrier {
 public:
  explicit TSpinBarrier(unsigned members) : FMembers(members) {}

  void ArriveAndWait() {
    ArriveAndWait([] {});
  }

  // As ArriveAndWait, and the last member to arrive runs Complete() before any member goes on: what
  // it decides there, every member sees alike, and nothing changes it until they all meet again.
  template <class Complete>
  void ArriveAndWait(Complete complete) {
    const uint32_t round = FRound.load(std::memory_order_acquire);
    if (FArrived.fetch_add(1, std::memory_order_acq_rel) + 1 == FMembers) {
      complete();
      FArrived.store(0, std::memory_order_relaxed);
      FRound.store(round + 1, std::memory_order_release);
      FRound.notify_all();
      return;
    }
    for (unsigned spins = 0; spins < kSpins; ++spins) {
      if (FRound.load(std::memory_order_acquire) != round) return;
      Pause();
    }
    while (FRound.load(std::memory_order_acquire) == round) FRound.wait(round);
  }

 private:
  static constexpr unsigned kSpins = 1 << 12;

  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }

  const unsigned FMembers;
  std::atomic<unsigned> FArrived{0};
  std::atomic<uint32_t> FRound{0};
};

namespace gang_detail {

// Runs a member's Body; the first failure that escapes a member is kept for the caller.
class TMembers {
 public:
  template <class Body>
  void Run(Body& body, unsigned member, unsigned members, TSpinBarrier& barrier) {
    try {
      body(member, members, barrier);
    } catch (...) {
      const TMutexLock lock(FErrorMutex);
      if (!FError) FError = std::current_exception();
    }
  }
  // Once every member has returned.
  void RethrowFailure() EXCLUDES(FErrorMutex) {
    const TMutexLock lock(FErrorMutex);
    if (FError) std::rethrow_exception(FError);
  }

 private:
  TMutex FErrorMutex;
  std::exception_ptr FError GUARDED_BY(FErrorMutex);
};

}  // namespace gang_detail

// Runs Body(member, members, barrier) on up to Wanted threads of Pool side by side, the calling
// thread being member 0, and returns when every member has returned. The gang is as large as the
// threads the pool could give (down to the calling thread alone), and Body learns its size from
// Members before any member begins. Members meet at the barrier, so a member must not leave while
// the others may still wait for it there: Body catches its own failures and lets the gang stop
// together. An exception that escapes Body anyway is rethrown here once all have returned.
template <class Body>
void RunGang(unsigned wanted, Body body, TThreadPool& pool = TThreadPool::Shared()) {
  TThreadPool::TCrew crew = pool.Take(wanted > 1 ? wanted - 1 : 0);
  const unsigned members = crew.Size() + 1;
  TSpinBarrier barrier(members);
  gang_detail::TMembers run;
  const std::function<void(unsigned)> member = [&](unsigned index) {
    run.Run(body, index, members, barrier);
  };
  crew.Start(member);
  member(0);
  crew.Wait();
  run.RethrowFailure();
}

// As RunGang, but the calling thread is none of the members: they all run on threads of Pool,
// while it calls Wait() about every Interval until they have returned, for instance to keep a
// window responsive however long the members take between their meetings. Wait must not throw.
// When the pool has no thread to give, the calling thread is the one member, and Wait is not
// called.
template <class Body, class Wait>
void RunGangWhileWaiting(unsigned wanted, Body body, Wait wait, std::chrono::milliseconds interval,
                         TThreadPool& pool = TThreadPool::Shared()) {
  TThreadPool::TCrew crew = pool.Take(wanted > 1 ? wanted : 1);
  if (crew.Size() == 0) {
    RunGang(1, body, pool);
    return;
  }
  const unsigned members = crew.Size();
  TSpinBarrier barrier(members);
  gang_detail::TMembers run;
  const std::function<void(unsigned)> member = [&](unsigned helper) {
    run.Run(body, helper - 1, members, barrier);
  };
  crew.Start(member);
  while (!crew.WaitFor(interval)) wait();
  run.RethrowFailure();
}
