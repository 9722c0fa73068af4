#pragma once
// Our BMP encoder: the bytes of a BMP file for one picture, bottom-up, rows padded to 4 bytes.
//   16 bits: BI_BITFIELDS 5-6-5, the three masks directly before the pixel data;
//   24 bits: BI_RGB;
//   32 bits: BITMAPV5HEADER with BI_BITFIELDS and an alpha mask, so readers that honour alpha
//            keep it, while its first 40 bytes still read as a BITMAPINFOHEADER.

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/LargeBlock.h"
#include "engine/imaging/Imaging.h"
#include "engine/imaging/ImagingPixels.h"

namespace tessarin::imaging {

struct EncodedBmp {
  LargeBlock bytes;
  std::size_t size = 0;
};

// `format` picks the file's depth: 16bppRGB565 gives 16 bits, 24bppRGB 24 bits, every other
// format 32 bits with alpha. Pixels with alpha lose it onto black in 16 and 24 bits.
Status EncodeBmp(const QImage& image, PixelFormat format, EncodedBmp& encoded);

// The same file for a picture of width x height whose rows `rows` writes in the file's layout
// (the rows of `image` converted as above).
Status EncodeBmp(int width, int height, PixelFormat format, const BmpRowWriter& rows,
                 EncodedBmp& encoded);

}  // namespace tessarin::imaging
