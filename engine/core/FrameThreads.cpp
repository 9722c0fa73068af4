/*
 * Counts the cores the process may use and starts threads that may be refused. The count begins
 * with the affinity mask and is lowered by the tightest cgroup quota, found by matching lines of
 * the process's cgroup list to a mount and reading quota files from its folder up to the mount
 * point. Along that path 0 stands for no known limit, so it is skipped and not taken as a minimum.
 * Thread starts draw on one atomic budget, and bands that get no thread run on the caller.
 */
#include "engine/core/FrameThreads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

namespace tessarin::imaging {

namespace {

// Starts still allowed, shared by all threads: negative is unlimited, 0 refuses.
std::atomic<int> g_startsLeft{-1};

// Empty pieces are dropped, so a run of separators counts as one. The parts are views into `text`,
// whose storage must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    const std::string_view part = text.substr(0, end);
    if (!part.empty()) parts.push_back(part);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The whole trimmed text must be one decimal number: "max", an empty text, "100us" or a value too
// large for long long fails.
bool Number(std::string_view text, long long& value) {
  text = Trimmed(text);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Whole cores for `quota` of every `period` microseconds, rounded up; 0 for no limit.
unsigned CoresOfTime(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  // A quota of 150000 in a period of 100000 gives (150000 + 99999) / 100000 = 2 cores.
  const long long cores = (quota + period - 1) / period;
  return static_cast<unsigned>(std::min<long long>(cores, 1 << 20));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path);
  return file ? std::string(std::istreambuf_iterator<char>(file), {}) : std::string();
}

// Where the hierarchy of `fstype` (with `option` among its super options, when given) is
// mounted, and which cgroup its mount root is; false when it is not mounted.
bool MountOf(std::string_view mountinfo, std::string_view fstype, std::string_view option,
             std::string& mountPoint, std::string& root) {
  for (const std::string_view line : Split(mountinfo, '\n')) {
    const std::vector<std::string_view> fields = Split(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    // The number of fields before the "-" varies from line to line, so the type and the super
    // options are counted from the dash, while the root and mount point have fixed places at the
    // front.
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    if (dash[1] != fstype) continue;
    if (!option.empty()) {
      const std::vector<std::string_view> options = Split(dash[3], ',');
      if (std::find(options.begin(), options.end(), option) == options.end()) continue;
    }
    root = std::string(fields[3]);
    mountPoint = std::string(fields[4]);
    return true;
  }
  return false;
}

// The quota of the cgroup `path` of a hierarchy and of every cgroup above it up to the mount's
// root, the tightest; `cores` reads one folder's files.
unsigned TightestUpwards(const std::string& mountPoint, const std::string& root,
                         std::string_view path,
                         const std::function<unsigned(const std::string&)>& cores) {
  // The mount may show only part of the hierarchy, so its root is taken off the path first. With
  // root "/a", mount point "/m" and path "/a/b", the folders read are "/m/b" and then "/m". A path
  // outside the root cannot be seen through this mount and gives 0.
  if (root != "/") {
    if (path.substr(0, root.size()) != root) return 0;
    path.remove_prefix(root.size());
  }
  std::string folder = mountPoint + std::string(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  unsigned tightest = 0;
  for (;;) {
    const unsigned here = cores(folder);
    if (here != 0 && (tightest == 0 || here < tightest)) tightest = here;
    if (folder.size() <= mountPoint.size()) break;
    folder.erase(folder.rfind('/'));
    if (folder.size() < mountPoint.size()) break;
  }
  return tightest;
}

// The CPUs in the calling thread's mask, or 0 when it cannot be had, which sends UsableCores to
// hardware_concurrency. The set is doubled only on EINVAL, the kernel's answer to one too small
// for its CPUs.
unsigned AffinityCores() {
  // A mask for more CPUs than cpu_set_t holds needs a larger set; grown until it fits.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 0;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const bool got = ::sched_getaffinity(0, bytes, set) == 0;
    const int count = got ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got) return static_cast<unsigned>(count);
    if (errno != EINVAL) return 0;
  }
  return 0;
}

}  // namespace

unsigned CoresOfCpuMax(std::string_view cpuMax) {
  const std::vector<std::string_view> fields = Split(Trimmed(cpuMax), ' ');
  long long quota = 0;
  // Stands in when the text gives only a quota: "250000" alone comes to 3 cores.
  long long period = 100000;
  if (fields.empty() || !Number(fields[0], quota)) return 0;  // "max" among them
  if (fields.size() > 1 && !Number(fields[1], period)) return 0;
  return CoresOfTime(quota, period);
}

// A quota of -1 parses and becomes 0 in CoresOfTime; the empty text of an absent file fails in
// Number and gives 0 too.
unsigned CoresOfCfsQuota(std::string_view quota, std::string_view period) {
  long long q = 0;
  long long p = 0;
  if (!Number(quota, q) || !Number(period, p)) return 0;
  return CoresOfTime(q, p);
}

unsigned CgroupCores(std::string_view cgroups, std::string_view mountinfo,
                     const std::function<std::string(const std::string&)>& readFile) {
  unsigned tightest = 0;
  const auto take = [&tightest](unsigned cores) {
    if (cores != 0 && (tightest == 0 || cores < tightest)) tightest = cores;
  };
  for (const std::string_view line : Split(cgroups, '\n')) {
    // "hierarchy:controllers:path"; the unified hierarchy (v2) has no controllers listed.
    const std::size_t first = line.find(':');
    // Only the first two colons separate fields, so the path may hold colons of its own.
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = Trimmed(line.substr(second + 1));
    std::string mountPoint;
    std::string root;
    if (controllers.empty()) {
      if (!MountOf(mountinfo, "cgroup2", {}, mountPoint, root)) continue;
      take(TightestUpwards(mountPoint, root, path, [&](const std::string& folder) {
        return CoresOfCpuMax(readFile(folder + "/cpu.max"));
      }));
      continue;
    }
    const std::vector<std::string_view> names = Split(controllers, ',');
    // Names are compared whole, so "cpuset" or "cpuacct" does not pass for "cpu".
    if (std::find(names.begin(), names.end(), "cpu") == names.end()) continue;
    if (!MountOf(mountinfo, "cgroup", "cpu", mountPoint, root)) continue;
    take(TightestUpwards(mountPoint, root, path, [&](const std::string& folder) {
      return CoresOfCfsQuota(readFile(folder + "/cpu.cfs_quota_us"),
                             readFile(folder + "/cpu.cfs_period_us"));
    }));
  }
  return tightest;
}

unsigned UsableCores() {
  unsigned cores = AffinityCores();
  // hardware_concurrency may itself return 0 when it cannot tell.
  if (cores == 0) cores = std::max(std::thread::hardware_concurrency(), 1u);
  const unsigned quota = CgroupCores(ReadWholeFile("/proc/self/cgroup"),
                                     ReadWholeFile("/proc/self/mountinfo"), &ReadWholeFile);
  if (quota != 0) cores = std::min(cores, quota);
  return std::max(cores, 1u);
}

bool MayStartThread() {
  int left = g_startsLeft.load();
  // A failed exchange reloads `left`, so the loop ends once this thread has taken a start or none
  // remain. After a success `left` still holds the value before the decrement, so taking the last
  // start also returns true.
  while (left > 0 && !g_startsLeft.compare_exchange_weak(left, left - 1)) {
  }
  return left != 0;
}

bool StartThread(std::thread& thread, std::function<void()> work) {
  if (!MayStartThread()) return false;
  try {
    thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void FailThreadStartsAfterForTesting(int starts) { g_startsLeft = starts; }

// `count` must be at least 1, since band 0 runs regardless. If the second start of four bands is
// refused, band 1 runs on a helper and 0, 2 and 3 on the caller.
void ForEachBand(int count, const std::function<void(int)>& work) {
  std::vector<std::thread> helpers;
  int started = 1;
  for (; started < count; ++started) {
    std::thread helper;
    // `started` is captured by value because the loop goes on changing it; `work` may be a
    // reference because the helpers are joined before returning.
    if (!StartThread(helper, [&work, started] { work(started); })) break;
    helpers.push_back(std::move(helper));
  }
  work(0);
  for (int band = started; band < count; ++band) work(band);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace tessarin::imaging
