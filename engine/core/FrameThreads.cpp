#include "engine/core/FrameThreads.h"

#include <atomic>
#include <system_error>
#include <utility>
#include <vector>

namespace tessarin::imaging {

namespace {

std::atomic<int> g_startsLeft{-1};

}  // namespace

bool MayStartThread() {
  int left = g_startsLeft.load();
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

void ForEachBand(int count, const std::function<void(int)>& work) {
  std::vector<std::thread> helpers;
  int started = 1;
  for (; started < count; ++started) {
    std::thread helper;
    if (!StartThread(helper, [&work, started] { work(started); })) break;
    helpers.push_back(std::move(helper));
  }
  work(0);
  for (int band = started; band < count; ++band) work(band);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace tessarin::imaging
