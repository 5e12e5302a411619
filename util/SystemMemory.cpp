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

// The headroom of Limit against what is Taken and To come, when there is such a limit.
std::optional<TMemoryHeadroom> HeadroomOf(TMemoryHeadroom::TLimit kind,
                                          std::optional<uint64_t> limit, uint64_t taken,
                                          uint64_t toCome) {
  if (!limit) return std::nullopt;
  const uint64_t used = taken + toCome;
  return TMemoryHeadroom{kind, *limit > used ? *limit - used : 0, *limit, taken, toCome};
}

// Keeps in Tightest the headroom that leaves less; of equal ones, the one kept.
void KeepTighter(std::optional<TMemoryHeadroom>& tightest,
                 const std::optional<TMemoryHeadroom>& candidate) {
  if (candidate && (!tightest || candidate->Bytes < tightest->Bytes)) tightest = candidate;
}

// What the limits of the group and of every group above it (up to the mount point) leave.
void KeepGroupHeadroom(const TGroupChain& chain, std::optional<TMemoryHeadroom>& tightest) {
  const std::string limitFile = chain.Version2 ? "/memory.max" : "/memory.limit_in_bytes";
  const std::string usageFile = chain.Version2 ? "/memory.current" : "/memory.usage_in_bytes";
  for (const std::string& directory : chain.Directories)
    KeepTighter(tightest,
                HeadroomOf(TMemoryHeadroom::TLimit::ControlGroup, NumberFile(directory + limitFile),
                           NumberFile(directory + usageFile).value_or(0), 0));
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

std::optional<TMemoryHeadroom> TightestMemoryLimit(const TMemorySources& sources) {
  using TLimit = TMemoryHeadroom::TLimit;
  const std::string status = sources.Root + "/proc/self/status";
  std::optional<TMemoryHeadroom> tightest;
  KeepTighter(tightest,
              HeadroomOf(TLimit::Available,
                         KibibyteField(sources.Root + "/proc/meminfo", "MemAvailable:"), 0, 0));
  // Thread stacks are private writable mappings: the data limit counts them too.
  KeepTighter(tightest,
              HeadroomOf(TLimit::AddressSpace, sources.AddressSpaceLimit,
                         KibibyteField(status, "VmSize:").value_or(0), sources.AddressSpaceToCome));
  KeepTighter(tightest,
              HeadroomOf(TLimit::Data, sources.DataLimit,
                         KibibyteField(status, "VmData:").value_or(0), sources.AddressSpaceToCome));
  for (const TGroupChain& chain : ControlGroupChains(sources.Root, "memory"))
    KeepGroupHeadroom(chain, tightest);
  return tightest;
}

std::optional<uint64_t> UsableMemoryBytes(const TMemorySources& sources) {
  const std::optional<TMemoryHeadroom> tightest = TightestMemoryLimit(sources);
  if (!tightest) return std::nullopt;
  return tightest->Bytes;
}

std::optional<uint64_t> PeakResidentBytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss <= 0) return std::nullopt;
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts it in KiB
}
