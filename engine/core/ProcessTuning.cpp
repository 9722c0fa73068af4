#include "engine/core/ProcessTuning.h"

#include <QImageReader>
#include <QThreadPool>

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/core/FrameThreads.h"

namespace tessarin {

namespace {

// Blocks up to this size stay in the heap when freed: a frame's bitmaps and text at the largest
// target size, not a large photo's, which are still given back at once.
constexpr int kKeptBlockBytes = 32 << 20;

}  // namespace

void TuneProcess() {
  QImageReader::setAllocationLimit(1024);  // megabytes
  // Qt's scaling and conversions split images across its pool, sized by the CPUs of the
  // affinity mask alone: a CPU quota allows fewer to run at once.
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setMaxThreadCount(
      std::min(pool->maxThreadCount(), static_cast<int>(imaging::UsableCores())));
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kKeptBlockBytes);
  mallopt(M_TRIM_THRESHOLD, 2 * kKeptBlockBytes);
#endif
}

}  // namespace tessarin
