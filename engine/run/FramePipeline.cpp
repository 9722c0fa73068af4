#include "engine/run/FramePipeline.h"

#include <algorithm>

namespace tessarin {

FramePipeline::FramePipeline(unsigned threads, std::size_t maxInFlight, Finish finish)
    : m_maxInFlight(std::max<std::size_t>(maxInFlight, 1)), m_finish(std::move(finish)) {
  if (threads <= 1) return;
  m_threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    std::thread worker;
    if (!imaging::StartThread(worker, [this] { Work(); })) break;
    m_threads.push_back(std::move(worker));
  }
}

}  // namespace tessarin
