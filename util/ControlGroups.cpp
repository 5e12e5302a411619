#include "util/ControlGroups.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace {

bool ListHolds(const std::string& commaList, const std::string& name) {
  return ("," + commaList + ",").find("," + name + ",") != std::string::npos;
}

// A mounted control group hierarchy.
struct THierarchy {
  bool Version2 = false;
  std::string MountRoot;  // the group the mount shows at its mount point
  std::string MountPoint;
};

std::vector<THierarchy> Hierarchies(const std::string& root, const std::string& controller) {
  std::vector<THierarchy> hierarchies;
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
    const bool version1 = type == "cgroup" && ListHolds(superOptions, controller);
    if (type == "cgroup2" || version1)
      hierarchies.push_back({type == "cgroup2", mountRoot, mountPoint});
  }
  return hierarchies;
}

// The group of this process in a hierarchy, from /proc/self/cgroup: the "0::" line for cgroup
// v2, the line whose controllers include Controller for v1.
std::optional<std::string> OwnGroup(const std::string& root, bool version2,
                                    const std::string& controller) {
  std::ifstream groups(root + "/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool fits = version2 ? line.compare(0, first, "0") == 0 && controllers.empty()
                               : ListHolds(controllers, controller);
    if (fits) return line.substr(second + 1);
  }
  return std::nullopt;
}

}  // namespace

std::vector<TGroupChain> ControlGroupChains(const std::string& root,
                                            const std::string& version1Controller) {
  std::vector<TGroupChain> chains;
  for (const THierarchy& hierarchy : Hierarchies(root, version1Controller)) {
    std::optional<std::string> group = OwnGroup(root, hierarchy.Version2, version1Controller);
    if (!group) continue;
    // Inside a mount of a group below the root, the process's path starts with that group.
    if (hierarchy.MountRoot != "/") {
      if (group->compare(0, hierarchy.MountRoot.size(), hierarchy.MountRoot) != 0) continue;
      group->erase(0, hierarchy.MountRoot.size());
    }
    TGroupChain chain{hierarchy.Version2, {}};
    std::string relative = *group;
    while (true) {
      while (!relative.empty() && relative.back() == '/') relative.pop_back();
      chain.Directories.push_back(root + hierarchy.MountPoint + relative);
      if (relative.empty()) break;
      const size_t parent = relative.rfind('/');
      relative.erase(parent == std::string::npos ? 0 : parent);
    }
    chains.push_back(std::move(chain));
  }
  return chains;
}
