#include "cli/SigintBreak.h"

#include <atomic>
#include <csignal>

namespace {

// The request that SIGINT raises; the handler may only touch lock-free atomics.
std::atomic<TBreakRequest*> requestOnSigint{nullptr};
static_assert(std::atomic<TBreakRequest*>::is_always_lock_free);

extern "C" void RaiseBreakRequest(int) {
  if (TBreakRequest* request = requestOnSigint.load()) request->Raise();
}

void InstallSigintHandler(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

TSigintBreak::TSigintBreak(TBreakRequest& request) {
  requestOnSigint = &request;
  // SA_RESETHAND: the handler serves once, so a second Ctrl+C ends the process.
  InstallSigintHandler(&RaiseBreakRequest, SA_RESTART | SA_RESETHAND);
}

TSigintBreak::~TSigintBreak() {
  InstallSigintHandler(SIG_DFL, 0);
  requestOnSigint = nullptr;
}
