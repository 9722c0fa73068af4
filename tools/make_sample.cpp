// Writes the bundled sample animation: a ball bouncing across a small floor, one full frame per
// step, so the sample exercises an animated conversion without any picture from elsewhere.
//
//   tessarin-make-sample OUT.gif

#include <QRgb>
#include <QString>

#include <cmath>
#include <cstdio>

#include "tools/GifFrames.h"

namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 60;
constexpr int kFrames = 16;
constexpr int kRadius = 7;
constexpr int kFloor = 52;  // first row of the floor

constexpr QRgb kSky = qRgb(24, 32, 72);
constexpr QRgb kFloorColour = qRgb(90, 90, 96);
constexpr QRgb kBall = qRgb(240, 120, 24);
constexpr QRgb kShine = qRgb(255, 220, 160);
constexpr QRgb kShadow = qRgb(60, 60, 64);

tessarin::GifFrame DrawFrame(int step) {
  // One bounce per loop: x runs across and back, y follows a parabola touching the floor.
  const double t = static_cast<double>(step) / kFrames;
  const double cx = kRadius + 2 + (kWidth - 2 * kRadius - 4) * (t < 0.5 ? 2 * t : 2 - 2 * t);
  const double hop = std::sin(t * 2 * M_PI * 2);
  const double cy = kFloor - kRadius - 30 * std::abs(hop);

  tessarin::GifFrame frame = tessarin::FrameOf(
      0, 0, kWidth, kHeight,
      [&](int x, int y) {
        if (y >= kFloor) {
          // The shadow shrinks as the ball rises.
          const double spread = kRadius * (1.0 - 0.5 * std::abs(hop));
          return (y < kFloor + 2 && std::abs(x - cx) < spread) ? kShadow : kFloorColour;
        }
        const double dx = x + 0.5 - cx;
        const double dy = y + 0.5 - cy;
        if (dx * dx + dy * dy > kRadius * kRadius) return kSky;
        const double sx = dx + kRadius / 3.0;
        const double sy = dy + kRadius / 3.0;
        return (sx * sx + sy * sy <= 4.0) ? kShine : kBall;
      },
      1);
  frame.delayCentiseconds = 6;
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessarin-make-sample OUT.gif\n");
    return 2;
  }
  tessarin::GifPicture picture = tessarin::GifOf({kWidth, kHeight}, {});
  for (int step = 0; step < kFrames; ++step) picture.frames.push_back(DrawFrame(step));
  const QString out = QString::fromLocal8Bit(argv[1]);
  if (!tessarin::WriteGifFile(out, picture)) {
    std::fprintf(stderr, "tessarin-make-sample: %s: cannot be written\n", argv[1]);
    return 1;
  }
  return 0;
}
