// A frame's way through the run (render at 32 bits, clone into the chosen format, stretch,
// save) takes one pass from the decoded pixels to what the stretch needs and another from the
// stretch into the file. Looking at a bitmap on the way works it out by Qt's own conversions,
// one after the other; the files must not differ by a byte.
#include <gtest/gtest.h>

#include <QFile>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/imaging/Imaging.h"
#include "tests/imaging/ImagingFixtures.h"

namespace tessarin {
namespace {

using testing::BitmapOf;
using testing::TempFolder;

// Every alpha against every channel value, the three channels apart so that a mix-up of
// channels shows.
QImage EveryAlphaAndValue() {
  QImage image(256, 256, QImage::Format_ARGB32);
  for (int a = 0; a < 256; ++a)
    for (int v = 0; v < 256; ++v) image.setPixel(v, a, qRgba(v, 255 - v, (v * 7) % 256, a));
  return image;
}

// Every 16-bit word as a colour, with low bits that the word drops.
QImage EveryWord() {
  QImage image(256, 256, QImage::Format_RGB32);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const unsigned w = static_cast<unsigned>(y * 256 + x);
      image.setPixel(x, y,
                     qRgb(int((w >> 8) & 0xF8) | (x & 7), int((w >> 3) & 0xFC) | (y & 3),
                          int((w << 3) & 0xF8) | ((x + y) & 7)));
    }
  }
  return image;
}

QImage Noise(int w, int h, QImage::Format format, std::uint32_t seed) {
  QImage image(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Mostly opaque or clear, as in animations, and every alpha in between now and then.
      const std::uint32_t a = (seed >> 4) % 5 == 0 ? seed >> 24 : (seed >> 8) % 2 ? 255 : 0;
      image.setPixel(x, y, (a << 24) | ((seed >> 3) & 0xFFFFFF));
    }
  }
  return image.convertToFormat(format);
}

struct Picture {
  const char* name;
  QImage image;
};

std::vector<Picture> Pictures() {
  return {
      {"EveryAlphaAndValue", EveryAlphaAndValue()},
      {"EveryWord", EveryWord()},
      {"NoiseArgb", Noise(37, 23, QImage::Format_ARGB32, 1)},
      {"NoiseOpaque", Noise(37, 23, QImage::Format_RGB32, 2)},
      {"NoiseGrey", Noise(9, 13, QImage::Format_Grayscale8, 3)},
      {"Noise16BitAlpha", Noise(19, 11, QImage::Format_RGBA64, 4)},
      {"OnePixel", Noise(1, 1, QImage::Format_ARGB32, 5)},
  };
}

const PixelFormat kFormats[] = {PixelFormat16bppRGB565, PixelFormat24bppRGB, PixelFormat32bppARGB};

CLSID BmpEncoder() {
  ImageCodecInfo codec{};
  GdipGetImageEncoders(1, sizeof codec, &codec);
  return codec.Clsid;
}

// The run's steps; with `look`, every bitmap is looked at as soon as it is made.
QByteArray Convert(GpImage* picture, PixelFormat format, QSize target, bool look,
                   const TempFolder& folder) {
  std::uint32_t w = 0, h = 0;
  GdipGetImageWidth(picture, &w);
  GdipGetImageHeight(picture, &h);
  BitmapPtr render, frame, scaled;
  GraphicsPtr renderGraphics, scaledGraphics;
  EXPECT_EQ(GdipCreateBitmapFromScan0(int(w), int(h), 0, PixelFormat32bppARGB, nullptr, render),
            Ok);
  EXPECT_EQ(GdipGetImageGraphicsContext(render.get(), renderGraphics), Ok);
  EXPECT_EQ(GdipDrawImageRectRectI(renderGraphics.get(), picture, 0, 0, int(w), int(h), 0, 0,
                                   int(w), int(h), UnitPixel, nullptr, nullptr, nullptr),
            Ok);
  if (look) ToQImage(render.get());
  EXPECT_EQ(GdipCloneBitmapAreaI(0, 0, int(w), int(h), format, render.get(), frame), Ok);
  if (look) ToQImage(frame.get());
  EXPECT_EQ(GdipCreateBitmapFromScan0(target.width(), target.height(), 0, format, nullptr, scaled),
            Ok);
  EXPECT_EQ(GdipGetImageGraphicsContext(scaled.get(), scaledGraphics), Ok);
  EXPECT_EQ(
      GdipDrawImageRectI(scaledGraphics.get(), frame.get(), 0, 0, target.width(), target.height()),
      Ok);
  if (look) ToQImage(scaled.get());
  const QString path = folder.File(look ? "looked.bmp" : "straight.bmp");
  const CLSID encoder = BmpEncoder();
  EXPECT_EQ(GdipSaveImageToFile(scaled.get(), path, &encoder, nullptr), Ok);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

std::string Name(PixelFormat format) {
  return format == PixelFormat16bppRGB565 ? "565" : format == PixelFormat24bppRGB ? "888" : "8888";
}

TEST(OnePass, FilesAreWhatQtsOwnConversionsOneAfterTheOtherGive) {
  TempFolder folder;
  for (const Picture& picture : Pictures()) {
    const BitmapPtr decoded = BitmapOf(picture.image, folder);
    ASSERT_TRUE(decoded) << picture.name;
    const QSize size = picture.image.size();
    // The frame's own size (no stretch), shrunk, enlarged, and stretched one way each.
    const QSize targets[] = {size, (size / 3).expandedTo(QSize(1, 1)), size * 2 + QSize(1, 3),
                             QSize(size.width() * 2, (size.height() + 1) / 2)};
    for (PixelFormat format : kFormats) {
      for (const QSize& target : targets) {
        SCOPED_TRACE(::testing::Message() << picture.name << " as " << Name(format) << " to "
                                          << target.width() << "x" << target.height());
        const QByteArray looked = Convert(decoded.get(), format, target, true, folder);
        const QByteArray straight = Convert(decoded.get(), format, target, false, folder);
        ASSERT_FALSE(looked.isEmpty());
        EXPECT_TRUE(looked == straight);
      }
    }
  }
}

// What a bitmap not yet worked out shows when looked at is what the steps give when each is
// worked out at once: the same pixels, in the same format.
TEST(OnePass, BitmapsLookedAtLateShowWhatTheyHeldWhenMade) {
  TempFolder folder;
  const BitmapPtr decoded = BitmapOf(EveryAlphaAndValue(), folder);
  for (PixelFormat format : kFormats) {
    SCOPED_TRACE(Name(format));
    QImage early[2], late[2];
    for (bool look : {true, false}) {
      BitmapPtr render, frame;
      GraphicsPtr graphics;
      GdipCreateBitmapFromScan0(256, 256, 0, PixelFormat32bppARGB, nullptr, render);
      GdipGetImageGraphicsContext(render.get(), graphics);
      GdipDrawImageRectI(graphics.get(), decoded.get(), 0, 0, 256, 256);
      QImage* seen = look ? early : late;
      if (look) seen[0] = ToQImage(render.get());
      GdipCloneBitmapAreaI(0, 0, 256, 256, format, render.get(), frame);
      seen[1] = ToQImage(frame.get());
      if (!look) seen[0] = ToQImage(render.get());
      PixelFormat reported = PixelFormatUndefined;
      GdipGetImagePixelFormat(frame.get(), &reported);
      EXPECT_EQ(reported, format);
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(early[i].format(), late[i].format()) << i;
      EXPECT_TRUE(early[i] == late[i]) << i;
    }
  }
}

}  // namespace
}  // namespace tessarin
