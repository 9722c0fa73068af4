// The seed corpus of the fuzzers: small, valid files that reach deep into each decoder and
// each branch of the frame reader, so mutation starts from structure rather than noise.

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

#include "engine/core/ProcessTuning.h"
#include "engine/imaging/Imaging.h"
#include "engine/output/FrameCodec.h"
#include "engine/run/Conversion.h"
#include "engine/run/FrameWork.h"
#include "tests/support/BmpFixture.h"
#include "tests/support/CodecAnimations.h"
#include "tests/support/TestSupport.h"
#include "tools/GifFrames.h"
#include "tools/GifWriter.h"
#include "tools/PngWriter.h"

namespace {

using namespace tessarin;
using namespace tessarin::testing;

// Counts failed seeds instead of stopping at the first, so the others are still written; main
// turns a count above zero into exit status 1.
int g_failures = 0;

// Empty bytes count as a failure because EncodedFrame reports its own failures that way. A folder
// that could not be made shows up as a failed write.
void Put(const QString& dir, const char* name, const QByteArray& bytes) {
  QDir().mkpath(dir);
  if (bytes.isEmpty() || !WriteWholeFile(dir + u'/' + QLatin1String(name), bytes)) {
    std::fprintf(stderr, "seeds: cannot make %s/%s\n", qPrintable(dir), name);
    ++g_failures;
  }
}

// Painted as ARGB32 and converted last, since setPixel on an indexed image would take a table
// index, not a colour. The left column is fully transparent, which gives formats with alpha
// something to keep. qRgba keeps the low 8 bits of each channel, so x ^ y = 7 gives 280, stored as
// 24.
QImage Gradient(int width, int height, QImage::Format format) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y,
                     qRgba(x * 255 / width, y * 255 / height, (x ^ y) * 40, x == 0 ? 0 : 255));
  return image.convertToFormat(format);
}

QByteArray Encoded(const QImage& image, const char* format, int quality = -1) {
  return testing::EncodedImage(image, format, quality);
}

// Every disposal, and transparent holes where asked.
GifFrame Frame(int left, int top, int width, int height, int disposal, bool holes) {
  return FrameOf(
      left, top, width, height,
      [=](int x, int y) {
        // Pixels are counted across rows, so the holes depend on the width: at width 3 they fill
        // the left column, at width 4 they shift from row to row. Blue is 60 times the disposal,
        // which tells the frames apart by it.
        const int i = y * width + x;
        return holes && i % 3 == 0 ? qRgba(0, 0, 0, 0)
                                   : qRgb(i * 37 % 256, 255 - i * 11 % 256, 60 * disposal);
      },
      disposal);
}

// A frame BMP file as the run writes it: the encoder's own output for each pixel format.
QByteArray EncodedFrame(PixelFormat format, int width, int height) {
  // The bitmap takes a detour through a temporary file because SaveAsBmp writes to a path; the
  // file is removed once read. If either bitmap cannot be made, frame stays null and the empty
  // result makes Put count a failure.
  BitmapPtr argb;
  GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, argb);
  BitmapPtr frame;
  if (argb) GdipCloneBitmapAreaI(0, 0, width, height, format, argb.get(), frame);
  const QString path = QDir::temp().filePath(QStringLiteral("tessarin-seed.bmp"));
  if (!frame || SaveAsBmp(frame.get(), path) != Ok) return {};
  QByteArray bytes = ReadWholeFile(path);
  QFile::remove(path);
  return bytes;
}

// Serves both fuzzers that take a whole picture file, so main calls it once for each of their
// folders.
void PictureSeeds(const QString& dir) {
  Put(dir, "rgba_5x3.png", Encoded(Gradient(5, 3, QImage::Format_ARGB32), "PNG"));
  Put(dir, "indexed_4x4.png", Encoded(Gradient(4, 4, QImage::Format_Indexed8), "PNG"));
  Put(dir, "gray_3x2.png", Encoded(Gradient(3, 2, QImage::Format_Grayscale8), "PNG"));
  Put(dir, "rgb_6x4.jpg", Encoded(Gradient(6, 4, QImage::Format_RGB32), "JPEG", 60));
  Put(dir, "gray_8x2.jpg", Encoded(Gradient(8, 2, QImage::Format_Grayscale8), "JPEG", 40));
  Put(dir, "rgb_5x3.bmp", Encoded(Gradient(5, 3, QImage::Format_RGB32), "BMP"));
  Put(dir, "indexed_3x3.bmp", Encoded(Gradient(3, 3, QImage::Format_Indexed8), "BMP"));
  // Three 16-bit words fill 6 bytes, so each row needs 2 bytes of padding to reach the multiple of
  // four that BMP asks for.
  Put(dir, "rgb565_3x2.bmp", BmpBytes(Rgb565Bmp(3, 2, PatternWords(3, 2))));

  Put(dir, "still_4x3.gif", WriteGif(GifOf({4, 3}, {Frame(0, 0, 4, 3, 0, false)}, false)));

  // Frames that cover part of the screen, with every disposal and transparent holes.
  const GifPicture animated =
      GifOf({6, 4}, {Frame(0, 0, 6, 4, 1, false), Frame(1, 1, 3, 2, 2, true),
                     Frame(2, 0, 4, 3, 3, true), Frame(0, 2, 2, 2, 0, false)});
  Put(dir, "animated_6x4.gif", WriteGif(animated));

  // giflib's paths: a global table, interlaced rows, an index past the table, frames reaching
  // off the screen, junk between blocks, an image of no pixels.
  GifPicture global;
  // Nine rows are the fewest that give the first interlace pass two rows, 0 and 8; the later
  // passes take row 4, then 2 and 6, then the odd rows.
  global.screenWidth = 5;
  global.screenHeight = 9;
  global.globalPalette = {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200), qRgb(250, 250, 0)};
  GifFrame interlaced = Frame(0, 0, 5, 9, 1, false);
  // Indices replace the colours Frame made, so the frame points into a colour table by number. It
  // sets no palette of its own and relies on the global one.
  interlaced.pixels.clear();
  // 45 indices for 5 x 9 pixels, running 0, 3, 2, 1 and over again, all within the four global
  // colours.
  for (int i = 0; i < 45; ++i) interlaced.indices.push_back(static_cast<std::uint8_t>(i * 7 % 4));
  interlaced.interlaced = true;
  // Placed at column 3 and row 6, this 4 x 4 frame reaches column 7 and row 10 of a screen of 5 x
  // 9, past both edges.
  GifFrame pastTable = Frame(3, 6, 4, 4, 2, false);
  pastTable.pixels.clear();
  // Indices 0 to 3 meet a table of two colours, so 2 and 3 lie past its end, while 1 is the
  // transparent one.
  for (int i = 0; i < 16; ++i) pastTable.indices.push_back(static_cast<std::uint8_t>(i % 4));
  pastTable.palette = {qRgb(10, 20, 30), qRgb(90, 80, 70)};
  pastTable.transparentIndex = 1;
  // The length is given because the first byte is zero; taken as a C string the junk would be
  // empty.
  pastTable.junkBefore = QByteArray("\x00\x05junk", 6);
  GifFrame empty = Frame(1, 1, 0, 0, 3, false);
  // An ordinary frame follows the empty one, so a decoder has to get past it to reach the end.
  global.frames = {interlaced, pastTable, empty, Frame(1, 2, 2, 2, 3, true)};
  Put(dir, "global_interlaced_5x9.gif", WriteGif(global));

  // libspng's paths: an animation with every dispose and blend operation, a 16-bit colour
  // key, packed palette indices, interlacing.
  const auto rgba = [](std::uint32_t w, std::uint32_t h, int seed) {
    // Each pixel adds four samples, the last being alpha, which is 0 at every third pixel. The
    // seed shifts red and blue so that the frames differ.
    PngPicture png;
    png.width = w;
    png.height = h;
    for (std::uint32_t i = 0; i < w * h; ++i)
      png.samples.insert(png.samples.end(),
                         {std::uint16_t(i * 40 + seed), std::uint16_t(255 - i * 13),
                          std::uint16_t(seed * 9), std::uint16_t(i % 3 == 0 ? 0 : 255)});
    return png;
  };
  ApngPicture apng;
  apng.width = 6;
  apng.height = 4;
  apng.plays = 2;
  // The first frame covers the whole canvas and the later ones stay inside it, as APNG requires:
  // the 2 x 3 frame at (4, 0) ends exactly at column 6, the 2 x 2 frame at (0, 2) at row 4.
  apng.frames = {{rgba(6, 4, 1), 0, 0, 0, 0, 1, 10},
                 {rgba(3, 2, 2), 1, 1, 1, 1, 1, 10},
                 {rgba(2, 3, 3), 4, 0, 2, 0, 1, 10},
                 {rgba(2, 2, 4), 0, 2, 0, 1, 1, 10}};
  Put(dir, "apng_6x4.png", WriteApng(apng));
  PngPicture keyed;
  keyed.width = 4;
  keyed.height = 3;
  keyed.colourType = 2;
  keyed.bitDepth = 16;
  for (std::uint32_t i = 0; i < 12; ++i)
    keyed.samples.insert(keyed.samples.end(), {std::uint16_t(i % 2 * 40000), 7, 9000});
  // Matches the pixels with even i, whose red is 0; the odd ones have red 40000 and stay opaque.
  // Values above 255 make the key depend on the full 16 bits.
  keyed.colourKey = {{0, 7, 9000}};
  Put(dir, "rgb16_keyed_4x3.png", WritePng(keyed));
  PngPicture palette;
  palette.width = 7;
  palette.height = 5;
  palette.colourType = 3;
  // Four 2-bit indices share a byte, and interlacing splits the picture into passes with rows that
  // end inside one: the first pass of 7 x 5 is a single pixel.
  palette.bitDepth = 2;
  palette.interlaced = true;
  palette.palette = {qRgb(0, 0, 0), qRgba(255, 0, 0, 128), qRgb(0, 255, 0)};
  // Two bits could hold a 3, but the table has three colours, so the indices stay at 0 to 2.
  for (int i = 0; i < 35; ++i) palette.samples.push_back(std::uint16_t(i % 3));
  Put(dir, "palette2_interlaced_7x5.png", WritePng(palette));
}

void FrameBmpSeeds(const QString& dir) {
  // Five words are 10 bytes, padded to 12 in the file; the 4 x 2 picture below fills its 8-byte
  // rows without padding.
  Put(dir, "rgb565_5x3_bottom_up.bmp", BmpBytes(Rgb565Bmp(5, 3, PatternWords(5, 3), true)));
  Put(dir, "rgb565_4x2_top_down.bmp", BmpBytes(Rgb565Bmp(4, 2, PatternWords(4, 2), false)));
  BmpFixture rgb555 = Rgb565Bmp(3, 2, PatternWords(3, 2));
  // Five bits for each channel, where RGB565 gives green six. The words stay 16 bits wide, so the
  // masks alone tell the two layouts apart.
  rgb555.masks = {0x7C00, 0x03E0, 0x001F};
  Put(dir, "rgb555_3x2.bmp", BmpBytes(rgb555));
  std::vector<QRgb> colours;
  // Fifteen colours serve both the 5 x 3 and the 3 x 5 picture. The alpha values matter only to
  // the 32-bit one.
  for (int i = 0; i < 15; ++i) colours.push_back(qRgba(i * 17, 255 - i * 13, i * 5, i * 9));
  Put(dir, "rgb24_5x3.bmp", BmpBytes(TrueColourBmp(5, 3, 24, colours)));
  Put(dir, "argb32_3x5_top_down.bmp", BmpBytes(TrueColourBmp(3, 5, 32, colours, false)));
  Put(dir, "encoder_rgb565_7x5.bmp", EncodedFrame(PixelFormat16bppRGB565, 7, 5));
  Put(dir, "encoder_rgb24_7x5.bmp", EncodedFrame(PixelFormat24bppRGB, 7, 5));
  Put(dir, "encoder_argb32_7x5.bmp", EncodedFrame(PixelFormat32bppARGB, 7, 5));
}

// Blobs of every encoding: LZ4 words, LZ4 palette indices at 1 and 4 bits, ops over words and
// over indices, against the frame before and standing alone.
void PlayBlobSeeds(const QString& dir) {
  struct Seed {
    const char* name;
    Animation animation;
    CompressMode mode;
    unsigned keyEvery;
  };
  // Two colours fit 1-bit indices and sixteen fit 4-bit ones. The 9 x 7 picture has 63 pixels, so
  // its 1-bit indices do not come out at a whole number of bytes.
  const Seed seeds[] = {
      {"lz4_moving_square_12x8.blob", MovingSquare(12, 8, 3), CompressMode::Lz4, 0},
      {"delta_moving_square_12x8.blob", MovingSquare(12, 8, 4), CompressMode::Delta, 2},
      {"auto_two_colours_9x7.blob", FewColours(9, 7, 3, 2), CompressMode::Auto, 0},
      {"auto_sixteen_colours_10x6.blob", FewColours(10, 6, 3, 16), CompressMode::Auto, 0},
      {"delta_sixteen_colours_10x6.blob", FewColours(10, 6, 3, 16), CompressMode::Delta, 0},
      {"auto_full_motion_8x6.blob", FullMotion(8, 6, 2), CompressMode::Auto, 0},
      {"auto_word_tiles_40x24.blob", WordTiles(40, 24, 2), CompressMode::Auto, 0},
      {"auto_colour_tiles_41x23.blob", ColourTiles(41, 23, 2), CompressMode::Auto, 0},
  };
  for (const Seed& seed : seeds) {
    const Animation& a = seed.animation;
    // The callback hands out pointers into the seed's own frames, so seeds must outlive the
    // encoding.
    const EncodedAnimation e = EncodeAnimation(
        a.width, a.height, static_cast<std::uint32_t>(a.frames.size()),
        [&a](std::uint32_t f) { return a.frames[f].data(); },
        CodecOptions{seed.mode, seed.keyEvery}, 1);
    // QByteArray copies the blob here, and a blob that came out empty is counted by Put as a
    // failure.
    Put(dir, seed.name,
        QByteArray(reinterpret_cast<const char*>(e.blob.data()),
                   static_cast<qsizetype>(e.blob.size())));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Set before the application is constructed, which is when Qt picks its platform; a value
  // already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Tested after the application is constructed, because Qt removes the options it knows from argc
  // and argv; what remains must be the program name and the folder. Status 2 means wrong usage, 1
  // a seed that failed.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  std::uintptr_t token = 0;
  TuneProcess();
  GdiplusStartupInput input;
  // Has to come before the seeds, since EncodedFrame makes its bitmaps through this layer; the
  // shutdown waits until the last seed is written.
  GdiplusStartup(&token, &input, nullptr);
  const QString corpus = QString::fromLocal8Bit(argv[1]);
  PictureSeeds(corpus + QStringLiteral("/run_conversion"));
  PictureSeeds(corpus + QStringLiteral("/preview_load"));
  FrameBmpSeeds(corpus + QStringLiteral("/emit_frame_bmp"));
  PlayBlobSeeds(corpus + QStringLiteral("/play_blob"));
  GdiplusShutdown(token);
  return g_failures == 0 ? 0 : 1;
}
