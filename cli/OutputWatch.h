#pragma once

#include <functional>
#include <thread>

// While it lives, a thread of its own waits for the descriptor (standard output) to fail without a
// write: for the reader of a pipe or a socket to leave (POLLERR, POLLHUP) or a terminal to hang up.
// It then calls Failed once, with the error a write would meet (EPIPE, EIO, EBADF), so that a long
// command stops within its next check point instead of at its next printed line. It costs nothing
// while it waits: the system wakes it.
class TOutputWatch {
 public:
  // Failed is called on the watching thread, so it may touch only what is safe to touch from any
  // thread (atomics).
  TOutputWatch(int descriptor, std::function<void(int error)> failed);
  ~TOutputWatch();
  TOutputWatch(const TOutputWatch&) = delete;
  TOutputWatch& operator=(const TOutputWatch&) = delete;

 private:
  void Watch(int descriptor);

  std::function<void(int error)> FFailed;
  int FStop[2] = {-1, -1};  // a pipe whose closed write end ends the watch
  std::thread FThread;
};
