#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

#include "ThreadPool.h"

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
  std::mutex errorMutex;
  std::exception_ptr error;
  const std::function<void(unsigned)> member = [&](unsigned index) {
    try {
      body(index, members, barrier);
    } catch (...) {
      const std::lock_guard lock(errorMutex);
      if (!error) error = std::current_exception();
    }
  };
  crew.Start(member);
  member(0);
  crew.Wait();
  if (error) std::rethrow_exception(error);
}
