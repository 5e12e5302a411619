#include "ThreadCount.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "ControlGroups.h"
#include "Utf8.h"

namespace {

// The CPUs of the affinity mask; the machine's count when the mask cannot be read.
unsigned AffinityCpuCount() {
  // The mask is asked for in ever larger sets, for machines of more CPUs than a cpu_set_t holds.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    const auto free = [](cpu_set_t* set) { CPU_FREE(set); };
    const std::unique_ptr<cpu_set_t, decltype(free)> set(CPU_ALLOC(cpus), free);
    if (!set) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set.get());
    if (sched_getaffinity(0, size, set.get()) == 0)
      return static_cast<unsigned>(CPU_COUNT_S(size, set.get()));
    if (errno != EINVAL) break;
  }
  return std::thread::hardware_concurrency();
}

// The CPUs that the quota of a group's cpu.max ("max 100000", or "150000 100000": quota and
// period in microseconds) allows, rounded up; none without a quota.
std::optional<uint64_t> QuotaCpus(const std::string& directory) {
  std::ifstream file(directory + "/cpu.max");
  std::string quota;
  uint64_t period = 0;
  if (!(file >> quota >> period) || quota == "max" || period == 0) return std::nullopt;
  uint64_t microseconds = 0;
  const auto [end, error] =
      std::from_chars(quota.data(), quota.data() + quota.size(), microseconds);
  if (error != std::errc() || end != quota.data() + quota.size()) return std::nullopt;
  return (microseconds + period - 1) / period;
}

}  // namespace

unsigned UsableCpuCount() {
  return UsableCpuCount("", AffinityCpuCount());
}

unsigned UsableCpuCount(const std::string& root, unsigned affinityCpus) {
  uint64_t cpus = affinityCpus;
  for (const TGroupChain& chain : ControlGroupChains(root, "cpu")) {
    if (!chain.Version2) continue;
    for (const std::string& directory : chain.Directories)
      if (const std::optional<uint64_t> quota = QuotaCpus(directory)) cpus = std::min(cpus, *quota);
  }
  return static_cast<unsigned>(std::clamp<uint64_t>(cpus, 1, kMaxThreads));
}

std::optional<unsigned> ParseThreadCount(std::string_view text) {
  unsigned count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count < 1 || count > kMaxThreads)
    return std::nullopt;
  return count;
}

std::string ThreadCountRule() {
  return "a whole number from 1 to " + std::to_string(kMaxThreads);
}

unsigned ThreadCountOfVariable(const char* variable) {
  if (!variable || !*variable) return UsableCpuCount();
  const std::optional<unsigned> count = ParseThreadCount(variable);
  if (!count)
    throw std::invalid_argument("the environment variable SENTORIA_THREADS needs " +
                                ThreadCountRule() + ", not '" + QuotedForMessage(variable) + "'");
  return *count;
}
