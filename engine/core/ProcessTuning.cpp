#include "engine/core/ProcessTuning.h"

#include <QImageReader>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessarin {

namespace {

// Blocks up to this size stay in the heap when freed: a frame's bitmaps and text at the largest
// target size, not a large photo's, which are still given back at once.
constexpr int kKeptBlockBytes = 32 << 20;

}  // namespace

void TuneProcess() {
  QImageReader::setAllocationLimit(1024);  // megabytes
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kKeptBlockBytes);
  mallopt(M_TRIM_THRESHOLD, 2 * kKeptBlockBytes);
#endif
}

}  // namespace tessarin
