#include "util/SystemMemory.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "util/ControlGroups.h"

namespace {

std::optional<uint64_t> SoftLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<uint64_t>(limit.rlim_cur);
}

// The value of the "Key: N kB" line of a /proc file, in bytes.
std::optional<uint64_t> KibibyteField(const std::string& path, std::string_view key) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream value(line.substr(key.size()));
    uint64_t kibibytes = 0;
    if (value >> kibibytes) return kibibytes * 1024;
  }
  return std::nullopt;
}

// The number that is the whole content of a control group file; "max" (unlimited) is none.
std::optional<uint64_t> NumberFile(const std::string& path) {
  std::ifstream file(path);
  uint64_t number = 0;
  if (file >> number) return number;
  return std::nullopt;
}

std::optional<uint64_t> Least(std::optional<uint64_t> a, std::optional<uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

std::optional<uint64_t> Headroom(std::optional<uint64_t> limit, std::optional<uint64_t> used) {
  if (!limit) return std::nullopt;
  const uint64_t taken = used.value_or(0);
  return *limit > taken ? *limit - taken : 0;
}

// What the limits of the group and of every group above it (up to the mount point) leave.
std::optional<uint64_t> GroupHeadroom(const TGroupChain& chain) {
  const std::string limitFile = chain.Version2 ? "/memory.max" : "/memory.limit_in_bytes";
  const std::string usageFile = chain.Version2 ? "/memory.current" : "/memory.usage_in_bytes";
  std::optional<uint64_t> least;
  for (const std::string& directory : chain.Directories)
    least = Least(least,
                  Headroom(NumberFile(directory + limitFile), NumberFile(directory + usageFile)));
  return least;
}

}  // namespace

TMemorySources SystemMemorySources(unsigned threads) {
  return {"", SoftLimit(RLIMIT_AS), SoftLimit(RLIMIT_DATA), threads * ThreadStackBytes()};
}

uint64_t ThreadStackBytes() {
  pthread_attr_t attributes;
  size_t stack = size_t{8} << 20;  // the usual default, should the system not tell
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }
  return stack + static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

void ShareMallocArenaUnderAddressLimit() {
#ifdef __GLIBC__
  if (SoftLimit(RLIMIT_AS)) mallopt(M_ARENA_MAX, 1);
#endif
}

std::optional<uint64_t> UsableMemoryBytes(const TMemorySources& sources) {
  const std::string status = sources.Root + "/proc/self/status";
  std::optional<uint64_t> least = KibibyteField(sources.Root + "/proc/meminfo", "MemAvailable:");
  // Thread stacks are private writable mappings: the data limit counts them too.
  const auto mapped = [&](std::string_view key) {
    return std::optional<uint64_t>(KibibyteField(status, key).value_or(0) +
                                   sources.AddressSpaceToCome);
  };
  least = Least(least, Headroom(sources.AddressSpaceLimit, mapped("VmSize:")));
  least = Least(least, Headroom(sources.DataLimit, mapped("VmData:")));
  for (const TGroupChain& chain : ControlGroupChains(sources.Root, "memory"))
    least = Least(least, GroupHeadroom(chain));
  return least;
}
