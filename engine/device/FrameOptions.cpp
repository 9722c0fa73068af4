#include "engine/device/FrameOptions.h"

#include <algorithm>
#include <limits>

#include "engine/core/FailureReason.h"

namespace tessarin {

namespace {

// The classic 8 x 8 ordered-dither matrix: every threshold once, neighbours far apart.
constexpr std::uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// floor(v * levels / 255 + (2t + 1) / 128): the threshold moves the rounding point, so over
// the 64 positions of the matrix the mean of the levels is v's exact place between two.
constexpr unsigned Dithered(unsigned v, unsigned levels, unsigned t) {
  return (v * levels * 128 + (2 * t + 1) * 255) / (255 * 128);
}

constexpr std::int64_t kMaxPlacement = std::numeric_limits<int>::max() / 4;

// The fitted size along one axis pair, rounded to the nearest pixel and never 0.
std::int64_t Scaled(std::int64_t length, std::int64_t numerator, std::int64_t denominator) {
  return std::max<std::int64_t>(1, (2 * length * numerator + denominator) / (2 * denominator));
}

Status DitherTo565(GpImage* canvas, int width, int height, BitmapPtr& dithered) {
  BitmapPtr created;
  Status status =
      GdipCreateBitmapFromScan0(width, height, 0, PixelFormat16bppRGB565, nullptr, created);
  if (status != Ok) return status;
  BitmapData source{};
  status = GdipBitmapLockBits(canvas, nullptr, ImageLockModeRead, PixelFormat32bppRGB, &source);
  if (status != Ok) return status;
  BitmapData target{};
  status = GdipBitmapLockBits(created.get(), nullptr, ImageLockModeWrite, PixelFormat16bppRGB565,
                              &target);
  if (status != Ok) {
    GdipBitmapUnlockBits(canvas, &source);
    return status;
  }
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(static_cast<const std::uint8_t*>(source.Scan0) +
                                                   std::ptrdiff_t{y} * source.Stride);
    auto* out = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(target.Scan0) +
                                                 std::ptrdiff_t{y} * target.Stride);
    const std::uint8_t* thresholds = kBayer8[y & 7];
    for (int x = 0; x < width; ++x) {
      const QRgb p = in[x];
      const unsigned t = thresholds[x & 7];
      out[x] =
          static_cast<std::uint16_t>(Dithered(qRed(p), 31, t) << 11 |
                                     Dithered(qGreen(p), 63, t) << 5 | Dithered(qBlue(p), 31, t));
    }
  }
  GdipBitmapUnlockBits(created.get(), &target);
  GdipBitmapUnlockBits(canvas, &source);
  dithered = std::move(created);
  return Ok;
}

}  // namespace

QRect FitPlacement(FitMode fit, QSize picture, QSize target) {
  const std::int64_t w = picture.width(), h = picture.height();
  const std::int64_t tw = target.width(), th = target.height();
  if (w <= 0 || h <= 0 || tw <= 0 || th <= 0) return {};
  std::int64_t sw = tw, sh = th;
  // The target is relatively wider than the picture when tw / th > w / h.
  const bool targetWider = tw * h > th * w;
  switch (fit) {
    case FitMode::Stretch:
      break;
    case FitMode::Contain:
      if (targetWider) {
        sw = std::min(tw, Scaled(w, th, h));
      } else {
        sh = std::min(th, Scaled(h, tw, w));
      }
      break;
    case FitMode::Cover:
      if (targetWider) {
        sh = std::max(th, Scaled(h, tw, w));
      } else {
        sw = std::max(tw, Scaled(w, th, h));
      }
      break;
    case FitMode::None:
      sw = w;
      sh = h;
      break;
  }
  // A sliver of a picture covering a target can ask for more than a coordinate holds.
  if (sw > kMaxPlacement || sh > kMaxPlacement) return {};
  // Centred; an odd difference leaves the extra pixel of bar or cut at the right and bottom.
  return QRect(static_cast<int>((tw - sw) / 2), static_cast<int>((th - sh) / 2),
               static_cast<int>(sw), static_cast<int>(sh));
}

Status FitToFrame(GpImage* image, int width, int height, PixelFormat format,
                  const FrameOptions& options, BitmapPtr& fitted) {
  fitted.reset();
  std::uint32_t pictureWidth = 0, pictureHeight = 0;
  Status status = GdipGetImageWidth(image, &pictureWidth);
  if (status == Ok) status = GdipGetImageHeight(image, &pictureHeight);
  if (status != Ok) return status;
  const QRect place = FitPlacement(
      options.fit, QSize(static_cast<int>(pictureWidth), static_cast<int>(pictureHeight)),
      QSize(width, height));
  if (place.isEmpty()) {
    return imaging::Fail(ValueOverflow,
                         QStringLiteral("a picture of %1x%2 cannot be fitted to %3x%4")
                             .arg(pictureWidth)
                             .arg(pictureHeight)
                             .arg(width)
                             .arg(height));
  }

  // A 32-bit frame keeps its transparency unless a background is asked for; every other
  // frame is composed over the background in opaque pixels, black by default as in the
  // dialog's conversion.
  const bool keepsAlpha = format == PixelFormat32bppARGB && !options.background;
  BitmapPtr canvas;
  status = GdipCreateBitmapFromScan0(
      width, height, 0, keepsAlpha ? PixelFormat32bppARGB : PixelFormat32bppRGB, nullptr, canvas);
  GraphicsPtr graphics;
  if (status == Ok) status = GdipGetImageGraphicsContext(canvas.get(), graphics);
  if (status == Ok && options.linear)
    status = GdipSetCompositingQuality(graphics.get(), CompositingQualityGammaCorrected);
  if (status == Ok && !keepsAlpha)
    status = GdipGraphicsClear(graphics.get(), 0xFF000000u | options.background.value_or(0));
  if (status == Ok) {
    status = GdipDrawImageRectRectI(graphics.get(), image, place.x(), place.y(), place.width(),
                                    place.height(), 0, 0, static_cast<int>(pictureWidth),
                                    static_cast<int>(pictureHeight), UnitPixel, nullptr, nullptr,
                                    nullptr);
  }
  graphics.reset();
  if (status != Ok) return status;

  if (options.dither == DitherMode::Ordered && format == PixelFormat16bppRGB565)
    return DitherTo565(canvas.get(), width, height, fitted);
  return GdipCloneBitmapAreaI(0, 0, width, height, format, canvas.get(), fitted);
}

}  // namespace tessarin
