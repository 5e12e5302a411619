/*
 * Determines how many threads the process should run. The CPU count starts from the affinity mask
 * and is lowered by the cgroup v2 quotas of the process's group and its ancestors. To follow the
 * current load, two ReadCpuTimes samples go to FreeCpus, whose result ThreadsForFreeCpus turns
 * into a thread count within a limit. A count set in the environment is parsed separately and,
 * when malformed, raises an error instead of being ignored. No state is kept between calls.
 */
#include "util/ThreadCount.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

#include "util/ControlGroups.h"
#include "util/Utf8.h"

namespace {

// The numbers of the CPUs of the affinity mask; none when the mask cannot be read.
std::optional<std::vector<unsigned>> AffinityCpus() {
  // The mask is asked for in ever larger sets, for machines of more CPUs than a cpu_set_t holds.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    const auto free = [](cpu_set_t* set) { CPU_FREE(set); };
    const std::unique_ptr<cpu_set_t, decltype(free)> set(CPU_ALLOC(cpus), free);
    if (!set) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set.get());
    if (sched_getaffinity(0, size, set.get()) == 0) {
      std::vector<unsigned> numbers;
      for (int cpu = 0; cpu < cpus; ++cpu)
        if (CPU_ISSET_S(cpu, size, set.get())) numbers.push_back(static_cast<unsigned>(cpu));
      return numbers;
    }
    // EINVAL is the kernel's answer to a set smaller than its own mask, so the loop tries again
    // with twice the size; other errors end it.
    if (errno != EINVAL) break;
  }
  return std::nullopt;
}

// The CPUs of the affinity mask; the machine's count when the mask cannot be read.
unsigned AffinityCpuCount() {
  const std::optional<std::vector<unsigned>> cpus = AffinityCpus();
  // hardware_concurrency may return 0 when the count is unknown; UsableCpuCount raises that to 1.
  return cpus ? static_cast<unsigned>(cpus->size()) : std::thread::hardware_concurrency();
}

// The CPUs that the quota of a group's cpu.max ("max 100000", or "150000 100000": quota and
// period in microseconds) allows, rounded up; none without a quota.
std::optional<uint64_t> QuotaCpus(const std::string& directory) {
  std::ifstream file(directory + "/cpu.max");
  std::string quota;
  uint64_t period = 0;
  // A missing or unreadable file fails the extraction too and so counts as no quota.
  if (!(file >> quota >> period) || quota == "max" || period == 0) return std::nullopt;
  uint64_t microseconds = 0;
  const auto [end, error] =
      std::from_chars(quota.data(), quota.data() + quota.size(), microseconds);
  if (error != std::errc() || end != quota.data() + quota.size()) return std::nullopt;
  // Rounds up: 150000 over 100000 gives 249999 / 100000 = 2.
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
    // A group is also bound by the quotas above it, so the smallest along the chain decides.
    for (const std::string& directory : chain.Directories)
      if (const std::optional<uint64_t> quota = QuotaCpus(directory)) cpus = std::min(cpus, *quota);
  }
  return static_cast<unsigned>(std::clamp<uint64_t>(cpus, 1, kMaxThreads));
}

std::optional<std::chrono::duration<double>> IdleTime(std::string_view procStat,
                                                      const std::vector<unsigned>& cpus,
                                                      double ticksPerSecond) {
  // Lines "cpuN user nice system idle iowait ...", after the "cpu" line of all CPUs together.
  uint64_t ticks = 0;
  bool found = false;
  while (!procStat.empty()) {
    const size_t end = std::min(procStat.find('\n'), procStat.size());
    std::string_view line = procStat.substr(0, end);
    procStat.remove_prefix(std::min(end + 1, procStat.size()));
    unsigned cpu = 0;
    if (line.substr(0, 3) != "cpu") continue;
    const auto [numberEnd, error] =
        std::from_chars(line.data() + 3, line.data() + line.size(), cpu);
    // The total line has a space right after "cpu", so no number parses there and it is skipped;
    // counting it would add each CPU's idle time twice.
    if (error != std::errc() || numberEnd == line.data() + line.size() || *numberEnd != ' ')
      continue;
    if (!cpus.empty() && std::find(cpus.begin(), cpus.end(), cpu) == cpus.end()) continue;
    line.remove_prefix(static_cast<size_t>(numberEnd - line.data()));
    uint64_t fields[5] = {};
    bool whole = true;
    for (uint64_t& field : fields) {
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      const auto [fieldEnd, fieldError] =
          std::from_chars(line.data(), line.data() + line.size(), field);
      // A line with fewer than five numbers fails here and adds nothing to the sum, not even the
      // fields it has.
      whole = whole && fieldError == std::errc();
      line.remove_prefix(static_cast<size_t>(fieldEnd - line.data()));
    }
    if (!whole) continue;
    ticks += fields[3] + fields[4];
    found = true;
  }
  if (!found || ticksPerSecond <= 0) return std::nullopt;
  return std::chrono::duration<double>(static_cast<double>(ticks) / ticksPerSecond);
}

std::optional<TCpuTimes> ReadCpuTimes() {
  std::ifstream file("/proc/stat");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  timespec own{};
  const std::optional<std::vector<unsigned>> cpus = AffinityCpus();
  const std::optional<std::chrono::duration<double>> idle = IdleTime(
      text, cpus.value_or(std::vector<unsigned>{}), static_cast<double>(sysconf(_SC_CLK_TCK)));
  if (!idle || clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own) != 0) return std::nullopt;
  return TCpuTimes{.At = std::chrono::steady_clock::now(),
                   .Idle = *idle,
                   .Own = std::chrono::seconds(own.tv_sec) + std::chrono::nanoseconds(own.tv_nsec)};
}

double FreeCpus(const TCpuTimes& earlier, const TCpuTimes& later) {
  const std::chrono::duration<double> wall = later.At - earlier.At;
  if (wall.count() <= 0) return 0.0;
  // The process's own CPU time counts as free, since it holds those CPUs itself: over 2 s, 6 s
  // more idle and 4 s more own time give (6 + 4) / 2 = 5 CPUs.
  return std::max(0.0, ((later.Idle - earlier.Idle) + (later.Own - earlier.Own)) / wall);
}

unsigned ThreadsForFreeCpus(double freeCpus, unsigned limit) {
  const double rounded = std::round(std::clamp(freeCpus, 0.0, static_cast<double>(limit)));
  // The result stays at or above half the limit, rounded up, however busy the machine: with limit
  // 8, 2.6 free CPUs round to 3 and become 4, while 5.4 gives 5. A limit of 0 gives 1.
  return std::clamp(static_cast<unsigned>(rounded), std::max(1u, (limit + 1) / 2),
                    std::max(1u, limit));
}

std::optional<unsigned> ParseThreadCount(std::string_view text) {
  unsigned count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // Requiring the end to be reached rejects trailing characters, as in "8x"; too large a number
  // sets error.
  if (error != std::errc() || end != text.data() + text.size() || count < 1 || count > kMaxThreads)
    return std::nullopt;
  return count;
}

std::string ThreadCountRule() {
  return "a whole number from 1 to " + std::to_string(kMaxThreads);
}

// The base class is built before FValue, so the message reads value before it is moved from.
TThreadCountError::TThreadCountError(std::string value)
    : std::invalid_argument("the environment variable SENTORIA_THREADS needs " + ThreadCountRule() +
                            ", not '" + QuotedForMessage(value) + "'"),
      FValue(std::move(value)) {}

std::optional<unsigned> ThreadCountOfEnvironment() {
  const char* variable = std::getenv("SENTORIA_THREADS");
  // An empty variable counts as unset.
  if (!variable || !*variable) return std::nullopt;
  const std::optional<unsigned> count = ParseThreadCount(variable);
  if (!count) throw TThreadCountError(variable);
  return *count;
}
