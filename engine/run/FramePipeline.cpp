/*
 * Bounds the memory of frames in flight and starts the workers; the header's inline methods queue,
 * run and finish the frames.
 */
#include "engine/run/FramePipeline.h"

#include <unistd.h>

#include <algorithm>

namespace tessarin {

std::uint64_t FrameBytesInFlight(std::uint64_t frameBytes, unsigned workers) {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t share = pages > 0 && pageSize > 0
                                  ? std::uint64_t(pages) * std::uint64_t(pageSize) / 16
                                  : kFrameBytesInFlight;
  const std::uint64_t wanted = frameBytes * std::max(workers, 1u);
  // With 8 GiB of memory the share is 512 MiB: four frames of 100 MiB get 400 MiB, sixteen get
  // 512.
  return std::max(kFrameBytesInFlight, std::min(wanted, share));
}

FramePipeline::FramePipeline(unsigned threads, std::size_t maxInFlight, Finish finish,
                             std::uint64_t bytesInFlight)
    : m_maxInFlight(std::max<std::size_t>(maxInFlight, 1)),
      m_maxBytesInFlight(bytesInFlight),
      m_finish(std::move(finish)) {
  if (threads <= 1) return;
  // Reserved first, so that push_back cannot throw while `worker` is running: destroying a
  // joinable std::thread ends the process.
  m_threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    std::thread worker;
    if (!imaging::StartThread(worker, [this] { Work(); })) break;
    m_threads.push_back(std::move(worker));
  }
}

}  // namespace tessarin
