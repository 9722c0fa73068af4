#pragma once
// A small GIF89a writer: animated pictures with exact frame rectangles, disposal methods and
// transparency, for test fixtures, benchmarks and the bundled sample. (Qt reads GIF but
// cannot write it.)

#include <QByteArray>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <vector>

namespace tessarin {

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  // width * height pixels, row by row; alpha 0 means transparent, any other alpha opaque.
  // At most 255 distinct opaque colours per frame (one index is kept for transparency).
  std::vector<QRgb> pixels;
  int disposal = 0;  // 0 none, 1 keep, 2 restore to background, 3 restore to previous
  int delayCentiseconds = 10;

  // Instead of `pixels`, when not empty: the frame's own indices, which may reach past its
  // colour table (a table holds `palette` padded with black to a power of two, at least 2).
  std::vector<std::uint8_t> indices{};
  // With `indices`: the local colour table; none means the picture's global one.
  std::vector<QRgb> palette{};
  int transparentIndex = -1;  // with `indices`; -1 for none
  bool interlaced = false;    // rows stored in the four passes of interlacing
  QByteArray junkBefore{};    // bytes before the frame that start no record
};

struct GifPicture {
  int screenWidth = 0;
  int screenHeight = 0;
  std::vector<GifFrame> frames;     // none: a screen with no image
  bool loop = true;                 // NETSCAPE2.0 application extension
  int loopCount = 0;                // its count; 0 means forever
  std::vector<QRgb> globalPalette;  // the global colour table, when not empty
};

// The bytes of the GIF file; empty when the picture cannot be written (a frame with more
// than 255 colours, pixels that do not match the frame's size, an index its code size cannot
// hold, sizes over 65535).
QByteArray WriteGif(const GifPicture& picture);

// True when the whole file was written.
bool WriteGifFile(const QString& path, const GifPicture& picture);

}  // namespace tessarin
