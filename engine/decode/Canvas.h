#pragma once
// The images decoders compose an animation's frames on, and the frames they hand out of them.

#include <QImage>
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

}  // namespace tessarin::imaging
