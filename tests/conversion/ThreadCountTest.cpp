// How many threads a run starts by default: the cores the process may run on, from its
// affinity mask and its cgroups' CPU quotas, read from texts as the kernel gives them.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>

#include "engine/core/FrameThreads.h"
#include "engine/run/Conversion.h"

namespace tessarin {
namespace {

using imaging::CgroupCores;
using imaging::CoresOfCfsQuota;
using imaging::CoresOfCpuMax;
using imaging::UsableCores;

TEST(CpuQuotaTest, TextsGiveWholeCoresRoundedUpAndNoneForNoLimit) {
  struct Case {
    const char* cpuMax;
    unsigned cores;
  };
  for (const Case& c :
       {Case{"max 100000\n", 0}, Case{"100000 100000\n", 1}, Case{"150000 100000\n", 2},
        Case{"50000 100000", 1}, Case{"400000 100000\n", 4}, Case{"200000\n", 2}, Case{"", 0},
        Case{"junk 100000", 0}, Case{"100000 0", 0}})
    EXPECT_EQ(CoresOfCpuMax(c.cpuMax), c.cores) << '"' << c.cpuMax << '"';

  EXPECT_EQ(CoresOfCfsQuota("-1\n", "100000\n"), 0u);
  EXPECT_EQ(CoresOfCfsQuota("250000\n", "100000\n"), 3u);
  EXPECT_EQ(CoresOfCfsQuota("20000\n", "10000\n"), 2u);
  EXPECT_EQ(CoresOfCfsQuota("", "100000\n"), 0u);
}

// Files of a cgroup tree as they would be read, by path.
struct FakeTree {
  std::map<std::string, std::string> files;
  std::string operator()(const std::string& path) const {
    const auto found = files.find(path);
    return found != files.end() ? found->second : std::string();
  }
};

constexpr char kHybridMounts[] =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "35 32 0:32 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

TEST(CgroupCoresTest, TheTightestQuotaOfTheProcessCgroupAndThoseAboveIt) {
  const std::string v1 = "/sys/fs/cgroup/cpu,cpuacct";
  FakeTree tree;
  tree.files[v1 + "/cpu.cfs_quota_us"] = "-1\n";
  tree.files[v1 + "/cpu.cfs_period_us"] = "100000\n";
  tree.files[v1 + "/build/cpu.cfs_quota_us"] = "300000\n";
  tree.files[v1 + "/build/cpu.cfs_period_us"] = "100000\n";
  tree.files[v1 + "/build/job/cpu.cfs_quota_us"] = "-1\n";
  tree.files[v1 + "/build/job/cpu.cfs_period_us"] = "100000\n";
  const char* cgroups = "4:memory:/build/job\n3:cpu,cpuacct:/build/job\n2:cpuset:/\n0::/\n";
  EXPECT_EQ(CgroupCores(cgroups, kHybridMounts, tree), 3u);
  // The same process in the root cgroup: no quota anywhere.
  EXPECT_EQ(CgroupCores("3:cpu,cpuacct:/\n0::/\n", kHybridMounts, tree), 0u);
  // No cpu hierarchy mounted at all.
  EXPECT_EQ(CgroupCores(cgroups, "", tree), 0u);
}

TEST(CgroupCoresTest, UnifiedHierarchyWithAMountRootInsideTheTree) {
  // A container sees its own cgroup as the mount's root.
  const char* mounts = "50 40 0:27 /kubepods/pod1 /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n";
  FakeTree tree;
  tree.files["/sys/fs/cgroup/cpu.max"] = "200000 100000\n";
  tree.files["/sys/fs/cgroup/app/cpu.max"] = "max 100000\n";
  EXPECT_EQ(CgroupCores("0::/kubepods/pod1/app\n", mounts, tree), 2u);
  tree.files["/sys/fs/cgroup/app/cpu.max"] = "50000 100000\n";
  EXPECT_EQ(CgroupCores("0::/kubepods/pod1/app\n", mounts, tree), 1u);
  // A cgroup outside the mount's root cannot be reached through it.
  EXPECT_EQ(CgroupCores("0::/elsewhere\n", mounts, tree), 0u);
}

// The calling thread's affinity, put back when the scope ends.
class PinnedToOneCpu {
 public:
  PinnedToOneCpu() {
    CPU_ZERO(&m_before);
    m_ok = ::sched_getaffinity(0, sizeof m_before, &m_before) == 0;
    int first = 0;
    while (m_ok && first < CPU_SETSIZE && !CPU_ISSET(first, &m_before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    m_ok = m_ok && ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~PinnedToOneCpu() { ::sched_setaffinity(0, sizeof m_before, &m_before); }
  bool Ok() const { return m_ok; }

 private:
  cpu_set_t m_before;
  bool m_ok = false;
};

TEST(UsableCoresTest, OneCpuInTheAffinityMaskGivesOneWorkerUnlessAskedForMore) {
  PinnedToOneCpu pinned;
  ASSERT_TRUE(pinned.Ok());
  EXPECT_EQ(UsableCores(), 1u);
  EXPECT_EQ(ConversionThreads(0), 1u);
  // What is asked for still wins.
  EXPECT_EQ(ConversionThreads(3), 3u);
}

TEST(UsableCoresTest, NeverMoreThanTheMachineHas) {
  const unsigned cores = UsableCores();
  EXPECT_GE(cores, 1u);
  if (std::thread::hardware_concurrency() != 0) {
    EXPECT_LE(cores, std::thread::hardware_concurrency());
  }
  EXPECT_EQ(ConversionThreads(0), std::min(cores, kDefaultConversionThreads));
}

}  // namespace
}  // namespace tessarin
