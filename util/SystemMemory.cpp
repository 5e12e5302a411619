#include "SystemMemory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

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

// A mounted control group hierarchy that holds the memory controller.
struct TMemoryHierarchy {
  bool Version2 = false;
  std::string MountRoot;  // the group the mount shows at its mount point
  std::string MountPoint;
};

std::vector<TMemoryHierarchy> MemoryHierarchies(const std::string& root) {
  std::vector<TMemoryHierarchy> hierarchies;
  std::ifstream mountinfo(root + "/proc/self/mountinfo");
  for (std::string line; std::getline(mountinfo, line);) {
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, device, mountRoot, mountPoint, word;
    fields >> id >> parent >> device >> mountRoot >> mountPoint;
    while (fields >> word && word != "-") {
    }
    std::string type, source, superOptions;
    fields >> type >> source >> superOptions;
    const bool version1 =
        type == "cgroup" && ("," + superOptions + ",").find(",memory,") != std::string::npos;
    if (type == "cgroup2" || version1)
      hierarchies.push_back({type == "cgroup2", mountRoot, mountPoint});
  }
  return hierarchies;
}

// The group of this process in a hierarchy, from /proc/self/cgroup: the "0::" line for cgroup
// v2, the line whose controllers include "memory" for v1.
std::optional<std::string> OwnGroup(const std::string& root, bool version2) {
  std::ifstream groups(root + "/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool fits = version2 ? line.compare(0, first, "0") == 0 && controllers.empty()
                               : ("," + controllers + ",").find(",memory,") != std::string::npos;
    if (fits) return line.substr(second + 1);
  }
  return std::nullopt;
}

// What the limits of the group and of every group above it (up to the mount point) leave.
std::optional<uint64_t> GroupHeadroom(const std::string& root, const TMemoryHierarchy& hierarchy) {
  std::optional<std::string> group = OwnGroup(root, hierarchy.Version2);
  if (!group) return std::nullopt;
  // Inside a mount of a group below the root, the process's path starts with that group.
  if (hierarchy.MountRoot != "/") {
    if (group->compare(0, hierarchy.MountRoot.size(), hierarchy.MountRoot) != 0)
      return std::nullopt;
    group->erase(0, hierarchy.MountRoot.size());
  }
  const std::string limitFile = hierarchy.Version2 ? "/memory.max" : "/memory.limit_in_bytes";
  const std::string usageFile = hierarchy.Version2 ? "/memory.current" : "/memory.usage_in_bytes";
  std::optional<uint64_t> least;
  std::string relative = *group;
  while (true) {
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    const std::string directory = root + hierarchy.MountPoint + relative;
    least = Least(least,
                  Headroom(NumberFile(directory + limitFile), NumberFile(directory + usageFile)));
    if (relative.empty()) break;
    const size_t parent = relative.rfind('/');
    relative.erase(parent == std::string::npos ? 0 : parent);
  }
  return least;
}

}  // namespace

TMemorySources SystemMemorySources() {
  return {"", SoftLimit(RLIMIT_AS), SoftLimit(RLIMIT_DATA)};
}

std::optional<uint64_t> UsableMemoryBytes(const TMemorySources& sources) {
  const std::string status = sources.Root + "/proc/self/status";
  std::optional<uint64_t> least = KibibyteField(sources.Root + "/proc/meminfo", "MemAvailable:");
  least = Least(least, Headroom(sources.AddressSpaceLimit, KibibyteField(status, "VmSize:")));
  least = Least(least, Headroom(sources.DataLimit, KibibyteField(status, "VmData:")));
  for (const TMemoryHierarchy& hierarchy : MemoryHierarchies(sources.Root))
    least = Least(least, GroupHeadroom(sources.Root, hierarchy));
  return least;
}
