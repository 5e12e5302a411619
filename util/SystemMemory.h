#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How much memory this process may still take, from every limit the system sets on it.

// Where the figures come from: the root of the file tree that holds /proc and the control groups
// (empty for the running system; a directory that imitates it in tests), the process's soft
// resource limits, in bytes, with no value for an unlimited one, and the address space that the
// process is about to map besides what it maps now (the stacks of threads still to start).
struct TMemorySources {
  std::string Root;
  std::optional<uint64_t> AddressSpaceLimit;  // RLIMIT_AS
  std::optional<uint64_t> DataLimit;          // RLIMIT_DATA
  uint64_t AddressSpaceToCome = 0;            // the stacks of the threads still to start
};

// The running system and this process's resource limits; Threads threads still to start.
TMemorySources SystemMemorySources(unsigned threads = 0);

// The address space a thread's stack takes: the default stack size of a new thread and its guard
// page.
uint64_t ThreadStackBytes();

// Under an address-space limit, the C library's malloc of GNU systems would reserve 64 MiB of
// address space for each thread that allocates (an arena of its own), so that a few threads take
// up a limit that the memory they use leaves far from full; makes the threads share the main
// arena instead. Nothing without that limit, or with another C library.
void ShareMallocArenaUnderAddressLimit();

// What one limit leaves this process, and what it is made of.
struct TMemoryHeadroom {
  enum class TLimit { Available, AddressSpace, Data, ControlGroup };
  TLimit Limit = TLimit::Available;
  uint64_t Bytes = 0;        // what the limit leaves
  uint64_t LimitBytes = 0;   // the limit (for Available, the machine's available memory)
  uint64_t TakenBytes = 0;   // what the process (for ControlGroup, the group) takes of it already
  uint64_t ToComeBytes = 0;  // the address space to come, counted against it
};

// The limit that leaves the least, of: the machine's available memory (MemAvailable of
// /proc/meminfo), the address-space and data limits less what the process maps already (VmSize,
// VmData of /proc/self/status) and the address space to come, and the memory limit less the usage
// of the process's control group and each group above it (cgroup v2 memory.max and memory.current;
// v1 memory.limit_in_bytes and memory.usage_in_bytes); of equal ones the first in this order.
// Nothing when no figure can be had.
std::optional<TMemoryHeadroom> TightestMemoryLimit(
    const TMemorySources& sources = SystemMemorySources());
// What the tightest limit leaves.
std::optional<uint64_t> UsableMemoryBytes(const TMemorySources& sources = SystemMemorySources());

// The peak of this process's resident memory so far (getrusage's ru_maxrss), in bytes; nothing
// when the system does not tell it.
std::optional<uint64_t> PeakResidentBytes();
