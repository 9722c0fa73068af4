/*
 * Finds a run's temporaries by their name prefix, and draws small animations in memory that the
 * GIF writer then puts on disk.
 */
#include "tests/safety/SafetySupport.h"

#include <QDir>

#include "engine/output/WorkFolder.h"
#include "tests/support/TestSupport.h"
#include "tools/GifWriter.h"

namespace tessarin::testing {

QStringList TemporariesIn(const QString& dir) {
  // Folders with the prefix are listed too, and System takes in links whose target is gone.
  return QDir(dir).entryList({QString::fromLatin1(kTemporaryPrefix) + u'*'},
                             QDir::AllEntries | QDir::Hidden | QDir::System);
}

bool WriteAnimation(const QString& path, int frames, int width, int height, int seed) {
  GifPicture gif;
  gif.screenWidth = width;
  gif.screenHeight = height;
  for (int k = 0; k < frames; ++k) {
    GifFrame frame;
    frame.width = width;
    frame.height = height;
    frame.disposal = 1;
    frame.pixels.assign(
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
        qRgb((40 + 20 * k + seed) % 256, (200 - 15 * k) & 0xff, (90 + 37 * k + 3 * seed) % 256));
    // The white block starts 3 pixels further right in each frame and wraps: at width 16, k = 5
    // covers columns 15, 0, 1 and 2.
    for (int y = 0; y < height / 3; ++y)
      for (int x = 0; x < width / 4; ++x)
        frame.pixels[static_cast<std::size_t>(y * width + (3 * k + x) % width)] =
            qRgb(255, 255, 255);
    gif.frames.push_back(std::move(frame));
  }
  return WriteGifFile(path, gif);
}

}  // namespace tessarin::testing
