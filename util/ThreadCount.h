#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// A thread count as a user writes it (an option, an environment variable): a decimal whole number
// from 1 to kMaxThreads and nothing else; none for any other text.
std::optional<unsigned> ParseThreadCount(std::string_view text);

// What a thread count must be, as messages say it: "a whole number from 1 to 1024".
std::string ThreadCountRule();

// The threads that the environment variable SENTORIA_THREADS asks for, Variable being its value
// (none or empty: not set, and then the CPUs this process may run on). Throws
// std::invalid_argument, saying why, for a value that is not a thread count.
unsigned ThreadCountOfVariable(const char* variable);
