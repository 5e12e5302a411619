#pragma once

// Clang's thread-safety analysis (-Wthread-safety): what a mutex guards and what a function needs
// held is written down at the declaration, and the clang build checks every access against it.
// Other compilers see no annotations.

#include <mutex>

#if defined(__clang__)
#define SENTORIA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define SENTORIA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) SENTORIA_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY SENTORIA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) SENTORIA_THREAD_ANNOTATION(guarded_by(x))
#define ACQUIRE(...) SENTORIA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SENTORIA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) SENTORIA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// A standard mutex that the analysis knows.
class CAPABILITY("mutex") TMutex {
  friend class TMutexLock;
  std::mutex FMutex;
};

// Holds a TMutex for its scope. A condition variable waits on Native(), which gives the mutex up
// while it waits and holds it again before the wait returns, so the scope holds it throughout as
// far as the analysis can tell.
class SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex) ACQUIRE(mutex) : FLock(mutex.FMutex) {}
  ~TMutexLock() RELEASE() {}
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

  // Gives the mutex up for Body and holds it again afterwards, also when Body throws.
  template <class Body>
  void Unlocked(Body body) {
    FLock.unlock();
    struct TRelock {
      std::unique_lock<std::mutex>& Lock;
      ~TRelock() { Lock.lock(); }
    } relock{FLock};
    body();
  }

  std::unique_lock<std::mutex>& Native() { return FLock; }

 private:
  std::unique_lock<std::mutex> FLock;
};
