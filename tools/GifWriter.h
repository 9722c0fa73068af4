#pragma once
// A small GIF89a writer: animated pictures with exact frame rectangles, disposal methods and
// transparency, for test fixtures, benchmarks and the bundled sample. (Qt reads GIF but
// cannot write it.)

#include <QByteArray>
#include <QRgb>
#include <QString>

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
};

struct GifPicture {
  int screenWidth = 0;
  int screenHeight = 0;
  std::vector<GifFrame> frames;
  bool loop = true;   // NETSCAPE2.0 application extension
  int loopCount = 0;  // the count it states; 0 for ever
};

// The bytes of the GIF file; empty when the picture cannot be written (a frame with more
// than 255 colours, a frame rectangle with no pixels, sizes over 65535).
QByteArray WriteGif(const GifPicture& picture);

// True when the whole file was written.
bool WriteGifFile(const QString& path, const GifPicture& picture);

}  // namespace tessarin
