#pragma once

#include <cstdint>

// Bytes of memory the machine can still give this process without swapping (MemAvailable of
// /proc/meminfo), or 0 when the system does not tell.
uint64_t AvailableMemoryBytes();
