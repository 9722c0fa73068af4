#include "engine/decode/Canvas.h"

#include <QImageReader>

#include <cstdlib>
#include <limits>

#include "engine/core/FailureReason.h"

namespace tessarin::imaging {

std::int64_t MaxFrameBytes() {
  const int megabytes = QImageReader::allocationLimit();
  return megabytes > 0 ? std::int64_t{megabytes} << 20 : std::numeric_limits<std::int32_t>::max();
}

QImage ClearCanvas(int width, int height) {
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() / 4) return {};
  const std::int64_t bytes = std::int64_t{width} * 4 * height;
  if (bytes > MaxFrameBytes()) return {};
  // calloc hands large blocks out as fresh zero pages: transparent black that costs no memory
  // until it is written.
  void* pixels = std::calloc(static_cast<std::size_t>(bytes), 1);
  if (pixels == nullptr) return {};
  return QImage(
      static_cast<uchar*>(pixels), width, height, qsizetype{width} * 4, QImage::Format_ARGB32,
      [](void* memory) { std::free(memory); }, pixels);
}

Status FrameOfCanvas(const QImage& canvas, const QString& path, QImage& frame) {
  frame = canvas.copy();
  if (frame.isNull()) return Fail(OutOfMemory, QStringLiteral("%1: out of memory").arg(path));
  return Ok;
}

}  // namespace tessarin::imaging
