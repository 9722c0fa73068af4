// Decoding pictures, their frames, and the decoder kept between loads of an unchanged file.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>

#include "engine/decode/DecoderCache.h"
#include "engine/decode/Picture.h"
#include "engine/imaging/Imaging.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TestSupport.h"

namespace tessarin {
namespace {

using testing::FrameColour;
using testing::PixelAt;
using testing::ReadAllFrames;
using testing::TempFolder;
using testing::VisibleFrame;

// The status is not checked here; callers compare the returned value with the width they expect.
std::uint32_t Width(GpImage* image) {
  std::uint32_t w = 0;
  GdipGetImageWidth(image, &w);
  return w;
}

std::uint32_t Height(GpImage* image) {
  std::uint32_t h = 0;
  GdipGetImageHeight(image, &h);
  return h;
}

// The dimension a picture reports, with its frame count along it.
struct Frames {
  GUID dimension{};
  std::uint32_t count = 0;
};

// Takes the picture's one dimension and asks for the frame count along it. The list call has room
// for a single entry, which is why the number of dimensions is checked first.
Frames FramesOf(GpImage* image) {
  std::uint32_t dimensions = 0;
  EXPECT_EQ(GdipImageGetFrameDimensionsCount(image, &dimensions), Ok);
  EXPECT_EQ(dimensions, 1u);
  Frames frames;
  EXPECT_EQ(GdipImageGetFrameDimensionsList(image, &frames.dimension, 1), Ok);
  EXPECT_EQ(GdipImageGetFrameCount(image, &frames.dimension, &frames.count), Ok);
  return frames;
}

// The tolerance applies to red, green and blue separately, while alpha must match exactly. With a
// tolerance of 6, a red of 20 accepts 14 to 26.
bool ColourNear(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance && qAlpha(a) == qAlpha(b);
}

// ---------------------------------------------------------------------------------------------
// Every kind of picture decodes, with the frame dimension and count its format implies.

struct DecodeCase {
  // Also used as the test's name, so it must be unique and made of letters and digits.
  const char* name;
  const char* fileName;
  std::function<bool(const QString&)> write;
  int width, height;
  // Selects the expected dimension, time or page, and says nothing of the frame count: the still
  // GIF sets it with one frame.
  bool animated;
  std::uint32_t frames;
  QRgb pixel11;   // at (1, 1) of the first frame
  int tolerance;  // for lossy formats
  PixelFormat format;
};

QImage Solid(int w, int h, QRgb colour, QImage::Format format = QImage::Format_RGB32) {
  QImage image(w, h, format);
  image.fill(colour);
  return image;
}

// The format argument decides the encoding whatever the extension of the path, which lets a case
// store PNG data under a .jpg name.
bool SaveQt(const QImage& image, const QString& path, const char* format) {
  return image.save(path, format);
}

const QRgb kTeal = qRgb(20, 160, 150);

// The cases cover formats with and without alpha, a palette, and a name that contradicts the
// content. Only JPEG gets a tolerance, as its compression changes colours slightly.
const DecodeCase kDecodeCases[] = {
    {"Png", "a.png",
     [](const QString& p) {
       QImage image = Solid(7, 5, qRgba(20, 160, 150, 255), QImage::Format_ARGB32);
       // Puts real transparency in the picture, while the pixel checked at (1, 1) stays opaque
       // teal.
       image.setPixel(0, 0, qRgba(0, 0, 0, 0));
       return SaveQt(image, p, "PNG");
     },
     7, 5, false, 1, kTeal, 0, PixelFormat32bppARGB},
    {"Jpeg", "a.jpg", [](const QString& p) { return SaveQt(Solid(16, 8, kTeal), p, "JPEG"); }, 16,
     8, false, 1, kTeal, 6, PixelFormat32bppRGB},
    {"Bmp", "a.bmp", [](const QString& p) { return SaveQt(Solid(3, 2, kTeal), p, "BMP"); }, 3, 2,
     false, 1, kTeal, 0, PixelFormat32bppRGB},
    {"PngNamedJpg", "png.jpg",
     [](const QString& p) { return SaveQt(Solid(4, 4, kTeal), p, "PNG"); }, 4, 4, false, 1, kTeal,
     0, PixelFormat32bppRGB},
    {"PalettePng", "palette.png",
     [](const QString& p) {
       // The palette must survive loading: this case expects an 8-bit indexed bitmap, not one
       // expanded to 32 bits.
       return SaveQt(Solid(6, 3, kTeal).convertToFormat(QImage::Format_Indexed8), p, "PNG");
     },
     6, 3, false, 1, kTeal, 0, PixelFormat8bppIndexed},
    {"StillGif", "still.gif",
     [](const QString& p) { return WriteGifFile(p, testing::SolidFrames(1, 5, 4)); }, 5, 4, true, 1,
     FrameColour(0), 0, PixelFormat32bppARGB},
    {"AnimatedGif", "anim.gif",
     [](const QString& p) { return WriteGifFile(p, testing::SolidFrames(12, 6, 4)); }, 6, 4, true,
     12, FrameColour(0), 0, PixelFormat32bppARGB},
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Writes the case's file, loads it and checks size, frames, pixel format and one pixel. No frame
// is selected, so the pixel shows which frame is active after loading.
TEST_P(DecodeTest, DecodesWithItsFramesFirstActive) {
  const DecodeCase& c = GetParam();
  TempFolder folder;
  const QString path = folder.File(c.fileName);
  ASSERT_TRUE(c.write(path));

  BitmapPtr image;
  ASSERT_EQ(GdipCreateBitmapFromFile(path, image), Ok);
  ASSERT_TRUE(image);
  EXPECT_EQ(Width(image.get()), std::uint32_t(c.width));
  EXPECT_EQ(Height(image.get()), std::uint32_t(c.height));
  const Frames frames = FramesOf(image.get());
  EXPECT_EQ(frames.dimension, c.animated ? FrameDimensionTime : FrameDimensionPage);
  EXPECT_EQ(frames.count, c.frames);
  // The dimension the picture does not have must be refused, not answered with a count.
  const GUID& other = c.animated ? FrameDimensionPage : FrameDimensionTime;
  std::uint32_t count = 0;
  EXPECT_NE(GdipImageGetFrameCount(image.get(), &other, &count), Ok);

  PixelFormat format = PixelFormatUndefined;
  EXPECT_EQ(GdipGetImagePixelFormat(image.get(), &format), Ok);
  EXPECT_EQ(format, c.format);
  const QImage pixels = ToQImage(image.get());
  EXPECT_PRED3(ColourNear, PixelAt(pixels, 1, 1), c.pixel11, c.tolerance);

  // Whatever Qt decoded into, it draws onto a 32-bit bitmap as it is.
  BitmapPtr render;
  ASSERT_EQ(GdipCreateBitmapFromScan0(c.width, c.height, 0, PixelFormat32bppARGB, nullptr, render),
            Ok);
  GraphicsPtr graphics;
  ASSERT_EQ(GdipGetImageGraphicsContext(render.get(), graphics), Ok);
  ASSERT_EQ(GdipDrawImageRectI(graphics.get(), image.get(), 0, 0, c.width, c.height), Ok);
  // Compared with the decoded pixel and not with the case's colour, so equality can be exact even
  // for JPEG.
  EXPECT_EQ(PixelAt(ToQImage(render.get()), 1, 1), PixelAt(pixels, 1, 1));
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------
// What cannot be decoded fails to load and leaves no bitmap.

// A PNG whose header declares 100000 x 100000 pixels (40 GB), with valid checksums.
const unsigned char kHugePng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 0x08, 0x06, 0x00, 0x00,
    0x00, 0xA8, 0x52, 0x0B, 0xC8, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9C, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0x7A, 0x5E, 0xAB, 0x3F,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

struct FailCase {
  const char* name;
  // Makes what the path names (or nothing); returns the path to load.
  std::function<QString(const TempFolder&)> make;
};

// Returns the path even when writing fails; the failed EXPECT still marks the test as failed.
QString WriteBytes(const TempFolder& folder, const char* name, const QByteArray& bytes) {
  const QString path = folder.File(name);
  EXPECT_TRUE(testing::WriteWholeFile(path, bytes));
  return path;
}

// Encodes through a temporary file, which is read back and removed, to get the bytes of a valid
// PNG that a case can then cut short.
QByteArray PngBytes() {
  const QString path = QDir::temp().filePath("tessarin-imaging-png-bytes.png");
  Solid(8, 8, kTeal).save(path, "PNG");
  QByteArray bytes = testing::ReadWholeFile(path);
  QFile::remove(path);
  return bytes;
}

// Cutting the PNG to 40 bytes keeps the 8-byte signature and the 25-byte header chunk, and ends 7
// bytes into the next chunk. The type and size can thus be read, but no pixels.
const FailCase kFailCases[] = {
    {"Missing", [](const TempFolder& f) { return f.File("missing.png"); }},
    {"Folder",
     [](const TempFolder& f) {
       // A folder with a picture's name: the path exists but cannot be read as a file.
       QDir().mkpath(f.File("folder.png"));
       return f.File("folder.png");
     }},
    {"EmptyPath", [](const TempFolder&) { return QString(); }},
    {"EmptyFile", [](const TempFolder& f) { return WriteBytes(f, "empty.png", {}); }},
    {"Text", [](const TempFolder& f) { return WriteBytes(f, "text.gif", "not a picture\n"); }},
    {"TruncatedPng",
     [](const TempFolder& f) { return WriteBytes(f, "cut.png", PngBytes().left(40)); }},
    {"HeaderOverAllocationLimit",
     [](const TempFolder& f) {
       return WriteBytes(f, "huge.png",
                         QByteArray(reinterpret_cast<const char*>(kHugePng), sizeof kHugePng));
     }},
};

class LoadFailureTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(LoadFailureTest, FailsAndLeavesNoBitmap) {
  TempFolder folder;
  const QString path = GetParam().make(folder);
  // Whatever the owner held before is gone after a failed load.
  BitmapPtr image;
  // Starting with a bitmap in place makes the last check meaningful; an empty owner would pass it
  // even if the failed load left the owner untouched.
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat32bppARGB, nullptr, image), Ok);
  EXPECT_NE(GdipCreateBitmapFromFile(path, image), Ok);
  EXPECT_FALSE(image);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadFailureTest, ::testing::ValuesIn(kFailCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(AllocationLimit, PicturesAboveQtsDefaultLimitDecode) {
  // A 6000 x 6000 screen is 144 MB of 32-bit pixels, over the 128 MB Qt allows by default.
  TempFolder folder;
  GifPicture picture;
  picture.screenWidth = 6000;
  picture.screenHeight = 6000;
  // A single 1 x 1 frame keeps the file small, while the decoded picture still takes the size of
  // the whole screen.
  picture.frames = {{0, 0, 1, 1, {qRgb(1, 2, 3)}, 0, 10}};
  const QString path = folder.File("big.gif");
  ASSERT_TRUE(WriteGifFile(path, picture));
  BitmapPtr image;
  ASSERT_EQ(GdipCreateBitmapFromFile(path, image), Ok);
  EXPECT_EQ(Width(image.get()), 6000u);
  EXPECT_EQ(Height(image.get()), 6000u);
}

// ---------------------------------------------------------------------------------------------
// Frames of an animation.

TEST(Frames, SelectedFrameIsComposedByItsDisposal) {
  TempFolder folder;
  const QString path = folder.File("mixed.gif");
  ASSERT_TRUE(WriteGifFile(path, testing::MixedDisposal()));
  const std::vector<QImage> reference = testing::ComposeGif(testing::MixedDisposal());
  ASSERT_EQ(reference.size(), 4u);

  // Keep: frame 1's transparent pixel shows frame 0. Restore to previous: frame 3 no longer
  // shows frame 2's blue.
  const QRgb red = qRgb(255, 0, 0);
  // These lines check the reference images alone, so that the comparisons with loaded frames below
  // rest on known pixels.
  EXPECT_EQ(reference[1].pixel(2, 1), red);
  EXPECT_EQ(reference[1].pixel(1, 1), qRgb(0, 255, 0));
  EXPECT_EQ(reference[2].pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(reference[3].pixel(0, 0), red);
  EXPECT_EQ(reference[3].pixel(3, 2), qRgb(255, 255, 255));

  // Forward, backward and repeated selections, each on a fresh load and on one image.
  BitmapPtr same;
  ASSERT_EQ(GdipCreateBitmapFromFile(path, same), Ok);
  // The order jumps ahead to 3, goes back to 1, steps to 2, returns to 0, moves on through 2 to 3
  // and then selects 3 again.
  for (std::uint32_t n : {3u, 1u, 2u, 0u, 2u, 3u, 3u}) {
    SCOPED_TRACE(n);
    // The fresh image reaches frame n from its state after loading, while the shared one starts
    // from the frame selected in the previous round. Both must give the same picture.
    BitmapPtr image;
    ASSERT_EQ(GdipCreateBitmapFromFile(path, image), Ok);
    ASSERT_EQ(GdipImageSelectActiveFrame(image.get(), &FrameDimensionTime, n), Ok);
    EXPECT_EQ(testing::Normalised(ToQImage(image.get())), reference[n]);
    ASSERT_EQ(GdipImageSelectActiveFrame(same.get(), &FrameDimensionTime, n), Ok);
    EXPECT_EQ(testing::Normalised(ToQImage(same.get())), reference[n]);
  }
}

// An opaque first frame, kept; the second, with a transparent pixel, is restored to the
// background: in the third frame that area is transparent, and black in a 24-bit frame, as in
// any viewer, never opaque white.
TEST(Frames, AreaClearedAfterAnOpaqueFirstFrameIsTransparent) {
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), clear = qRgba(0, 0, 0, 0);
  GifPicture gif;
  gif.screenWidth = 4;
  gif.screenHeight = 2;
  // The first frame fills the 4 x 2 screen with red, the second covers the left 2 x 2 pixels, and
  // the third draws only the pixel at (3, 1).
  gif.frames = {
      {0, 0, 4, 2, std::vector<QRgb>(8, red), 1, 10},
      {0, 0, 2, 2, {green, clear, green, green}, 2, 10},
      {3, 1, 1, 1, {qRgb(0, 0, 255)}, 0, 10},
  };
  TempFolder folder;
  const QString path = folder.File("cleared.gif");
  ASSERT_TRUE(WriteGifFile(path, gif));

  BitmapPtr image;
  ASSERT_EQ(GdipCreateBitmapFromFile(path, image), Ok);
  // Index 2 is the third frame, shown after the second one's area has been cleared.
  ASSERT_EQ(GdipImageSelectActiveFrame(image.get(), &FrameDimensionTime, 2), Ok);
  const QImage frame = ToQImage(image.get());
  EXPECT_EQ(qAlpha(frame.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(frame.pixel(1, 1)), 0);
  // Outside the cleared area the first frame's red must remain, since that frame is kept.
  EXPECT_EQ(frame.pixel(2, 0), red);
  EXPECT_EQ(frame.pixel(3, 1), qRgb(0, 0, 255));

  BitmapPtr render, rgb;
  GraphicsPtr graphics;
  ASSERT_EQ(GdipCreateBitmapFromScan0(4, 2, 0, PixelFormat32bppARGB, nullptr, render), Ok);
  ASSERT_EQ(GdipGetImageGraphicsContext(render.get(), graphics), Ok);
  // Source and destination rectangles are equal, so the frame is drawn unscaled onto the new
  // bitmap.
  ASSERT_EQ(GdipDrawImageRectRectI(graphics.get(), image.get(), 0, 0, 4, 2, 0, 0, 4, 2, UnitPixel,
                                   nullptr, nullptr, nullptr),
            Ok);
  // The 24-bit format has no alpha, so the cleared area has to come out as a plain colour.
  ASSERT_EQ(GdipCloneBitmapAreaI(0, 0, 4, 2, PixelFormat24bppRGB, render.get(), rgb), Ok);
  EXPECT_EQ(ToQImage(rgb.get()).pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(ToQImage(rgb.get()).pixel(2, 1), red);
}

// Both images are alive at once on the same file. The pixels are read only after both selections,
// so a position shared between them would show the wrong frame in the first image.
TEST(Frames, ImagesOfOneFileKeepTheirOwnFrames) {
  TempFolder folder;
  const QString path = folder.File("anim.gif");
  ASSERT_TRUE(WriteGifFile(path, testing::SolidFrames(6, 3, 2)));
  BitmapPtr a, b;
  ASSERT_EQ(GdipCreateBitmapFromFile(path, a), Ok);
  ASSERT_EQ(GdipCreateBitmapFromFile(path, b), Ok);
  ASSERT_EQ(GdipImageSelectActiveFrame(a.get(), &FrameDimensionTime, 4), Ok);
  ASSERT_EQ(GdipImageSelectActiveFrame(b.get(), &FrameDimensionTime, 1), Ok);
  EXPECT_EQ(PixelAt(ToQImage(a.get()), 0, 0), FrameColour(4));
  EXPECT_EQ(PixelAt(ToQImage(b.get()), 0, 0), FrameColour(1));
}

TEST(Frames, BadSelectionFailsAndKeepsTheActiveFrame) {
  TempFolder folder;
  const QString gif = folder.File("anim.gif");
  ASSERT_TRUE(WriteGifFile(gif, testing::SolidFrames(3, 3, 2)));
  const QString png = folder.File("still.png");
  ASSERT_TRUE(Solid(3, 2, kTeal).save(png, "PNG"));

  BitmapPtr animation, still;
  ASSERT_EQ(GdipCreateBitmapFromFile(gif, animation), Ok);
  ASSERT_EQ(GdipCreateBitmapFromFile(png, still), Ok);
  // Frame 1 is made active, not frame 0, so that a failed selection falling back to the first
  // frame would be noticed.
  ASSERT_EQ(GdipImageSelectActiveFrame(animation.get(), &FrameDimensionTime, 1), Ok);

  // Three frames have the indexes 0 to 2, so 3 is the first one out of range. The next two calls
  // pass the wrong dimension and none at all.
  EXPECT_NE(GdipImageSelectActiveFrame(animation.get(), &FrameDimensionTime, 3), Ok);
  EXPECT_NE(GdipImageSelectActiveFrame(animation.get(), &FrameDimensionPage, 0), Ok);
  EXPECT_NE(GdipImageSelectActiveFrame(animation.get(), nullptr, 0), Ok);
  EXPECT_EQ(PixelAt(ToQImage(animation.get()), 0, 0), FrameColour(1));

  // A still picture has one page and no time dimension, so page 0 is the only selection that
  // succeeds.
  EXPECT_NE(GdipImageSelectActiveFrame(still.get(), &FrameDimensionTime, 0), Ok);
  EXPECT_NE(GdipImageSelectActiveFrame(still.get(), &FrameDimensionPage, 1), Ok);
  EXPECT_EQ(GdipImageSelectActiveFrame(still.get(), &FrameDimensionPage, 0), Ok);
  EXPECT_EQ(PixelAt(ToQImage(still.get()), 0, 0), kTeal);
}

// ---------------------------------------------------------------------------------------------
// The decoder of an unchanged file is kept between loads.

struct RunCase {
  const char* name;
  std::function<bool(const QString&)> write;
  // Both the number of frames in the file and the number of decodes the whole run may take.
  std::uint32_t frames;
};

const RunCase kRunCases[] = {
    {"AnimatedGif",
     [](const QString& p) { return WriteGifFile(p, testing::SolidFrames(12, 5, 3)); }, 12},
    {"LargeAnimatedGif",
     [](const QString& p) { return WriteGifFile(p, testing::NoisyFrames(12, 160, 120)); }, 12},
    {"StillPng", [](const QString& p) { return Solid(5, 3, kTeal).save(p, "PNG"); }, 1},
};

class KeptDecoderTest : public ::testing::TestWithParam<RunCase> {};

// Loads the file once to count its frames and once more for each frame, all through one cache.
// Twelve frames mean 13 loads but must cost only 12 decodes; decoding anew on every load would
// cost at least 13.
TEST_P(KeptDecoderTest, LoadingOncePerFrameDecodesEachFrameOnce) {
  TempFolder folder;
  const QString path = folder.File(GetParam().frames > 1 ? "run.gif" : "run.png");
  ASSERT_TRUE(GetParam().write(path));
  // Read before the counter is sampled, so that nothing decoded for the reference enters the
  // difference.
  const std::vector<QImage> reference = ReadAllFrames(path);
  ASSERT_EQ(reference.size(), GetParam().frames);

  const std::uint64_t before = imaging::DecodedFrameCount();
  // As a conversion does: load to count, then load again and select for every frame.
  imaging::DecoderCache cache;
  BitmapPtr image;
  ASSERT_EQ(imaging::LoadPicture(path, cache, image), Ok);
  const Frames frames = FramesOf(image.get());
  ASSERT_EQ(frames.count, GetParam().frames);
  for (std::uint32_t n = 0; n < frames.count; ++n) {
    // The previous image is released before the next load, so only the cache can carry the decoder
    // from one round to the next.
    image.reset();
    ASSERT_EQ(imaging::LoadPicture(path, cache, image), Ok);
    // The status is ignored on purpose: the still PNG has no time dimension, so the selection
    // fails there and leaves its only frame active.
    GdipImageSelectActiveFrame(image.get(), &FrameDimensionTime, n);
    EXPECT_EQ(VisibleFrame(ToQImage(image.get())), VisibleFrame(reference[n])) << "frame " << n;
  }
  // A higher number means that some frame was decoded again, for instance by starting over on a
  // later load.
  EXPECT_EQ(imaging::DecodedFrameCount() - before, GetParam().frames);
  // Between loads no file stays open (a removable disk can be unmounted, as on a fresh load).
  EXPECT_FALSE(testing::HeldOpen(path));
}

INSTANTIATE_TEST_SUITE_P(Pictures, KeptDecoderTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A file dialog moving its selection from one picture to the next previews the old and the
// new one in turn: each is decoded once; a third file pushes out the one used least recently.
TEST(KeptDecoders, TwoPicturesLoadedInTurnAreEachDecodedOnce) {
  TempFolder folder;
  const QString first = folder.File("first.png");
  const QString second = folder.File("second.png");
  const QString third = folder.File("third.png");
  for (const QString& path : {first, second, third})
    ASSERT_TRUE(Solid(5, 3, kTeal).save(path, "PNG"));
  imaging::DecoderCache cache;

  // Returns how many frames the given loads decode. Each image is dropped at once, so any saving
  // comes from the cache, which is shared by all calls of this lambda.
  const auto decodesOf = [&cache](const std::vector<QString>& loads) {
    const std::uint64_t before = imaging::DecodedFrameCount();
    for (const QString& path : loads) {
      BitmapPtr image;
      EXPECT_EQ(imaging::LoadPicture(path, cache, image), Ok) << path.toStdString();
    }
    return imaging::DecodedFrameCount() - before;
  };
  // The first two loads decode one picture each and the other three decode nothing. The second
  // picture is then the one used last.
  EXPECT_EQ(decodesOf({first, second, first, second, second}), 2u);
  // Loading the third picture pushes out the first, so the second needs no decoding and the total
  // is 1.
  EXPECT_EQ(decodesOf({third, second}), 1u);
  // The first picture was pushed out above and has to be decoded again.
  EXPECT_EQ(decodesOf({first}), 1u);
}

struct ChangeCase {
  const char* name;
  // Changes the file at the path, which holds SolidFrames(4, ...) coloured from 0.
  std::function<void(const QString&)> change;
  bool loads;  // and then shows the frames coloured from 10
};

// Builds the same picture as SolidFrames(4, 5, 3) with other colours: frame i gets colour i + 10
// in all its 5 * 3 = 15 pixels. Frames of the old and the new file can thus be told apart by a
// single pixel.
GifPicture ShiftedFrames() {
  GifPicture picture = testing::SolidFrames(4, 5, 3);
  for (std::size_t i = 0; i < picture.frames.size(); ++i)
    picture.frames[i].pixels.assign(15, FrameColour(int(i) + 10));
  return picture;
}

// The return type needs the word struct, because stat is also the name of a function. The result
// starts zeroed and the call's status is not checked.
struct stat StatOf(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st;
}

// The changes return nothing, which lets them use ASSERT. Each gets a path that already holds a
// loaded picture.
const ChangeCase kChangeCases[] = {
    {"RewrittenInPlaceSameSize",
     [](const QString& path) {
       const struct stat before = StatOf(path);
       const QByteArray bytes = WriteGif(ShiftedFrames());
       // The case depends on both encodings having the same length; otherwise the size alone would
       // give the change away.
       ASSERT_EQ(bytes.size(), before.st_size);
       QFile file(path);
       ASSERT_TRUE(file.open(QIODevice::ReadWrite));  // no truncation: the same inode throughout
       ASSERT_EQ(file.write(bytes), bytes.size());
       // A later write gets a later time, unless within one tick of the file-system clock.
       const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
       ASSERT_TRUE(file.setFileTime(modified.addSecs(1), QFileDevice::FileModificationTime));
       file.close();
       const struct stat after = StatOf(path);
       // Confirms the premise of the case: neither the inode nor the size tells the new content
       // from the old.
       ASSERT_EQ(after.st_ino, before.st_ino);
       ASSERT_EQ(after.st_size, before.st_size);
     },
     true},
    {"ReplacedByRename",
     [](const QString& path) {
       // Written beside the old file and then renamed over it, so the path leads to a different
       // file while the old one is never written to.
       ASSERT_TRUE(WriteGifFile(path + ".new", ShiftedFrames()));
       ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(),
                          QFile::encodeName(path).constData()),
                 0);
     },
     true},
    {"Deleted", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }, false},
    {"NoLongerAPicture",
     [](const QString& path) { ASSERT_TRUE(testing::WriteWholeFile(path, "GIF89a, no more")); },
     false},
};

class ChangedFileTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedFileTest, LoadsLikeAFreshFile) {
  TempFolder folder;
  const QString path = folder.File("changing.gif");
  ASSERT_TRUE(WriteGifFile(path, testing::SolidFrames(4, 5, 3)));
  BitmapPtr earlier;
  ASSERT_EQ(GdipCreateBitmapFromFile(path, earlier), Ok);
  // Stops at frame 2 of 0 to 3, so one frame is still unread when the file changes.
  ASSERT_EQ(GdipImageSelectActiveFrame(earlier.get(), &FrameDimensionTime, 2), Ok);
  ASSERT_EQ(PixelAt(ToQImage(earlier.get()), 0, 0), FrameColour(2));
  GetParam().change(path);
  // A fatal failure inside the change returns only from the lambda, so the test has to stop itself
  // here.
  if (HasFatalFailure()) return;
  // An image loaded before the change cannot read on into another file's frames.
  EXPECT_NE(GdipImageSelectActiveFrame(earlier.get(), &FrameDimensionTime, 3), Ok);
  // The failed selection leaves the frame that was active before, with its pixels from the old
  // file.
  EXPECT_EQ(PixelAt(ToQImage(earlier.get()), 0, 0), FrameColour(2));

  BitmapPtr image;
  if (!GetParam().loads) {
    EXPECT_NE(GdipCreateBitmapFromFile(path, image), Ok);
    EXPECT_FALSE(image);
    return;
  }
  ASSERT_EQ(GdipCreateBitmapFromFile(path, image), Ok);
  // Colour 10 is the new file's first frame; colour 0 would mean that the decoder of the old
  // content was used again.
  EXPECT_EQ(PixelAt(ToQImage(image.get()), 0, 0), FrameColour(10));
  // One jump ahead and one back, to show that later frames also come from the new file.
  for (std::uint32_t n : {3u, 1u}) {
    ASSERT_EQ(GdipImageSelectActiveFrame(image.get(), &FrameDimensionTime, n), Ok);
    EXPECT_EQ(PixelAt(ToQImage(image.get()), 0, 0), FrameColour(int(n) + 10));
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedFileTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tessarin
