#pragma once
// Pixel formats of the imaging layer and the QImage formats that hold them.

#include <QImage>

#include <cstdint>
#include <functional>

#include "engine/imaging/Imaging.h"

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

// The 32-bit format pixels are interpolated and composited in: premultiplied when the image
// has alpha, else RGB32.
QImage::Format WorkingFormatOf(const QImage& image);

// Pixels not worked out yet: what converting `origin` to its working format and then, step
// by step, with ConvertTo to each of `steps` gives. Drawing a picture onto a new 32-bit bitmap
// and cloning that in another format are two such steps; a stretched frame put into its
// bitmap's format is one. Kept this way, a bitmap nobody looks at costs no pass of its own,
// and the passes that are needed go from the origin to what is wanted at once.
struct DerivedPixels {
  QImage origin;  // ARGB32, ARGB32_Premultiplied or RGB32
  QImage::Format steps[2] = {QImage::Format_Invalid, QImage::Format_Invalid};
  int stepCount = 0;
  unsigned threads = 1;  // what a pass over a large origin may use, in bands

  QImage::Format Format() const { return stepCount > 0 ? steps[stepCount - 1] : origin.format(); }
};

// `origin` as the origin of derived pixels: itself when it is in one of the origins' formats,
// else in its working format. Null when memory runs out.
QImage OriginOf(const QImage& image);

// The pixels themselves, by Qt's own conversions one after the other.
QImage Materialise(const DerivedPixels& pixels);

// What converting Materialise(pixels) to its working format gives, in one pass over the
// origin; null when no single pass reproduces those conversions byte for byte (the caller
// then materialises), or when memory runs out.
QImage WorkingOf(const DerivedPixels& pixels);

// Fills one row of a BMP file: picture row y (0 at the top), in the file's byte layout.
using BmpRowWriter = std::function<void(int y, std::uint8_t* row)>;

// A row writer giving the rows of Materialise(pixels) as a BMP file of `fileFormat` holds
// them, straight from the origin; empty when no single pass reproduces them byte for byte.
BmpRowWriter BmpRowsOf(const DerivedPixels& pixels, PixelFormat fileFormat);

}  // namespace tessarin::imaging
