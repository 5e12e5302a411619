#pragma once

#include <string>
#include <vector>

// The control groups of this process, as the figures of its limits are read from them.

// One mounted control group hierarchy that the process stands in: the directory of its own group
// and those of every group above it, up to the mount point (own group first).
struct TGroupChain {
  bool Version2 = false;
  std::vector<std::string> Directories;
};

// The chains of the mounted hierarchies, under Root (empty for the running system; a directory
// that imitates it in tests): every cgroup v2 hierarchy, and every cgroup v1 hierarchy that holds
// the controller Version1Controller ("memory", say).
std::vector<TGroupChain> ControlGroupChains(const std::string& root,
                                            const std::string& version1Controller);
