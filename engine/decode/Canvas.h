#pragma once
// The images decoders compose an animation's frames on, and the frames they hand out of them.

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>

#include "engine/core/Status.h"

namespace tessarin::imaging {

// How large a decoded frame may be, in bytes: the decoders' allocation limit.
std::int64_t MaxFrameBytes();

// A transparent ARGB32 image whose memory is not touched until it is drawn on, so that a
// header declaring a vast picture costs nothing until its pixels are there; null when it
// cannot be had or is larger than MaxFrameBytes.
QImage ClearCanvas(int width, int height);

// The frame an animation's canvas shows now, as `frame`: a copy of its own, since the canvas
// is drawn on for the next frame while this one may still be read on another thread, and a
// shared image's own check for sharing is no fence.
Status FrameOfCanvas(const QImage& canvas, const QString& path, QImage& frame);

// The canvas an animation's frames are composed on, as browsers compose GIF and APNG: it
// starts transparent, and what a frame drew is kept, cleared to transparent, or put back as it
// was before the frame, once the next frame begins.
class AnimationCanvas {
 public:
  enum class Disposal { Keep, Clear, Restore };

  // The next frame begins: the first on a transparent canvas of width x height (false when it
  // cannot be had, see ClearCanvas), each later one with the frame before it disposed of.
  bool Begin(int width, int height);
  // Where the frame draws (clipped to the canvas), and what becomes of it when the next begins.
  void Place(QRect area, Disposal disposal);
  // Back to before the first frame.
  void Reset();

  bool IsNull() const { return m_image.isNull(); }
  QImage& Image() { return m_image; }

 private:
  void DisposeOfLast();

  QImage m_image;
  QRect m_area;  // the last frame's, on the canvas
  Disposal m_disposal = Disposal::Keep;
  QImage m_under;  // what the last frame covered, when it is to be put back
};

}  // namespace tessarin::imaging
