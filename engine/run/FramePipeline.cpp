#include "engine/run/FramePipeline.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace tessarin {

namespace {

std::atomic<int> g_threadStartsLeft{-1};

// A worker, or none when the system (or a test) gives no more threads.
bool StartWorker(std::vector<std::thread>& threads, const std::function<void()>& work) {
  if (g_threadStartsLeft.load() == 0) return false;
  try {
    threads.emplace_back(work);
  } catch (const std::system_error&) {
    return false;
  }
  if (g_threadStartsLeft.load() > 0) --g_threadStartsLeft;
  return true;
}

}  // namespace

void FailThreadStartsAfterForTesting(int starts) { g_threadStartsLeft = starts; }

FramePipeline::FramePipeline(unsigned threads, std::size_t maxInFlight, Finish finish)
    : m_maxInFlight(std::max<std::size_t>(maxInFlight, 1)), m_finish(std::move(finish)) {
  if (threads <= 1) return;
  m_threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    if (!StartWorker(m_threads, [this] { Work(); })) break;
  }
}

}  // namespace tessarin
