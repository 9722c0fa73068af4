/*
 * Makes the inputs of the imaging tests and the plain reference results they are compared with.
 * GIF pictures are built in memory as frame lists, which ComposeGif can turn into the images a
 * viewer should show; the image helpers bring frames to a common form, so that comparisons ignore
 * colour hidden under zero alpha. BitmapOf goes through a PNG file on disk, and the chunk
 * functions split a PNG and rebuild it with fresh checksums. Nothing is kept between calls.
 */
#include "tests/imaging/ImagingFixtures.h"
#include "tools/PngWriter.h"

#include <QImageReader>
#include <QUuid>
#include <QtEndian>

#include <gtest/gtest.h>

namespace tessarin::testing {

// 37 is odd, so red differs for every i from 0 to 255 and no two of those frames share a colour.
// Frame 0 is (0, 40, 255), frame 1 (37, 131, 236).
QRgb FrameColour(int i) { return qRgb((i * 37) % 256, (i * 91 + 40) % 256, 255 - (i * 19) % 256); }

GifPicture SolidFrames(int frames, int w, int h) {
  GifPicture picture = GifOf({w, h}, {});
  for (int i = 0; i < frames; ++i)
    picture.frames.push_back(SolidFrame(0, 0, w, h, FrameColour(i), 1));
  return picture;
}

GifPicture NoisyFrames(int frames, int w, int h) {
  GifPicture picture = SolidFrames(frames, w, h);
  // A fixed start gives the same pixels on every run. It is not reset between frames, so the noise
  // carries on from one to the next.
  std::uint32_t state = 12345;
  for (GifFrame& frame : picture.frames) {
    for (QRgb& pixel : frame.pixels) {
      state = state * 1664525u + 1013904223u;
      // The high byte is used because the low bits of such a generator repeat quickly. The
      // remainder keeps to colours 0 to 199, within the 256 a GIF colour table can hold.
      pixel = FrameColour(int(state >> 24) % 200);
    }
  }
  return picture;
}

GifPicture MixedDisposal() {
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
  const QRgb white = qRgb(255, 255, 255), clear = qRgba(0, 0, 0, 0);
  GifPicture picture;
  picture.screenWidth = 4;
  picture.screenHeight = 3;
  // 0: red screen, kept. 1: green at (1,1), (2,1) transparent, then restored to background.
  // 2: blue at (0,0), then restored to what was before it. 3: white at (3,2).
  picture.frames = {
      {0, 0, 4, 3, std::vector<QRgb>(12, red), 1, 10},
      {1, 1, 2, 1, {green, clear}, 2, 10},
      {0, 0, 1, 1, {blue}, 3, 10},
      {3, 2, 1, 1, {white}, 0, 10},
  };
  // Composed, frame 2 has blue at (0,0) and holes at (1,1) and (2,1); frame 3 has red back at
  // (0,0), the same holes, and white at (3,2).
  return picture;
}

std::vector<QImage> ComposeGif(const GifPicture& gif) {
  QImage canvas(gif.screenWidth, gif.screenHeight, QImage::Format_ARGB32);
  canvas.fill(0);
  std::vector<QImage> frames;
  QImage beforePrevious;
  const GifFrame* previous = nullptr;
  for (const GifFrame& frame : gif.frames) {
    // A frame's disposal waits until the next one starts, so its own image is stored as drawn. The
    // last frame's disposal is never applied.
    if (previous != nullptr && previous->disposal == 2) {
      for (int y = previous->top; y < previous->top + previous->height; ++y)
        for (int x = previous->left; x < previous->left + previous->width; ++x)
          if (canvas.rect().contains(x, y)) canvas.setPixel(x, y, 0);
    } else if (previous != nullptr && previous->disposal == 3) {
      canvas = beforePrevious;
    }
    // Must come after the disposal above and before the drawing below, or disposal 3 would put
    // back the wrong screen.
    beforePrevious = canvas.copy();

    std::vector<QRgb> table = frame.palette.empty() ? gif.globalPalette : frame.palette;
    // GIF colour tables hold a power of two entries. Five colours become 8, so indices 5 to 7 draw
    // black and 8 draws nothing.
    std::size_t tableSize = 2;
    while (tableSize < table.size()) tableSize *= 2;
    table.resize(tableSize, qRgb(0, 0, 0));
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const std::size_t i = std::size_t(y) * frame.width + x;
        // 0 means draw nothing. Opaque black is 0xFF000000, so it cannot be mistaken for it.
        QRgb colour = 0;
        if (frame.indices.empty()) {
          colour = qAlpha(frame.pixels[i]) == 0 ? 0 : frame.pixels[i] | 0xFF000000u;
        } else if (frame.indices[i] != frame.transparentIndex && frame.indices[i] < tableSize) {
          colour = table[frame.indices[i]] | 0xFF000000u;
        }
        if (colour != 0 && canvas.rect().contains(frame.left + x, frame.top + y))
          canvas.setPixel(frame.left + x, frame.top + y, colour);
      }
    }
    frames.push_back(canvas.copy());
    previous = &frame;
  }
  return frames;
}

std::vector<quint16> Words565(const QImage& frame) {
  const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
  std::vector<quint16> words;
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb p = argb.pixel(x, y);
      // Low bits are cut off, not rounded: (255, 128, 8) gives 31 << 11 | 32 << 5 | 1 = 0xFC01.
      // Partial alpha is ignored, not blended.
      words.push_back(qAlpha(p) == 0
                          ? 0
                          : quint16((qRed(p) >> 3) << 11 | (qGreen(p) >> 2) << 5 | qBlue(p) >> 3));
    }
  }
  return words;
}

QImage Normalised(const QImage& frame) {
  QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    // The non-const scanLine detaches shared data, so the caller's image stays unchanged.
    auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(line[x]) == 0) line[x] = 0;
  }
  return argb;
}

QImage VisibleFrame(const QImage& frame) {
  if (frame.format() != QImage::Format_RGB32) return frame.convertToFormat(QImage::Format_ARGB32);
  // Qt writes cleared pixels with a zero alpha byte even into RGB32 frames.
  QImage raw = frame.copy();
  // Relabels the same bytes; convertToFormat would set every alpha to 255 and hide the cleared
  // pixels.
  raw.reinterpretAsFormat(QImage::Format_ARGB32);
  return raw;
}

std::vector<QImage> ReadAllFrames(const QString& path) {
  QImageReader reader(path);
  std::vector<QImage> frames;
  // A null image means the end or a read error alike, so a damaged file just gives fewer frames.
  for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read())
    frames.push_back(frame);
  return frames;
}

BitmapPtr BitmapOf(const QImage& image, const TempFolder& folder) {
  // A new name each time lets one test keep several pictures in the same folder.
  const QString path = folder.File(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".png");
  EXPECT_TRUE(image.save(path, "PNG"));
  BitmapPtr bitmap;
  EXPECT_EQ(GdipCreateBitmapFromFile(path, bitmap), Ok);
  return bitmap;
}

QRgb PixelAt(const QImage& image, int x, int y) {
  return image.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

quint16 WordAt(const QImage& image, int x, int y) {
  return reinterpret_cast<const quint16*>(image.constScanLine(y))[x];
}

std::vector<PngChunk> ChunksOf(const QByteArray& png) {
  std::vector<PngChunk> chunks;
  // Skips the 8-byte signature; 12 is length, type and CRC. A header chunk of 13 data bytes at 8
  // puts the next at 33. CRCs are not checked or kept.
  for (qsizetype at = 8; at + 12 <= png.size();) {
    const auto length = qsizetype(qFromBigEndian<std::uint32_t>(png.constData() + at));
    chunks.push_back({png.mid(at + 4, 4), png.mid(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

QByteArray ChunkBytes(const PngChunk& chunk, bool soundCrc) {
  QByteArray out(4, '\0');
  qToBigEndian(std::uint32_t(chunk.data.size()), out.data());
  out += chunk.type + chunk.data;
  QByteArray crc(4, '\0');
  // The CRC covers type and data but not the length. Flipping its lowest bit makes it certain to
  // be wrong.
  qToBigEndian(PngChunkCrc(chunk.type.constData(), chunk.data) ^ (soundCrc ? 0u : 1u), crc.data());
  return out + crc;
}

QByteArray PngOf(const std::vector<PngChunk>& chunks) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  for (const PngChunk& chunk : chunks) png += ChunkBytes(chunk);
  return png;
}

}  // namespace tessarin::testing
