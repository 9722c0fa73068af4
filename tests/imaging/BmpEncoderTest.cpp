// The encoder list and our BMP encoder: header fields, padding, and read-back through Qt's own
// BMP reader as an independent oracle.
#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>

#include <cstring>
#include <string_view>

#include "engine/imaging/Imaging.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TestSupport.h"

namespace tessarin {
namespace {

using testing::BitmapOf;
using testing::TempFolder;

// Asks for the list's size first, then fetches the list into one codec, which is enough because
// the count is checked to be 1. The checks are EXPECT because an ASSERT cannot be used in a
// function that returns a value.
CLSID BmpEncoder() {
  std::uint32_t count = 0, size = 0;
  EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), Ok);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(size, sizeof(ImageCodecInfo));
  ImageCodecInfo codec{};
  EXPECT_EQ(GdipGetImageEncoders(count, size, &codec), Ok);
  EXPECT_EQ(std::u16string_view(codec.MimeType), u"image/bmp");
  return codec.Clsid;
}

TEST(Encoders, ListHoldsOneBmpEncoder) {
  const CLSID first = BmpEncoder();
  EXPECT_EQ(BmpEncoder(), first);  // a fixed identifier
  ImageCodecInfo codec{};
  // Each call spoils one argument: a count of two where the list holds one, a buffer one byte
  // short, and no buffer.
  EXPECT_NE(GdipGetImageEncoders(2, sizeof codec, &codec), Ok);
  EXPECT_NE(GdipGetImageEncoders(1, sizeof codec - 1, &codec), Ok);
  EXPECT_NE(GdipGetImageEncoders(1, sizeof codec, nullptr), Ok);
}

// Reads four bytes as little-endian, highest first: 36 00 00 00 in hex gives 0x36, which is 54.
// The cast to uint8_t stops a byte of 0x80 or more from being sign-extended over the others. The
// caller must make sure that at + 3 is inside the array.
std::uint32_t U32(const QByteArray& b, qsizetype at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + i]);
  return v;
}
std::uint16_t U16(const QByteArray& b, qsizetype at) {
  return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}

// A picture of distinct pixels: colours vary along both axes, alpha along the rows.
QImage Pattern(int w, int h) {
  // Row 0 is opaque. Below it alpha starts at 40 + 70 * y and wraps: in row 1 it runs from 110 at
  // x = 0 to 255 at x = 145, then restarts at 0.
  QImage image(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y,
                     qRgba((x * 7) % 256, (y * 50 + x) % 256, (x * x + y) % 256,
                           y == 0 ? 255 : (40 + 70 * y + x) % 256));
  return image;
}

// One saved format and size, with the header values the file must then hold.
struct SaveCase {
  PixelFormat format;
  int width, height;
  std::uint16_t bits;
  std::uint32_t infoSize;
  std::uint32_t compression;
  std::uint32_t offBits;
};

// Width 201 needs row padding at 16 bits (402 bytes, stride 404) and at 24 bits (603, stride 604);
// width 4 needs none. The pixel offset is the 14-byte file header plus the info header, plus 12
// bytes of colour masks at 16 bits: 14 + 40 + 12 = 66.
const SaveCase kSaveCases[] = {
    {PixelFormat16bppRGB565, 201, 3, 16, 40, 3, 66}, {PixelFormat16bppRGB565, 4, 2, 16, 40, 3, 66},
    {PixelFormat24bppRGB, 201, 3, 24, 40, 0, 54},    {PixelFormat24bppRGB, 4, 2, 24, 40, 0, 54},
    {PixelFormat32bppARGB, 201, 3, 32, 124, 3, 138}, {PixelFormat32bppARGB, 4, 2, 32, 124, 3, 138},
};

class SaveTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveTest, WritesABottomUpFileQtReadsBackToTheSamePixels) {
  const SaveCase& c = GetParam();
  TempFolder folder;
  // Like a frame: rendered onto a new 32-bit bitmap, then converted.
  const BitmapPtr picture = BitmapOf(Pattern(c.width, c.height), folder);
  BitmapPtr render;
  ASSERT_EQ(GdipCreateBitmapFromScan0(c.width, c.height, 0, PixelFormat32bppARGB, nullptr, render),
            Ok);
  {
    // The inner scope releases the graphics before the bitmap is cloned.
    GraphicsPtr graphics;
    ASSERT_EQ(GdipGetImageGraphicsContext(render.get(), graphics), Ok);
    ASSERT_EQ(GdipDrawImageRectI(graphics.get(), picture.get(), 0, 0, c.width, c.height), Ok);
  }
  BitmapPtr frame;
  // The conversion may lose colour or alpha, so the file is compared with this frame and not with
  // the picture drawn.
  ASSERT_EQ(GdipCloneBitmapAreaI(0, 0, c.width, c.height, c.format, render.get(), frame), Ok);

  const QString path = folder.File("frame.bmp");
  const CLSID encoder = BmpEncoder();
  ASSERT_EQ(GdipSaveImageToFile(frame.get(), path, &encoder, nullptr), Ok);
  const QByteArray file = testing::ReadWholeFile(path);

  // Headers.
  const std::uint32_t stride = (std::uint32_t(c.width) * c.bits + 31) / 32 * 4;
  // Fatal, because the header reads below use fixed offsets and need these bytes to exist.
  ASSERT_GE(file.size(), 54);
  EXPECT_EQ(file.left(2), "BM");
  EXPECT_EQ(U32(file, 2), std::uint32_t(file.size()));
  EXPECT_EQ(U32(file, 10), c.offBits);
  EXPECT_EQ(U32(file, 14), c.infoSize);
  EXPECT_EQ(U32(file, 18), std::uint32_t(c.width));
  EXPECT_EQ(U32(file, 22), std::uint32_t(c.height));  // positive: bottom-up
  EXPECT_EQ(U16(file, 26), 1);
  EXPECT_EQ(U16(file, 28), c.bits);
  EXPECT_EQ(U32(file, 30), c.compression);
  // For 201 x 3 at 16 bits this is 404 * 3 = 1212, and the whole file is 66 + 1212 = 1278 bytes.
  EXPECT_EQ(U32(file, 34), stride * std::uint32_t(c.height));
  EXPECT_EQ(std::uint32_t(file.size()), c.offBits + stride * std::uint32_t(c.height));
  // The red, green and blue masks of 5-6-5 fill the 12 bytes just before the pixels.
  if (c.bits == 16) {
    EXPECT_EQ(U32(file, c.offBits - 12), 0xF800u);
    EXPECT_EQ(U32(file, c.offBits - 8), 0x07E0u);
    EXPECT_EQ(U32(file, c.offBits - 4), 0x001Fu);
  }
  // Here the masks are fields of the 124-byte header itself, starting 40 bytes into it, with alpha
  // as the fourth.
  if (c.bits == 32) {
    EXPECT_EQ(U32(file, 54), 0x00FF0000u);
    EXPECT_EQ(U32(file, 58), 0x0000FF00u);
    EXPECT_EQ(U32(file, 62), 0x000000FFu);
    EXPECT_EQ(U32(file, 66), 0xFF000000u);
  }

  // The first stored row is the picture's bottom row; row padding is zero.
  const QImage pixels = ToQImage(frame.get());
  const qsizetype bottom = c.offBits;
  if (c.bits == 16) {
    EXPECT_EQ(U16(file, bottom), testing::WordAt(pixels, 0, c.height - 1));
  } else {
    // The file stores blue, green, red. Alpha is left to the read-back comparison below.
    const QRgb p = testing::PixelAt(pixels, 0, c.height - 1);
    EXPECT_EQ(std::uint8_t(file[bottom]), qBlue(p));
    EXPECT_EQ(std::uint8_t(file[bottom + 1]), qGreen(p));
    EXPECT_EQ(std::uint8_t(file[bottom + 2]), qRed(p));
  }
  // At 201 pixels of 24 bits, 603 bytes are used and only byte 603 of each row is padding. Without
  // padding the inner loop does not run.
  const std::uint32_t used = std::uint32_t(c.width) * c.bits / 8;
  for (int r = 0; r < c.height; ++r)
    for (std::uint32_t i = used; i < stride; ++i)
      EXPECT_EQ(file[qsizetype(c.offBits + r * stride + i)], '\0') << "row " << r;

  // Qt's reader sees the same pixels (compared in the frame's own depth).
  QImageReader reader(path, "bmp");
  const QImage back = reader.read();
  ASSERT_FALSE(back.isNull()) << qPrintable(reader.errorString());
  ASSERT_EQ(back.size(), pixels.size());
  if (c.bits == 32) {
    // Shows that the reader took up the alpha mask; the next line then compares alpha along with
    // the colours.
    EXPECT_TRUE(back.hasAlphaChannel());
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), pixels);
  } else {
    EXPECT_EQ(back.convertToFormat(pixels.format()), pixels);
  }
}

// Test names must be unique, so two cases of one bit depth need different widths.
INSTANTIATE_TEST_SUITE_P(Formats, SaveTest, ::testing::ValuesIn(kSaveCases), [](const auto& test) {
  return "Bits" + std::to_string(test.param.bits) + "Width" + std::to_string(test.param.width);
});

TEST(Save, FailuresAreReported) {
  TempFolder folder;
  BitmapPtr bitmap;
  ASSERT_EQ(GdipCreateBitmapFromScan0(8, 8, 0, PixelFormat16bppRGB565, nullptr, bitmap), Ok);
  const CLSID encoder = BmpEncoder();
  CLSID unknown = encoder;
  // One flipped bit is enough to make an identifier that is not in the list.
  unknown.Data1 ^= 1;

  const QString path = folder.File("frame.bmp");
  EXPECT_NE(GdipSaveImageToFile(bitmap.get(), path, &unknown, nullptr), Ok);
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_NE(GdipSaveImageToFile(bitmap.get(), folder.File("no/such/folder.bmp"), &encoder, nullptr),
            Ok);
  EXPECT_NE(GdipSaveImageToFile(bitmap.get(), folder.File(""), &encoder, nullptr), Ok);
  if (QFile::exists("/dev/full")) {  // every write fails as on a full disk
    EXPECT_NE(GdipSaveImageToFile(bitmap.get(), "/dev/full", &encoder, nullptr), Ok);
  }
  EXPECT_NE(GdipSaveImageToFile(nullptr, path, &encoder, nullptr), Ok);
  EXPECT_NE(GdipSaveImageToFile(bitmap.get(), path, nullptr, nullptr), Ok);
}

TEST(Save, ReplacesAnExistingFile) {
  TempFolder folder;
  const QString path = folder.File("frame.bmp");
  // The old file is far longer than the new one, so a leftover tail would show in the size below.
  ASSERT_TRUE(testing::WriteWholeFile(path, QByteArray(100000, 'x')));
  BitmapPtr bitmap;
  ASSERT_EQ(GdipCreateBitmapFromScan0(3, 2, 0, PixelFormat24bppRGB, nullptr, bitmap), Ok);
  const CLSID encoder = BmpEncoder();
  ASSERT_EQ(GdipSaveImageToFile(bitmap.get(), path, &encoder, nullptr), Ok);
  // Three 24-bit pixels take 9 bytes, padded to 12; two rows after 54 header bytes make 78.
  EXPECT_EQ(QFile(path).size(), 54 + 12 * 2);
}

}  // namespace
}  // namespace tessarin
