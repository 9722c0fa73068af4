#pragma once
// JPEG files of chosen make-up, through libjpeg's encoder: the chroma subsampling, restart
// markers, progressive scans and colour spaces real cameras and editors write, which Qt's
// writer does not let one choose (fixtures).

#include <QByteArray>
#include <QImage>

namespace tessarin::testing {

enum class JpegColours { YCbCr, Rgb, Grey, Cmyk };

struct JpegMakeUp {
  int lumaWidthFactor = 2;   // horizontal sampling of Y against Cb and Cr: 2 for 4:2:x
  int lumaHeightFactor = 2;  // vertical: 2 for 4:2:0 and 4:4:0
  int restartRows = 0;       // a restart marker every this many MCU rows (0: none)
  bool progressive = false;
  JpegColours colours = JpegColours::YCbCr;
  int quality = 90;
};

// `image` as a JPEG file's bytes; empty when libjpeg refuses the make-up.
QByteArray JpegOf(const QImage& image, const JpegMakeUp& makeUp = {});

}  // namespace tessarin::testing
