// Every PNG colour type and bit depth, with and without a tRNS colour key, interlaced or not:
// each pixel as its samples say, to 16 bits, and as Qt's reader gives it where Qt is right.
#include <gtest/gtest.h>

#include <QColor>
#include <QImageReader>

#include "engine/imaging/Imaging.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/PngWriter.h"

namespace tessarin {
namespace {

using testing::TempFolder;

struct PngCase {
  const char* name;
  int colourType;
  int bitDepth;
  bool keyed = false;  // a tRNS colour key matching some pixels
  bool interlaced = false;
  bool qtIsRight = true;  // Qt's reader gives the same pixels
};

const PngCase kPngCases[] = {
    {"Grey1", 0, 1},
    {"Grey2", 0, 2},
    {"Grey4", 0, 4},
    {"Grey8", 0, 8},
    {"Grey16", 0, 16},
    {"Grey2Keyed", 0, 2, true},
    {"Grey8Keyed", 0, 8, true},
    {"Grey16Keyed", 0, 16, true},
    {"Rgb8", 2, 8},
    {"Rgb8Keyed", 2, 8, true},
    {"Rgb16", 2, 16},
    // Qt 6.4 reads its 6-byte pixels as 8-byte ones: stripes.
    {"Rgb16Keyed", 2, 16, true, false, false},
    {"GreyAlpha8", 4, 8},
    {"GreyAlpha16", 4, 16},
    {"Rgba8", 6, 8},
    {"Rgba16", 6, 16},
    {"Palette1", 3, 1},
    {"Palette2", 3, 2},
    {"Palette4", 3, 4},
    {"Palette8", 3, 8},
    {"InterlacedRgba8", 6, 8, false, true},
    {"InterlacedPalette2", 3, 2, false, true},
    {"InterlacedRgb16Keyed", 2, 16, true, true, false},
};

constexpr std::uint32_t kWidth = 7;  // rows of packed samples end inside a byte
constexpr std::uint32_t kHeight = 5;

int ChannelsOf(int colourType) {
  return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

// Samples that run through each depth's values; the picture's palette has 2^depth entries
// (at most 6), some of them translucent.
PngPicture PictureOf(const PngCase& c) {
  PngPicture png;
  png.width = kWidth;
  png.height = kHeight;
  png.colourType = c.colourType;
  png.bitDepth = c.bitDepth;
  png.interlaced = c.interlaced;
  const int channels = ChannelsOf(c.colourType);
  const std::uint32_t levels = c.colourType == 3 ? std::min(1 << c.bitDepth, 6) : 1u << c.bitDepth;
  for (std::uint32_t i = 0; i < kWidth * kHeight; ++i)
    for (int ch = 0; ch < channels; ++ch)
      png.samples.push_back(std::uint16_t((i * 37 + ch * 11 + i * i) % levels));
  if (c.colourType == 3) {
    for (std::uint32_t i = 0; i < levels; ++i)
      png.palette.push_back(
          qRgba(int(40 * i), int(255 - 30 * i), int(17 * i), i % 3 == 1 ? 90 : 255));
  }
  if (c.keyed) {
    // The key is pixel 3's colour.
    const std::size_t at = 3 * std::size_t(channels);
    png.colourKey = {png.samples[at], png.samples[at + (channels > 1 ? 1 : 0)],
                     png.samples[at + (channels > 1 ? 2 : 0)]};
  }
  return png;
}

// What pixel i must be, to 16 bits.
QRgba64 Expected(const PngPicture& png, std::uint32_t i) {
  const int channels = ChannelsOf(png.colourType);
  const std::uint16_t* s = &png.samples[i * std::size_t(channels)];
  if (png.colourType == 3) {
    const QRgb c = png.palette[s[0]];
    return qRgba64(quint16(qRed(c) * 257), quint16(qGreen(c) * 257), quint16(qBlue(c) * 257),
                   quint16(qAlpha(c) * 257));
  }
  const auto full = [&](std::uint16_t v) {
    return quint16(std::uint32_t(v) * 65535 / ((1u << png.bitDepth) - 1));
  };
  const bool grey = png.colourType == 0 || png.colourType == 4;
  const quint16 r = full(s[0]), g = full(s[grey ? 0 : 1]), b = full(s[grey ? 0 : 2]);
  quint16 a = 65535;
  if (png.colourType == 4 || png.colourType == 6) a = full(s[channels - 1]);
  if (png.colourKey) {
    const auto& key = *png.colourKey;
    const bool match = grey ? s[0] == key[0] : s[0] == key[0] && s[1] == key[1] && s[2] == key[2];
    if (match) a = 0;
  }
  return qRgba64(r, g, b, a);
}

void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

class PngFormats : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngFormats, EveryPixelIsWhatItsSamplesSay) {
  const PngCase& c = GetParam();
  const PngPicture png = PictureOf(c);
  TempFolder folder;
  const QString path = folder.File("picture.png");
  ASSERT_TRUE(testing::WriteWholeFile(path, WritePng(png)));

  BitmapPtr image;
  ASSERT_EQ(GdipCreateBitmapFromFile(path, image), Ok);
  EXPECT_EQ(GetActiveFrameDamage(image.get()), QString());
  const QImage ours = ToQImage(image.get());
  ASSERT_EQ(ours.size(), QSize(kWidth, kHeight));
  const QImage qt = QImageReader(path).read();
  int wrong = 0, qtDiffers = 0;
  for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
    const int x = int(i % kWidth), y = int(i / kWidth);
    const QRgba64 want = Expected(png, i);
    const QRgba64 got = ours.pixelColor(x, y).rgba64();
    const bool right = want.alpha() == 0 ? got.alpha() == 0 : got == want;
    if (!right && ++wrong <= 3) {
      ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got.toArgb32()
                    << " instead of " << want.toArgb32();
    }
    const QRgba64 qtPixel = qt.pixelColor(x, y).rgba64();
    if (qtPixel != got && (qtPixel.alpha() != 0 || got.alpha() != 0)) ++qtDiffers;
  }
  EXPECT_EQ(wrong, 0);
  // Where Qt reads the file right, frames are the same whichever reader made them.
  if (c.qtIsRight) {
    EXPECT_EQ(qtDiffers, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngFormats, ::testing::ValuesIn(kPngCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tessarin
