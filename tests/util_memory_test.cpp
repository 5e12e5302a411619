/*
 * Checks how much memory a process is found able to take, and how a database turns that into a
 * budget and an error message. Most tests write imitated system files under a temporary root, hand
 * that root over as the sources, and compare the least headroom with figures worked out by hand in
 * MiB. The last test uses the real system instead: a forked child lowers its own data limit and
 * reports through a pipe what it then sees.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/BrainCore_u.h"
#include "tests/support/FakeRoot.h"
#include "util/SystemMemory.h"

// The memory this process may take, read from an imitation of /proc and the control groups.

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// The system's memory files, imitated.
class TFakeSystem : public TFakeRoot {
 public:
  // The limit ("max", or a number of MiB) and usage (MiB) files of a control group directory.
  void Group(const std::string& directory, bool version2, const std::string& limit,
             uint64_t usageMiB) const {
    // "max" goes into the file as it stands, since std::stoull would throw on it; a number of MiB
    // is written in bytes.
    const auto bytes = [](const std::string& mebibytes) {
      return mebibytes == "max" ? mebibytes : std::to_string(std::stoull(mebibytes) * kMiB);
    };
    Write(directory + (version2 ? "/memory.max" : "/memory.limit_in_bytes"), bytes(limit));
    Write(directory + (version2 ? "/memory.current" : "/memory.usage_in_bytes"),
          std::to_string(usageMiB * kMiB));
  }
  // Both limits start empty, so the real limits of the test process cannot change a result; a test
  // sets those it needs.
  TMemorySources Sources() const { return {Root(), std::nullopt, std::nullopt}; }
};

// The total is twice the available memory, so a result taken from the wrong line would show.
const std::string kMemInfo = "MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\n";  // 8 GiB
// 1024 MiB of address space and 512 MiB of data are mapped already.
const std::string kStatus =
    "Name:\tsentoria\nState:\tS (sleeping)\nVmSize:\t 1048576 kB\nVmData:\t  524288 kB\n";
const std::string kVersion2Mount =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
// Version 1 mounts each controller on its own; the cpu line is there to be passed over.
const std::string kVersion1Mount =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "37 32 0:34 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";

TEST(UsableMemoryTest, TakesTheLeastThatAnyLimitLeaves) {
  {
    SCOPED_TRACE("only the machine's available memory");
    const TFakeSystem system;
    system.Write("/proc/meminfo", kMemInfo);
    EXPECT_EQ(UsableMemoryBytes(system.Sources()), 8192 * kMiB);
  }
  {
    SCOPED_TRACE("cgroup v2: a parent group is tighter than the process's own");
    const TFakeSystem system;
    system.Write("/proc/meminfo", kMemInfo);
    system.Write("/proc/self/mountinfo", kVersion2Mount);
    system.Write("/proc/self/cgroup", "0::/user.slice/app\n");
    system.Group("/sys/fs/cgroup/user.slice/app", true, "1024", 256);
    system.Group("/sys/fs/cgroup/user.slice", true, "512", 400);
    // The parent leaves 512 - 400 = 112 MiB, the own group 1024 - 256 = 768 MiB, the machine 8192
    // MiB.
    EXPECT_EQ(UsableMemoryBytes(system.Sources()), 112 * kMiB);
  }
  {
    SCOPED_TRACE("cgroup v2 without a limit");
    const TFakeSystem system;
    system.Write("/proc/meminfo", kMemInfo);
    system.Write("/proc/self/mountinfo", kVersion2Mount);
    system.Write("/proc/self/cgroup", "0::/app\n");
    system.Group("/sys/fs/cgroup/app", true, "max", 256);
    // A group with "max" sets no bound whatever its usage, which leaves the machine's figure.
    EXPECT_EQ(UsableMemoryBytes(system.Sources()), 8192 * kMiB);
  }
  {
    SCOPED_TRACE("cgroup v2 seen from inside a container: the mount shows the own group");
    const TFakeSystem system;
    system.Write("/proc/self/mountinfo",
                 "30 23 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
    system.Write("/proc/self/cgroup", "0::/docker/abc\n");
    // The mount's root is the process's own group, so the group's files lie right at the mount
    // point and not under /docker/abc below it. No meminfo is written, so 300 - 100 MiB is the one
    // figure there is.
    system.Group("/sys/fs/cgroup", true, "300", 100);
    EXPECT_EQ(UsableMemoryBytes(system.Sources()), 200 * kMiB);
  }
  {
    SCOPED_TRACE("cgroup v1 memory controller, usage beyond the limit");
    const TFakeSystem system;
    system.Write("/proc/meminfo", kMemInfo);
    system.Write("/proc/self/mountinfo", kVersion1Mount);
    system.Write("/proc/self/cgroup", "5:cpu:/\n4:memory:/box\n0::/\n");
    system.Group("/sys/fs/cgroup/memory/box", false, "2048", 1536);
    // The top group's limit is so large that even 9000 MiB of usage leaves far more than the 2048
    // - 1536 = 512 MiB of the box.
    system.Write("/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    system.Write("/sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(9000 * kMiB));
    EXPECT_EQ(UsableMemoryBytes(system.Sources()), 512 * kMiB);
    system.Group("/sys/fs/cgroup/memory/box", false, "2048", 4096);
    // Usage above the limit has to give 0; the plain unsigned difference would wrap to a huge
    // number.
    EXPECT_EQ(UsableMemoryBytes(system.Sources()), 0u);
  }
  {
    SCOPED_TRACE("address-space and data limits less what is mapped already");
    const TFakeSystem system;
    system.Write("/proc/meminfo", kMemInfo);
    system.Write("/proc/self/status", kStatus);
    TMemorySources sources = system.Sources();
    sources.AddressSpaceLimit = 3072 * kMiB;
    // 3072 MiB less the 1024 MiB of VmSize.
    EXPECT_EQ(UsableMemoryBytes(sources), 2048 * kMiB);
    sources.DataLimit = 1024 * kMiB;
    // 1024 MiB less the 512 MiB of VmData, now the tighter of the two.
    EXPECT_EQ(UsableMemoryBytes(sources), 512 * kMiB);
    // The stacks of threads still to start are taken from both.
    sources.AddressSpaceToCome = 128 * kMiB;
    // Data leaves 1024 - 512 - 128 = 384 MiB; without that limit the address space leaves 3072 -
    // 1024 - 128 = 1920 MiB.
    EXPECT_EQ(UsableMemoryBytes(sources), 384 * kMiB);
    sources.DataLimit.reset();
    EXPECT_EQ(UsableMemoryBytes(sources), 1920 * kMiB);
  }
  {
    SCOPED_TRACE("no figure at all");
    const TFakeSystem system;
    // No figure is told apart from a limit that leaves nothing, which gives 0.
    EXPECT_EQ(UsableMemoryBytes(system.Sources()), std::nullopt);
  }
}

// The limit that leaves the least is told with what it is made of, for the budget's messages.
TEST(UsableMemoryTest, TheTightestLimitComesWithItsFigures) {
  using TLimit = TMemoryHeadroom::TLimit;
  // Takes its figures in MiB. ASSERT_TRUE leaves the lambda when there is no limit, before the
  // empty optional is read.
  const auto expect = [](const std::optional<TMemoryHeadroom>& limit, TLimit kind, uint64_t left,
                         uint64_t of, uint64_t taken, uint64_t toCome) {
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->Limit, kind);
    EXPECT_EQ(limit->Bytes, left * kMiB);
    EXPECT_EQ(limit->LimitBytes, of * kMiB);
    EXPECT_EQ(limit->TakenBytes, taken * kMiB);
    EXPECT_EQ(limit->ToComeBytes, toCome * kMiB);
  };
  const TFakeSystem system;
  system.Write("/proc/meminfo", kMemInfo);
  system.Write("/proc/self/status", kStatus);
  TMemorySources sources = system.Sources();
  // The available memory is already net of what is in use, so nothing counts as taken.
  expect(TightestMemoryLimit(sources), TLimit::Available, 8192, 8192, 0, 0);
  sources.AddressSpaceLimit = 3072 * kMiB;
  sources.AddressSpaceToCome = 128 * kMiB;
  expect(TightestMemoryLimit(sources), TLimit::AddressSpace, 1920, 3072, 1024, 128);
  sources.DataLimit = 1024 * kMiB;
  expect(TightestMemoryLimit(sources), TLimit::Data, 384, 1024, 512, 128);
  // Stacks beyond the limit leave nothing.
  sources.AddressSpaceToCome = 4096 * kMiB;
  // The data limit leaves 0 here as well; the address space is the one expected to be named in
  // such a tie.
  expect(TightestMemoryLimit(sources), TLimit::AddressSpace, 0, 3072, 1024, 4096);
  system.Write("/proc/self/mountinfo", kVersion2Mount);
  system.Write("/proc/self/cgroup", "0::/app\n");
  system.Group("/sys/fs/cgroup/app", true, "512", 400);
  sources.AddressSpaceLimit.reset();
  sources.DataLimit.reset();
  // The stacks to come are still set to 4096 MiB, yet a control group is charged with its usage
  // alone, so 0 is expected for them.
  expect(TightestMemoryLimit(sources), TLimit::ControlGroup, 112, 512, 400, 0);
}

// The budget's messages say where a budget bounded by a limit of the process comes from.
TEST(UsableMemoryTest, ABudgetsMessageTellsWhereTheBudgetComesFrom) {
  // With a budget of 0 bytes the first relations already go beyond it.
  TTask task({.Bytes = 0, .Origin = "three quarters of what a limit leaves"});
  try {
    task.AddClause("ab", 0, false);
    ADD_FAILURE() << "the phrase was added";
  } catch (const TMemoryBudgetError& error) {
    const std::string message = error.what();
    // The search starts after the number of KiB needed, so the test does not depend on the size of
    // a relation record.
    EXPECT_NE(message.find(" KiB more, beyond the 0 KiB the database may use (three quarters of "
                           "what a limit leaves). The database is unchanged."),
              std::string::npos)
        << message;
  }
  // Without an origin the message has no parentheses, and whole MiB are shown as MiB.
  EXPECT_EQ(std::string(TMemoryBudgetError(1 << 20, 2 << 20).what()),
            "Not enough memory for this phrase: its relations need 1 MiB more, beyond the 2 MiB "
            "the database may use. The database is unchanged.");
}

// The current VmData of this process, in bytes.
uint64_t MappedData() {
  std::ifstream status("/proc/self/status");
  std::string key;
  // std::stoull skips the blanks after the 7 characters of the key and stops at " kB".
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmData:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// In a child process, so that the limit stays there: with a data limit of 256 MiB beyond what is
// mapped, the default budget of a database of one worker is at most three quarters of those 256
// MiB (and of what the allocator may have given back since), less the stacks of its threads.
TEST(UsableMemoryTest, TheDefaultBudgetRespectsTheProcesssDataLimit) {
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    const uint64_t limit = MappedData() + 256 * kMiB;
    const rlimit data{limit, RLIM_INFINITY};
    // The braces evaluate left to right, so the limit is in force before the default budget is
    // worked out. A failed setrlimit reports 0, which makes the child exit with 1.
    const std::pair<uint64_t, uint64_t> report{
        setrlimit(RLIMIT_DATA, &data) == 0 ? SystemMemorySources().DataLimit.value_or(0) : 0,
        TTask::DefaultMemoryBudget(1).Bytes};
    const ssize_t written = write(channel[1], &report, sizeof report);
    // _exit ends the child without running the exit handlers and the remaining tests it inherited
    // from the parent.
    _exit(written == sizeof report && report.first == limit ? 0 : 1);
  }
  // With the parent's writing end closed, the read below meets the end of the pipe if the child
  // dies before reporting, where it would otherwise wait for ever.
  close(channel[1]);
  std::pair<uint64_t, uint64_t> report{};
  EXPECT_EQ(read(channel[0], &report, sizeof report), static_cast<ssize_t>(sizeof report));
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the limit was not seen";
  EXPECT_GT(report.second, 0u);
  // 272 MiB is the 256 MiB of the limit and 16 MiB of slack for memory given back; without any
  // stacks the bound would be 204 MiB.
  EXPECT_LE(report.second, (272 * kMiB - ThreadStackBytes()) / 4 * 3);
}

}  // namespace
