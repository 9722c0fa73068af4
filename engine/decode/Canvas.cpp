/*
 * Provides the 32-bit surface that animation frames are composed on. For each frame the caller
 * uses Begin, which undoes the frame before according to its disposal, then Place, then draws, and
 * FrameOfCanvas copies the result out. Place must come before the drawing: it saves the pixels a
 * Restore frame is about to cover.
 */
#include "engine/decode/Canvas.h"

#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/core/FailureReason.h"

namespace tessarin::imaging {

std::int64_t MaxFrameBytes() {
  const int megabytes = QImageReader::allocationLimit();
  // Qt takes a limit of 0 as none; frames are then held to 2^31 - 1 bytes.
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

bool AnimationCanvas::Begin(int width, int height) {
  if (m_image.isNull()) {
    m_image = ClearCanvas(width, height);
    if (m_image.isNull()) return false;
  } else {
    DisposeOfLast();
  }
  // Until the frame is placed, nothing of it is there to dispose of.
  m_area = QRect();
  m_disposal = Disposal::Keep;
  m_under = QImage();
  return true;
}

void AnimationCanvas::Place(QRect area, Disposal disposal) {
  // Clipping keeps the raw row writes in DisposeOfLast inside the image; an area wholly outside
  // becomes empty and is skipped there.
  m_area = area & m_image.rect();
  m_disposal = disposal;
  if (disposal == Disposal::Restore && !m_area.isEmpty()) m_under = m_image.copy(m_area);
}

void AnimationCanvas::Reset() {
  m_image = QImage();
  m_area = QRect();
  m_disposal = Disposal::Keep;
  m_under = QImage();
}

void AnimationCanvas::DisposeOfLast() {
  if (m_area.isEmpty()) return;
  if (m_disposal == Disposal::Clear) {
    for (int y = m_area.top(); y <= m_area.bottom(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
      // QRect::right() is the last column itself, hence the + 1: left 2 and width 3 give right 4,
      // and columns 2 to 4 are cleared.
      std::fill(line + m_area.left(), line + m_area.right() + 1, QRgb{0});
    }
  } else if (m_disposal == Disposal::Restore && !m_under.isNull()) {
    for (int y = 0; y < m_under.height(); ++y) {
      std::memcpy(m_image.scanLine(m_area.top() + y) + 4 * m_area.left(), m_under.constScanLine(y),
                  4 * std::size_t(m_under.width()));
    }
  }
}

Status FrameOfCanvas(const QImage& canvas, const QString& path, QImage& frame) {
  frame = canvas.copy();
  if (frame.isNull()) return Fail(OutOfMemory, QStringLiteral("%1: out of memory").arg(path));
  return Ok;
}

}  // namespace tessarin::imaging
