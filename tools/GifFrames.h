#pragma once
// Frames and pictures for the GIF writer, one call each: what fixtures, benchmarks, the seed
// corpus and the sample build their animations from.

#include <QRgb>
#include <QSize>

#include <functional>
#include <vector>

#include "tools/GifWriter.h"

namespace tessarin {

// A frame of width x height at (left, top) whose pixel at (x, y), counted within the frame,
// is pixel(x, y).
GifFrame FrameOf(int left, int top, int width, int height,
                 const std::function<QRgb(int x, int y)>& pixel, int disposal = 0);

// A frame of width x height at (left, top) in one colour.
GifFrame SolidFrame(int left, int top, int width, int height, QRgb colour, int disposal = 0);

// A picture of the given logical screen holding the frames.
GifPicture GifOf(QSize screen, std::vector<GifFrame> frames, bool loop = true);

}  // namespace tessarin
