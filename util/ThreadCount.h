#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// How many threads the program's parallel work may use.

// The most threads a setting may ask for.
constexpr unsigned kMaxThreads = 1024;

// The CPUs this process may run on: those of its affinity mask (as taskset sets it), fewer when
// the cgroup v2 CPU quota (cpu.max) of its group or of a group above it allows less (quota over
// period, rounded up); at least 1.
unsigned UsableCpuCount();
// The same from an imitation of the system's files under Root (see ControlGroupChains) and an
// affinity mask of AffinityCpus CPUs.
unsigned UsableCpuCount(const std::string& root, unsigned affinityCpus);

// The CPU time of the CPUs this process may run on, at one moment: how long they have been idle
// (idle and iowait in /proc/stat) and how long this process has run, beside the steady clock.
struct TCpuTimes {
  std::chrono::steady_clock::time_point At;
  std::chrono::duration<double> Idle{};
  std::chrono::duration<double> Own{};
};
// The times now, of the CPUs of the affinity mask; none when /proc/stat cannot be read.
std::optional<TCpuTimes> ReadCpuTimes();
// The idle time of the CPUs numbered Cpus (all of them when empty) in ProcStat, the text of
// /proc/stat, counted in TicksPerSecond; none when it has none of those CPUs.
std::optional<std::chrono::duration<double>> IdleTime(std::string_view procStat,
                                                      const std::vector<unsigned>& cpus,
                                                      double ticksPerSecond);
// The CPUs that this process had to itself between two readings, on average: those idle, and
// those it ran on (the rest ran other work).
double FreeCpus(const TCpuTimes& earlier, const TCpuTimes& later);
// The threads, of at most Limit, for work whose threads wait for one another at every step:
// one a free CPU (FreeCpus, rounded), since a thread that shares its CPU with other work holds all
// the others up; but no fewer than half of Limit (rounded up), since on a machine busier than its
// CPUs all work shares them, and fewer threads then only get a smaller share.
unsigned ThreadsForFreeCpus(double freeCpus, unsigned limit);

// A thread count as a user writes it (an option, an environment variable): a decimal whole number
// from 1 to kMaxThreads and nothing else; none for any other text.
std::optional<unsigned> ParseThreadCount(std::string_view text);

// What a thread count must be, as messages say it: "a whole number from 1 to 1024".
std::string ThreadCountRule();

// A value of SENTORIA_THREADS that is no thread count; what() says so, Value() is the value as it
// was set, for a front that says it in its own words.
class TThreadCountError : public std::invalid_argument {
 public:
  explicit TThreadCountError(std::string value);
  const std::string& Value() const { return FValue; }

 private:
  std::string FValue;
};

// The threads that the environment variable SENTORIA_THREADS asks for: the one reading of it, for
// the console, the module and the window alike. None when it is not set or empty: the work takes
// the default count (std::nullopt is the default count everywhere). Throws TThreadCountError for a
// value that is not a thread count.
std::optional<unsigned> ThreadCountOfEnvironment();
