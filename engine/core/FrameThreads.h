#pragma once
// Threads for the engine's work beside a run's own: a still photo's bands, a run's workers, the
// files of a sequence read ahead. None of them is needed: where the system gives no thread,
// the work is done on the thread that asked.

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace tessarin::imaging {

// The cores this process may run on: the CPUs of its affinity mask, fewer where a CPU quota of
// its cgroups (or of a cgroup above them) grants less time than that, rounded up to whole
// cores; at least 1. Unlike std::thread::hardware_concurrency, which counts the machine's.
unsigned UsableCores();

// The parts of UsableCores, for tests. Each quota gives 0 for no limit or a text it cannot read.
// cgroup v2's cpu.max: "max 100000" or "<quota> <period>" in microseconds.
unsigned CoresOfCpuMax(std::string_view cpuMax);
// cgroup v1's cpu.cfs_quota_us (-1 for none) and cpu.cfs_period_us.
unsigned CoresOfCfsQuota(std::string_view quota, std::string_view period);
// The tightest quota of the cgroups a process is in and of those above them, given the texts
// of its /proc/self/cgroup and /proc/self/mountinfo; `readFile` gives a file's text (empty
// when there is none).
unsigned CgroupCores(std::string_view cgroups, std::string_view mountinfo,
                     const std::function<std::string(const std::string&)>& readFile);

// Starts `thread` running `work`; false, with `thread` left empty, when the system (or a test)
// gives no more threads.
bool StartThread(std::thread& thread, std::function<void()> work);

// Whether one more thread may be started (and counts it as started): for what starts its
// threads through the standard library's own means (std::async).
bool MayStartThread();

// For tests: thread starts fail after this many more (none fail when negative, the default).
void FailThreadStartsAfterForTesting(int starts);

// work(0) .. work(count - 1), side by side: count - 1 threads and the calling one. Where no
// thread can be had, the rest are done on the calling thread.
void ForEachBand(int count, const std::function<void(int)>& work);

}  // namespace tessarin::imaging
