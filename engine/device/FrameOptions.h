#pragma once
// How a frame is made ready for a particular panel: where the picture goes in the target
// (fit), what fills the rest and shows through transparent pixels (background), how it is
// reduced to 5-6-5 (dither), and how each word is laid out for the panel (byte and colour
// order). The defaults are the dialog's conversion, untouched.

#include <QRect>
#include <QRgb>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/decode/FrameSource.h"
#include "engine/imaging/Imaging.h"
#include "engine/output/WordLayout.h"

namespace tessarin {

enum class FitMode {
  Stretch,  // the whole picture stretched over the whole target, the aspect ratio lost
  Contain,  // the whole picture, as large as fits, centred; bars on two sides
  Cover,    // the whole target, the picture as small as covers it, centred; the overflow cut
  None,     // the picture at its own size, centred: cut where larger, bars where smaller
};

enum class DitherMode { None, Ordered };

struct FrameOptions {
  bool swapBytes = false;  // each word's two bytes exchanged
  bool bgr = false;        // blue in the high five bits
  FitMode fit = FitMode::Stretch;
  std::optional<QRgb> background;  // none: black, and transparent in 32-bit frames
  DitherMode dither = DitherMode::None;
  // How the picture is read: turned upright as its EXIF says, its ICC profile into sRGB.
  imaging::DecodeOptions decode;
  bool linear = false;  // stretched (or fitted) in linear light

  // The frame is placed and reduced to its format in 32 bits instead of the dialog's way
  // (converted first, then stretched).
  bool ComposesIn32Bits() const {
    return fit != FitMode::Stretch || background.has_value() || dither != DitherMode::None;
  }
  bool ChangesWords() const { return swapBytes || bgr; }
  WordLayout Words() const { return {swapBytes, bgr}; }
};

// Where a picture of `picture` size lands in a target of `target` size; parts outside the
// target are cut off.
QRect FitPlacement(FitMode fit, QSize picture, QSize target);

// The frame for a target of width x height in `format`: the image placed as `options.fit`
// says over the background, in 32 bits, then reduced to `format` (with the ordered dither when
// asked for and the format is 5-6-5). Stands in for the stretch when ComposesIn32Bits().
Status FitToFrame(GpImage* image, int width, int height, PixelFormat format,
                  const FrameOptions& options, BitmapPtr& fitted);

}  // namespace tessarin
