/*
 * Checks how the number of threads is worked out, from the CPUs a process may use to the number a
 * user types. Most tests feed fixed text or figures to one function and compare the result with a
 * table, so they do not depend on the machine. CPU quotas come from files written under a
 * temporary root that stands in for the system's. One test looks at the real machine instead, and
 * does its pinning in a forked child so that the test program's own affinity stays as it was.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FakeRoot.h"
#include "util/ThreadCount.h"

// How many threads the work may use: the CPUs of the process, and what a user asks for.

namespace {

// The mount's root is "/", so a group's path from /proc/self/cgroup follows the mount point
// directly: /user.slice/app becomes /sys/fs/cgroup/user.slice/app, where the cases below put
// cpu.max.
const std::string kVersion2Mount =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";

// Each file holds a quota and a period, and a fraction of a CPU is rounded up: 250000 / 100000 =
// 2.5 gives 3, 150000 / 100000 = 1.5 gives 2, and 5000 / 100000 = 0.05 gives 1.
TEST(UsableCpuCountTest, TheAffinityMaskBoundedByTheTightestCpuQuotaAbove) {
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
    // An empty text writes no file at all, so these cases stand for a missing cpu.max and not for
    // an empty one.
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
  // The lowest CPU the process may run on, which need not be CPU 0: pinning the child to a CPU
  // outside the allowed set could fail.
  int first = 0;
  while (!CPU_ISSET(first, &own)) ++first;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it runs none of the test program's exit handlers. Its code
  // tells the outcomes apart: 0 for the right count, 1 for a wrong one, 2 when it could not be
  // pinned.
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
  // At most, not exactly: a CPU quota on the machine may bring the count below the size of the
  // mask.
  EXPECT_LE(UsableCpuCount(), static_cast<unsigned>(CPU_COUNT(&own)));
}

// The idle time of chosen CPUs from a fixed /proc/stat text: idle and iowait of their "cpuN"
// lines, in ticks; the line of all CPUs together and the lines of other things left aside.
TEST(IdleTimeTest, AddsIdleAndIowaitOfTheChosenCpus) {
  // Idle and iowait are the fourth and fifth figures, so cpu0 has 10000 + 100 = 10100 ticks. There
  // is no cpu2, and cpu4 has no figures.
  const std::string stat =
      "cpu  9000 10 3000 50000 700 0 40 5 0 0\n"
      "cpu0 1000 2 300 10000 100 0 10 1 0 0\n"
      "cpu1 2000 3 600 20000 200 0 10 1 0 0\n"
      "cpu3 3000 5 900 20000 400 0 20 3 0 0\n"
      "cpu4 garbage\n"
      "intr 123456 1 2 3\n"
      "ctxt 987654\n"
      "procs_running 3\n";
  const struct {
    const char* Name;
    // An empty list asks for every CPU that has a line.
    std::vector<unsigned> Cpus;
    std::optional<double> Seconds;  // at 100 ticks a second
  } cases[] = {
      {"all of them", {}, (10100 + 20200 + 20400) / 100.0},
      {"one", {1}, 20200 / 100.0},
      {"two, one of them missing", {0, 2, 3}, (10100 + 20400) / 100.0},
      {"none there", {2, 7}, std::nullopt},
      {"a line without figures", {4}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto idle = IdleTime(stat, c.Cpus, 100.0);
    ASSERT_EQ(idle.has_value(), c.Seconds.has_value());
    if (idle) {
      EXPECT_DOUBLE_EQ(idle->count(), *c.Seconds);
    }
  }
  EXPECT_FALSE(IdleTime("", {}, 100.0));
  EXPECT_FALSE(IdleTime("cpu  1 2 3 4 5\n", {}, 100.0)) << "only the line of all CPUs";
}

// The CPUs free for the process between two readings: idle ones and those it ran on itself.
TEST(FreeCpusTest, CountsIdleTimeAndOwnTimeOverTheWallTime) {
  // Builds a reading from plain seconds. The cast is needed because a duration in floating-point
  // seconds does not convert implicitly to the clock's whole ticks.
  const auto at = [](double seconds, double idle, double own) {
    return TCpuTimes{.At = std::chrono::steady_clock::time_point(
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(seconds))),
                     .Idle = std::chrono::duration<double>(idle),
                     .Own = std::chrono::duration<double>(own)};
  };
  // Half a second passes in each of the first three: (104 - 100) / 0.5 = 8 here, and (1 + 3) / 0.5
  // = 8 in the next.
  EXPECT_DOUBLE_EQ(FreeCpus(at(10, 100, 1), at(10.5, 104, 1)), 8.0) << "8 idle";
  EXPECT_DOUBLE_EQ(FreeCpus(at(10, 100, 1), at(10.5, 101, 4)), 8.0) << "2 idle, 6 running it";
  EXPECT_DOUBLE_EQ(FreeCpus(at(10, 100, 1), at(10.5, 100, 1)), 0.0) << "all busy elsewhere";
  EXPECT_DOUBLE_EQ(FreeCpus(at(10, 100, 1), at(10, 104, 1)), 0.0) << "no time between";
}

// The free CPUs are rounded to the nearest whole number, then kept between half the limit, rounded
// up, and the limit. Of 15, 14.4 gives 14, 2.0 is raised to 8 and 20.0 is cut to 15; with a limit
// of 1 the answer stays 1.
TEST(ThreadsForFreeCpusTest, OneAFreeCpuButNoFewerThanHalfTheLimit) {
  const struct {
    double Free;
    unsigned Limit;
    unsigned Threads;
  } cases[] = {
      {15.0, 15, 15}, {14.6, 15, 15}, {14.4, 15, 14}, {7.5, 15, 8},   {7.4, 15, 8},
      {9.2, 15, 9},   {2.0, 15, 8},   {0.0, 15, 8},   {20.0, 15, 15}, {3.0, 4, 3},
      {0.0, 4, 2},    {0.0, 1, 1},    {5.0, 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ThreadsForFreeCpus(c.Free, c.Limit), c.Threads) << c.Free << " of " << c.Limit;
}

// No sign, blank, prefix or trailing character is skipped over. The last case is too large even
// for 64 bits, so it must be refused and not wrap round to some accepted number.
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
