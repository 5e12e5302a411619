#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Runs Work(index, worker) for every index in [0, Count) on up to Workers threads (worker is the
// thread's number, 0 to Workers - 1, for per-thread scratch state). The calls must touch disjoint
// data. After the first exception no further index starts; the exception is rethrown here once
// every thread has stopped. With one worker everything runs on the calling thread, in order.
template <class Work>
void ParallelFor(int32_t count, unsigned workers, Work work) {
  workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(std::max(count, 1))));
  if (workers == 1) {
    for (int32_t index = 0; index < count; ++index) work(index, 0u);
    return;
  }
  std::atomic<int32_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorMutex;
  const auto run = [&](unsigned worker) {
    for (int32_t index; !failed && (index = next++) < count;) {
      try {
        work(index, worker);
      } catch (...) {
        const std::lock_guard lock(errorMutex);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    for (unsigned worker = 1; worker < workers; ++worker) threads.emplace_back(run, worker);
    run(0);
  }
  if (error) std::rethrow_exception(error);
}
