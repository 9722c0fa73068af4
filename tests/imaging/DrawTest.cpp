// New bitmaps, drawing (stretching, compositing), pixel-format conversion by cloning.
#include <gtest/gtest.h>

#include <QPainter>

#include <climits>

#include "engine/imaging/Imaging.h"
#include "platform/DeviceContext.h"
#include "tests/imaging/ImagingFixtures.h"

namespace tessarin {
namespace {

using testing::BitmapOf;
using testing::PixelAt;
using testing::TempFolder;
using testing::WordAt;

// Drives the GDI+-style calls on real bitmaps and checks their status codes, the pixels they leave
// and what failure does to an output pointer. Test pictures start as QImages, become bitmaps
// through BitmapOf, are drawn onto bitmaps from NewBitmap and are read back with ToQImage,
// sometimes after Clone has changed their format. The tests share only these helpers and kFormats,
// so they can run in any order. Expected values are exact where nothing is rounded and carry a
// tolerance where a blend or an average meets the coarse steps of RGB565.
BitmapPtr NewBitmap(int w, int h, PixelFormat format) {
  BitmapPtr bitmap;
  EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, 0, format, nullptr, bitmap), Ok);
  return bitmap;
}

// Draws all of `source` stretched into (x, y, w, h) of `target`.
void Draw(GpImage* target, GpImage* source, int x, int y, int w, int h) {
  // ASSERT_EQ leaves only this helper, not the calling test, so after a failed draw the caller
  // goes on to its pixel checks. The graphics object ends with this function, before a caller
  // reads the target.
  GraphicsPtr graphics;
  ASSERT_EQ(GdipGetImageGraphicsContext(target, graphics), Ok);
  std::uint32_t sw = 0, sh = 0;
  GdipGetImageWidth(source, &sw);
  GdipGetImageHeight(source, &sh);
  ASSERT_EQ(GdipDrawImageRectRectI(graphics.get(), source, x, y, w, h, 0, 0, int(sw), int(sh),
                                   UnitPixel, nullptr, nullptr, nullptr),
            Ok);
}

// Asks for the source's full size, so the format is the one thing that can change. It uses
// EXPECT_EQ because ASSERT_EQ needs a function that returns void; after a failure the caller gets
// whatever the call left in `clone`.
BitmapPtr Clone(GpImage* source, PixelFormat format) {
  std::uint32_t w = 0, h = 0;
  GdipGetImageWidth(source, &w);
  GdipGetImageHeight(source, &h);
  BitmapPtr clone;
  EXPECT_EQ(GdipCloneBitmapAreaI(0, 0, int(w), int(h), format, source, clone), Ok);
  return clone;
}

// Only the last of these has alpha, so a test looping over them expects an untouched pixel to be 0
// there and opaque black in the other two.
const PixelFormat kFormats[] = {PixelFormat16bppRGB565, PixelFormat24bppRGB, PixelFormat32bppARGB};

// These become test name suffixes, which must be unique and free of spaces and punctuation. One
// format may fall through to "Other"; two in the same suite would clash, so a format added there
// needs a case here.
std::string FormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat16bppRGB565:
      return "Rgb565";
    case PixelFormat24bppRGB:
      return "Rgb24";
    case PixelFormat32bppARGB:
      return "Argb32";
    case PixelFormat32bppRGB:
      return "Rgb32";
    case PixelFormat32bppPARGB:
      return "Pargb32";
    default:
      return "Other";
  }
}

// ---------------------------------------------------------------------------------------------
// New bitmaps.

class NewBitmapTest : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(NewBitmapTest, StartsTransparentBlackInItsFormat) {
  const BitmapPtr bitmap = NewBitmap(5, 3, GetParam());
  ASSERT_TRUE(bitmap);
  PixelFormat format = PixelFormatUndefined;
  EXPECT_EQ(GdipGetImagePixelFormat(bitmap.get(), &format), Ok);
  EXPECT_EQ(format, GetParam());
  // ARGB32 gives the five formats one layout to compare in. An untouched pixel then reads
  // 0x00000000 if its format has alpha and 0xFF000000 if not.
  const QImage pixels = ToQImage(bitmap.get()).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(pixels.size(), QSize(5, 3));
  // Formats without alpha read it as opaque.
  const QRgb black = ToQImage(bitmap.get()).hasAlphaChannel() ? 0 : qRgb(0, 0, 0);
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) EXPECT_EQ(pixels.pixel(x, y), black) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Formats, NewBitmapTest,
                         ::testing::Values(PixelFormat16bppRGB565, PixelFormat24bppRGB,
                                           PixelFormat32bppARGB, PixelFormat32bppRGB,
                                           PixelFormat32bppPARGB),
                         [](const auto& test) { return FormatName(test.param); });

TEST(NewBitmap, RefusesWhatItCannotMake) {
  struct Case {
    int w, h, stride;
    PixelFormat format;
    bool memory;
  };
  std::uint8_t memory[64] = {};
  // Apart from the INT_MAX rows, each case spoils one argument of a small bitmap. INT_MAX squared
  // times 4 bytes is just under 2^64, too large for a signed 64-bit size; INT_MAX x 1 needs a row
  // of 8,589,934,588 bytes, too large for a 32-bit stride.
  const Case cases[] = {
      {2, 2, 8, PixelFormat32bppARGB, false},              // caller's stride
      {2, 2, 0, PixelFormat32bppARGB, true},               // caller's memory
      {0, 2, 0, PixelFormat32bppARGB, false},              //
      {2, -1, 0, PixelFormat24bppRGB, false},              //
      {2, 2, 0, PixelFormat8bppIndexed, false},            // no drawing on palettes
      {2, 2, 0, 0x12345, false},                           // no such format
      {INT_MAX, INT_MAX, 0, PixelFormat32bppARGB, false},  // more than memory
      {INT_MAX, 1, 0, PixelFormat32bppARGB, false},        // a row over 2 GB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " stride " << c.stride);
    // Starts out holding a bitmap, so the last check proves that a refused call empties the
    // pointer and does not merely leave it alone.
    BitmapPtr bitmap = NewBitmap(1, 1, PixelFormat32bppARGB);
    EXPECT_NE(GdipCreateBitmapFromScan0(c.w, c.h, c.stride, c.format, c.memory ? memory : nullptr,
                                        bitmap),
              Ok);
    EXPECT_FALSE(bitmap);
  }
}

// ---------------------------------------------------------------------------------------------
// A frame rendered onto a new 32-bit bitmap, then converted: what becomes of alpha.

QImage AlphaSamples() {
  // ARGB32 is not premultiplied, so the first pixel can keep red 255 under alpha 0. Premultiplied
  // storage would lose that colour, and the test could not tell whether drawing drops it. qRgb
  // sets alpha to 255.
  QImage image(4, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(255, 0, 0, 0));  // transparent, but red
  image.setPixel(1, 0, qRgb(0, 255, 0));
  image.setPixel(2, 0, qRgba(255, 255, 255, 128));
  image.setPixel(3, 0, qRgb(0, 0, 255));
  return image;
}

TEST(Render, TransparentPartsTurnBlackWithoutAlphaAndStayTransparentWithIt) {
  TempFolder folder;
  const BitmapPtr picture = BitmapOf(AlphaSamples(), folder);
  ASSERT_TRUE(picture);
  const BitmapPtr render = NewBitmap(4, 1, PixelFormat32bppARGB);
  Draw(render.get(), picture.get(), 0, 0, 4, 1);

  // Cloning to the same format shows what the draw itself left, before the two conversions below
  // remove alpha.
  const QImage argb = ToQImage(Clone(render.get(), PixelFormat32bppARGB).get());
  EXPECT_EQ(argb.pixel(0, 0), 0u);  // transparent black, not transparent red
  EXPECT_EQ(argb.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(argb.pixel(2, 0), qRgba(255, 255, 255, 128));
  EXPECT_EQ(argb.pixel(3, 0), qRgb(0, 0, 255));

  const QImage rgb24 = ToQImage(Clone(render.get(), PixelFormat24bppRGB).get());
  ASSERT_EQ(rgb24.format(), QImage::Format_RGB888);
  EXPECT_EQ(rgb24.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(rgb24.pixel(1, 0), qRgb(0, 255, 0));
  // 255 * 128 / 255 = 128 in each channel; dropping alpha without blending would give 255.
  EXPECT_EQ(rgb24.pixel(2, 0), qRgb(128, 128, 128));  // half white over black
  EXPECT_EQ(rgb24.pixel(3, 0), qRgb(0, 0, 255));

  const QImage rgb16 = ToQImage(Clone(render.get(), PixelFormat16bppRGB565).get());
  // WordAt reads the row as 16-bit words without looking at the format, so this has to hold first.
  ASSERT_EQ(rgb16.format(), QImage::Format_RGB16);
  EXPECT_EQ(WordAt(rgb16, 0, 0), 0x0000);
  EXPECT_EQ(WordAt(rgb16, 1, 0), 0x07E0);
  // 128 becomes 128 >> 3 = 16 for red and blue and 128 >> 2 = 32 for green: 16 << 11 | 32 << 5 |
  // 16 = 0x8410.
  EXPECT_EQ(WordAt(rgb16, 2, 0), 0x8410);
  EXPECT_EQ(WordAt(rgb16, 3, 0), 0x001F);
}

TEST(Render, CoveringANewBitmapGivesWhatCompositingGives) {
  // A draw that covers a new bitmap whole takes a short cut; one that leaves a column free is
  // composited by the painter. Both must give the same pixels.
  TempFolder folder;
  const BitmapPtr picture = BitmapOf(AlphaSamples(), folder);
  for (PixelFormat format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    const BitmapPtr covered = NewBitmap(4, 1, format);
    // The fifth column is what the draw leaves free. It must still hold the bitmap's starting
    // value afterwards, which the last check confirms.
    const BitmapPtr wider = NewBitmap(5, 1, format);
    Draw(covered.get(), picture.get(), 0, 0, 4, 1);
    Draw(wider.get(), picture.get(), 0, 0, 4, 1);
    const QImage a = ToQImage(covered.get()), b = ToQImage(wider.get());
    // PixelAt widens both sides to ARGB32 in the same way, so exact equality is fair even for
    // RGB565.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(a, x, 0), PixelAt(b, x, 0)) << x;
    EXPECT_EQ(PixelAt(b, 4, 0), format == PixelFormat32bppARGB ? 0u : qRgb(0, 0, 0));
  }
}

TEST(Render, DrawingCompositesOverWhatIsThere) {
  TempFolder folder;
  QImage blueImage(2, 2, QImage::Format_RGB32);
  blueImage.fill(qRgb(0, 0, 255));
  QImage halfRed(2, 2, QImage::Format_ARGB32);
  halfRed.fill(qRgba(255, 0, 0, 128));
  const BitmapPtr blue = BitmapOf(blueImage, folder);
  const BitmapPtr red = BitmapOf(halfRed, folder);
  for (PixelFormat format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    const BitmapPtr target = NewBitmap(2, 2, format);
    // The opaque blue has to go down first: the second draw then has something to mix with, and
    // the result stays opaque.
    Draw(target.get(), blue.get(), 0, 0, 2, 2);
    Draw(target.get(), red.get(), 0, 0, 2, 2);
    const QRgb mixed = PixelAt(ToQImage(target.get()), 1, 1);
    // Red is 255 * 128 / 255 = 128 and the blue left is 255 * 127 / 255 = 127. The margins allow
    // for RGB565, whose steps are about 8 in red and blue and about 4 in green.
    EXPECT_NEAR(qRed(mixed), 128, 8);
    EXPECT_NEAR(qGreen(mixed), 0, 4);
    EXPECT_NEAR(qBlue(mixed), 127, 8);
    EXPECT_EQ(qAlpha(mixed), 255);
  }
}

// ---------------------------------------------------------------------------------------------
// Stretching.

TEST(Stretch, ShrinkingAveragesThePixelsCovered) {
  TempFolder folder;
  // Two white and two black pixels on the diagonals average 127.5. Picking a single pixel would
  // give 0 or 255, far outside the margin of 8.
  QImage checker(2, 2, QImage::Format_RGB32);
  checker.fill(qRgb(0, 0, 0));
  checker.setPixel(0, 0, qRgb(255, 255, 255));
  checker.setPixel(1, 1, qRgb(255, 255, 255));
  const BitmapPtr source = BitmapOf(checker, folder);
  for (PixelFormat format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    const BitmapPtr target = NewBitmap(1, 1, format);
    Draw(target.get(), source.get(), 0, 0, 1, 1);
    const QRgb mean = PixelAt(ToQImage(target.get()), 0, 0);
    for (int channel : {qRed(mean), qGreen(mean), qBlue(mean)}) EXPECT_NEAR(channel, 127.5, 8);
  }
}

TEST(Stretch, FillsTheRectangleWithoutKeepingTheAspectRatio) {
  TempFolder folder;
  QImage quarters(100, 50, QImage::Format_RGB32);
  // Each painter is a temporary that ends with its statement, so no two are active on the image at
  // once.
  QPainter(&quarters).fillRect(0, 0, 50, 25, Qt::red);
  QPainter(&quarters).fillRect(50, 0, 50, 25, Qt::green);
  QPainter(&quarters).fillRect(0, 25, 50, 25, Qt::blue);
  QPainter(&quarters).fillRect(50, 25, 50, 25, Qt::white);
  const BitmapPtr picture = BitmapOf(quarters, folder);
  // The picture is 2:1 and the target 4:3, so the scale is 8 across and 12 down and the quarters
  // meet at (400, 300). A fit that kept the ratio would be 800 x 400 and leave 200 rows undrawn.
  const BitmapPtr target = NewBitmap(800, 600, PixelFormat24bppRGB);
  GraphicsPtr graphics;
  ASSERT_EQ(GdipGetImageGraphicsContext(target.get(), graphics), Ok);
  // This call takes no source rectangle, unlike the one in Draw, so the whole picture must be used
  // by default.
  ASSERT_EQ(GdipDrawImageRectI(graphics.get(), picture.get(), 0, 0, 800, 600), Ok);
  const QImage out = ToQImage(target.get());
  EXPECT_EQ(out.pixel(5, 5), qRgb(255, 0, 0));
  EXPECT_EQ(out.pixel(794, 5), qRgb(0, 255, 0));
  EXPECT_EQ(out.pixel(5, 594), qRgb(0, 0, 255));
  EXPECT_EQ(out.pixel(794, 594), qRgb(255, 255, 255));
  // (390, 290) maps back to about (48.8, 24.2), still left of column 50 and above row 25.
  EXPECT_EQ(out.pixel(390, 290), qRgb(255, 0, 0));  // just inside the first quarter
}

TEST(Stretch, DrawsOntoAWindowsDeviceContext) {
  TempFolder folder;
  QImage pair(2, 1, QImage::Format_RGB32);
  pair.setPixel(0, 0, qRgb(255, 0, 0));
  pair.setPixel(1, 0, qRgb(0, 0, 255));
  const BitmapPtr preview = Clone(BitmapOf(pair, folder).get(), PixelFormat24bppRGB);
  // The window starts in a near-black that is neither expected colour, so a draw that did nothing
  // cannot pass.
  MemoryWindow window(QSize(40, 20), qRgb(9, 9, 9));
  const HDC dc = GetDC(&window);
  {
    // The inner scope ends the graphics object before ReleaseDC gives up the device context it
    // draws on.
    GraphicsPtr graphics;
    ASSERT_EQ(GdipCreateFromHDC(dc, graphics), Ok);
    ASSERT_EQ(GdipDrawImageRectRectI(graphics.get(), preview.get(), 0, 0, 40, 20, 0, 0, 2, 1,
                                     UnitPixel, nullptr, nullptr, nullptr),
              Ok);
  }
  ReleaseDC(&window, dc);
  const QImage shown = window.Snapshot();
  // Each source pixel becomes 20 columns wide. Columns 3 and 36 lie well away from the join at 20,
  // where smoothing may mix red and blue.
  EXPECT_EQ(shown.pixel(3, 10), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(36, 10), qRgb(0, 0, 255));

  GraphicsPtr none;
  EXPECT_NE(GdipCreateFromHDC(nullptr, none), Ok);
  EXPECT_FALSE(none);
}

TEST(Stretch, RefusesBadRectangles) {
  const BitmapPtr source = NewBitmap(4, 4, PixelFormat32bppARGB);
  const BitmapPtr target = NewBitmap(4, 4, PixelFormat32bppARGB);
  GraphicsPtr graphics;
  ASSERT_EQ(GdipGetImageGraphicsContext(target.get(), graphics), Ok);
  struct Case {
    int dx, dy, dw, dh, sx, sy, sw, sh;
  };
  // In order: no target width, a negative source height, source columns 1 to 4 of an image whose
  // last is 3, a source starting before the image, and a target whose right edge, INT_MAX + 4,
  // overflows an int.
  const Case cases[] = {
      {0, 0, 0, 4, 0, 0, 4, 4},   {0, 0, 4, 4, 0, 0, 4, -1},      {0, 0, 4, 4, 1, 0, 4, 4},
      {0, 0, 4, 4, -1, -1, 2, 2}, {INT_MAX, 0, 4, 4, 0, 0, 4, 4},
  };
  for (const Case& c : cases) {
    EXPECT_NE(GdipDrawImageRectRectI(graphics.get(), source.get(), c.dx, c.dy, c.dw, c.dh, c.sx,
                                     c.sy, c.sw, c.sh, UnitPixel, nullptr, nullptr, nullptr),
              Ok);
  }
  EXPECT_NE(GdipDrawImageRectI(nullptr, source.get(), 0, 0, 4, 4), Ok);
  EXPECT_NE(GdipDrawImageRectI(graphics.get(), nullptr, 0, 0, 4, 4), Ok);
}

// ---------------------------------------------------------------------------------------------
// Cloning an area.

TEST(Clone, GivesAnIndependentBitmapOfTheArea) {
  TempFolder folder;
  QImage row(4, 2, QImage::Format_RGB32);
  // Row 0 counts in red and row 1 in green, 60 per column, so a pixel's colour tells where it came
  // from.
  for (int x = 0; x < 4; ++x) {
    row.setPixel(x, 0, qRgb(x * 60, 0, 0));
    row.setPixel(x, 1, qRgb(0, x * 60, 0));
  }
  const BitmapPtr source = BitmapOf(row, folder);
  const BitmapPtr render = NewBitmap(4, 2, PixelFormat32bppARGB);
  Draw(render.get(), source.get(), 0, 0, 4, 2);

  BitmapPtr area;
  // Columns 1 and 2 of row 1, hence green 60 and 120. A mix-up of row and column or an ignored
  // offset would show as red or as another step.
  ASSERT_EQ(GdipCloneBitmapAreaI(1, 1, 2, 1, PixelFormat24bppRGB, render.get(), area), Ok);
  const QImage part = ToQImage(area.get());
  ASSERT_EQ(part.size(), QSize(2, 1));
  EXPECT_EQ(part.pixel(0, 0), qRgb(0, 60, 0));
  EXPECT_EQ(part.pixel(1, 0), qRgb(0, 120, 0));

  // Drawing into the clone leaves the source alone.
  QImage whiteImage(1, 1, QImage::Format_RGB32);
  whiteImage.fill(Qt::white);
  const BitmapPtr white = BitmapOf(whiteImage, folder);
  Draw(area.get(), white.get(), 0, 0, 2, 1);
  EXPECT_EQ(ToQImage(area.get()).pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(PixelAt(ToQImage(render.get()), 1, 1), qRgb(0, 60, 0));

  // Against 4 x 2: columns 3 to 4 pass the right edge, the width is zero, the left edge is
  // negative, and rows 1 to 2 pass the bottom.
  const QRect bad[] = {{3, 0, 2, 1}, {0, 0, 0, 1}, {-1, 0, 2, 2}, {0, 1, 4, 2}};
  for (const QRect& r : bad) {
    // Holds a bitmap beforehand, so a refusal has to clear it.
    BitmapPtr clone = NewBitmap(1, 1, PixelFormat32bppARGB);
    EXPECT_NE(GdipCloneBitmapAreaI(r.x(), r.y(), r.width(), r.height(), PixelFormat24bppRGB,
                                   render.get(), clone),
              Ok);
    EXPECT_FALSE(clone);
  }
  BitmapPtr clone;
  EXPECT_NE(GdipCloneBitmapAreaI(0, 0, 1, 1, PixelFormat8bppIndexed, render.get(), clone), Ok);
  EXPECT_NE(GdipCloneBitmapAreaI(0, 0, 1, 1, PixelFormat24bppRGB, nullptr, clone), Ok);
  EXPECT_FALSE(clone);
}

}  // namespace
}  // namespace tessarin
