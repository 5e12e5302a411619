#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How much memory this process may still take, from every limit the system sets on it.

// Where the figures come from: the root of the file tree that holds /proc and the control groups
// (empty for the running system; a directory that imitates it in tests) and the process's soft
// resource limits, in bytes, with no value for an unlimited one.
struct TMemorySources {
  std::string Root;
  std::optional<uint64_t> AddressSpaceLimit;  // RLIMIT_AS
  std::optional<uint64_t> DataLimit;          // RLIMIT_DATA
};

// The running system and this process's resource limits.
TMemorySources SystemMemorySources();

// The least of what each limit leaves: the machine's available memory (MemAvailable of
// /proc/meminfo), the address-space and data limits less what the process maps already (VmSize,
// VmData of /proc/self/status), and the memory limit less the usage of the process's control
// group and each group above it (cgroup v2 memory.max and memory.current; v1 memory.limit_in_bytes
// and memory.usage_in_bytes). Nothing when no figure can be had.
std::optional<uint64_t> UsableMemoryBytes(const TMemorySources& sources = SystemMemorySources());
