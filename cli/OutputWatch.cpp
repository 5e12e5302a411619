#include "cli/OutputWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

TOutputWatch::TOutputWatch(int descriptor, std::function<void(int error)> failed)
    : FFailed(std::move(failed)) {
  // Without the pipe that stops it there is no watch; writes still find the failure.
  if (pipe2(FStop, O_CLOEXEC) != 0) return;
  FThread = std::thread([this, descriptor] { Watch(descriptor); });
}

TOutputWatch::~TOutputWatch() {
  if (FStop[1] >= 0) close(FStop[1]);
  if (FThread.joinable()) FThread.join();
  if (FStop[0] >= 0) close(FStop[0]);
}

void TOutputWatch::Watch(int descriptor) {
  // No events asked for: poll reports only the failures, which it always reports.
  pollfd watched[2] = {{descriptor, 0, 0}, {FStop[0], POLLIN, 0}};
  while (true) {
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    const short failure = watched[0].revents;
    if (failure & POLLNVAL) return FFailed(EBADF);
    if (failure & POLLERR) return FFailed(EPIPE);
    if (failure & POLLHUP) return FFailed(EIO);
  }
}
