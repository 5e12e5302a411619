/*
 * Checks the two numbers that bound the worker threads. The CPU count is computed against small
 * fake system trees holding a mount table, a group path and quota files, so that cgroup limits can
 * be posed without touching the machine's own; one further test pins a real child process. The
 * parser for the user's number is driven by a table in which a refused text yields no value.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "FakeRoot.h"
#include "ThreadCount.h"

// How many threads the work may use: the CPUs of the process, and what a user asks for.

namespace {

const std::string kVersion2Mount =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";

TEST(UsableCpuCountTest, TheAffinityMaskBoundedByTheTightestCpuQuotaAbove) {
  // Each quota line is a time and a period whose ratio is rounded up: 250000 / 100000 = 2.5 gives
  // 3, 150000 / 100000 = 1.5 gives 2, and 5000 / 100000 = 0.05 gives 1. The result is the smallest
  // of these and Affinity.
  const struct {
    const char* Name;
    std::string OwnQuota;     // cpu.max of the process's group; "" for no file
    std::string ParentQuota;  // cpu.max of the group above it
    unsigned Affinity;
    unsigned Expected;
  } cases[] = {
      {"no quota anywhere", "max 100000\n", "max 100000\n", 12, 12},
      {"no cpu.max files", "", "", 12, 12},
      {"a quota of 2.5 CPUs counts 3", "250000 100000\n", "max 100000\n", 12, 3},
      {"the parent's quota is tighter", "400000 100000\n", "150000 100000\n", 12, 2},
      {"the affinity is tighter than the quota", "800000 100000\n", "", 4, 4},
      {"a quota below one CPU still leaves one", "5000 100000\n", "", 8, 1},
      {"a file that is no quota is left aside", "lots 100000\n", "", 6, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFakeRoot system;
    system.Write("/proc/self/mountinfo", kVersion2Mount);
    system.Write("/proc/self/cgroup", "0::/user.slice/app\n");
    // An absent file and one saying max are separate cases, so an empty quota writes no file.
    if (!c.OwnQuota.empty()) system.Write("/sys/fs/cgroup/user.slice/app/cpu.max", c.OwnQuota);
    if (!c.ParentQuota.empty()) system.Write("/sys/fs/cgroup/user.slice/cpu.max", c.ParentQuota);
    EXPECT_EQ(UsableCpuCount(system.Root(), c.Affinity), c.Expected);
  }
  const TFakeRoot nothing;
  EXPECT_EQ(UsableCpuCount(nothing.Root(), 0), 1u) << "at least one";
}

// In a child process pinned to one CPU, as taskset pins a program.
TEST(UsableCpuCountTest, FollowsTheAffinityMaskOfTheProcess) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  int first = 0;
  while (!CPU_ISSET(first, &own)) ++first;
  // The pinning is done in a child so that later tests keep the full mask; the exit status tells a
  // refused pinning (2) from a wrong count (1).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(2);
    _exit(UsableCpuCount() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A quota may lower the count below the mask, hence no equality.
  EXPECT_LE(UsableCpuCount(), static_cast<unsigned>(CPU_COUNT(&own)));
}

TEST(ParseThreadCountTest, TakesAWholeNumberFromOneToTheLargestAndNothingElse) {
  const struct {
    const char* Text;
    std::optional<unsigned> Count;
  } cases[] = {
      {"1", 1u},
      {"7", 7u},
      {"1024", kMaxThreads},
      {"0", std::nullopt},
      {"1025", std::nullopt},
      {"-2", std::nullopt},
      {"+2", std::nullopt},
      {"", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"2x", std::nullopt},
      {"0x10", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseThreadCount(c.Text), c.Count) << '"' << c.Text << '"';
}

}  // namespace
