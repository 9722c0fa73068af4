/*
 * Fills in the GifFrame and GifPicture structures that the GIF writer takes. SolidFrame goes
 * through FrameOf, and GifOf gathers the finished frames. Nothing is checked here, so sizes out of
 * range are passed on as they are.
 */
#include "tools/GifFrames.h"

#include <utility>

namespace tessarin {

GifFrame FrameOf(int left, int top, int width, int height,
                 const std::function<QRgb(int x, int y)>& pixel, int disposal) {
  GifFrame frame;
  frame.left = left;
  frame.top = top;
  frame.width = width;
  frame.height = height;
  frame.disposal = disposal;
  // A negative size cast to size_t would ask for a huge reserve; the loops below simply do nothing
  // for it.
  if (width > 0 && height > 0)
    frame.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // Row by row from the top, the order in which the writer reads pixels.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) frame.pixels.push_back(pixel(x, y));
  return frame;
}

GifFrame SolidFrame(int left, int top, int width, int height, QRgb colour, int disposal) {
  // The writer takes alpha 0 as transparent, so an opaque colour needs its alpha set, as qRgb
  // does.
  return FrameOf(
      left, top, width, height, [colour](int, int) { return colour; }, disposal);
}

GifPicture GifOf(QSize screen, std::vector<GifFrame> frames, bool loop) {
  GifPicture picture;
  picture.screenWidth = screen.width();
  picture.screenHeight = screen.height();
  picture.frames = std::move(frames);
  picture.loop = loop;
  return picture;
}

}  // namespace tessarin
