#pragma once
// Pixel formats of the imaging layer and the QImage formats that hold them.

#include <QImage>

#include "engine/Imaging.h"

namespace tessarin::imaging {

// The QImage format a bitmap of `format` is kept in; Format_Invalid when bitmaps of that
// format cannot be made or drawn on.
QImage::Format QtFormatOf(PixelFormat format);

// The pixel format reported for pixels held in `format`.
PixelFormat PixelFormatOf(QImage::Format format);

// `image` in `target`. When `target` has no alpha, pixels with alpha are composited onto
// black (Qt's own conversion would keep the colour of a transparent pixel). Null when memory
// runs out. Converts in place when `image` is the only holder of its pixels.
QImage ConvertTo(QImage image, QImage::Format target);

}  // namespace tessarin::imaging
