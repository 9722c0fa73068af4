// Stretching a 480 x 360 frame to 800 x 600 in 16 bits: through the imaging layer, which
// interpolates in 32 bits and converts after, against Qt's smooth scaling of the 16-bit pixels.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "engine/imaging/Imaging.h"

namespace tessarin {
namespace {

// The pattern is set in RGB32 and converted at the end, so the formats under test start from the
// same colours. Pixel (300, 10) gets red 44 (300 % 256), green 10 and blue 38 (300 ^ 10 = 294,
// less 256).
QImage Gradient(QImage::Format format) {
  QImage image(480, 360, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) % 256));
  return image.convertToFormat(format);
}

// A frame as a conversion has it: decoded, rendered at 32 bits, then cloned to `format`.
BitmapPtr Frame(PixelFormat format) {
  // Declared before the bitmaps, so it is destroyed after them: they are released before the
  // folder and the PNG in it are removed.
  QTemporaryDir dir;
  const QString path = dir.filePath("frame.png");
  Gradient(QImage::Format_RGB32).save(path, "PNG");
  BitmapPtr picture, render, frame;
  GdipCreateBitmapFromFile(path, picture);
  GdipCreateBitmapFromScan0(480, 360, 0, PixelFormat32bppARGB, nullptr, render);
  GraphicsPtr graphics;
  GdipGetImageGraphicsContext(render.get(), graphics);
  GdipDrawImageRectI(graphics.get(), picture.get(), 0, 0, 480, 360);
  GdipCloneBitmapAreaI(0, 0, 480, 360, format, render.get(), frame);
  return frame;
}

void StretchThroughImaging(benchmark::State& state, PixelFormat format) {
  // Made outside the loop, so that decoding, rendering and cloning stay out of the measured time.
  const BitmapPtr frame = Frame(format);
  for (auto _ : state) {
    BitmapPtr scaled;
    GdipCreateBitmapFromScan0(800, 600, 0, format, nullptr, scaled);
    GraphicsPtr graphics;
    GdipGetImageGraphicsContext(scaled.get(), graphics);
    GdipDrawImageRectI(graphics.get(), frame.get(), 0, 0, 800, 600);
    // Reading the pixels belongs to the measurement: it makes the layer work out a stretch that it
    // may have put off until someone looks.
    benchmark::DoNotOptimize(ToQImage(scaled.get()).constBits());
  }
}

void StretchDirectlyInQt(benchmark::State& state, QImage::Format format) {
  const QImage frame = Gradient(format);
  for (auto _ : state) {
    // Both sides grow by 5/3, so ignoring the aspect ratio distorts nothing here.
    const QImage scaled = frame.scaled(800, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
  }
}

// Compositing with the painter's smooth transform straight onto a target of the frame's format.
void StretchWithPainter(benchmark::State& state, QImage::Format format) {
  const QImage frame = Gradient(format);
  for (auto _ : state) {
    QImage scaled(800, 600, format);
    // A new QImage holds undefined pixels, and the painter blends over what is there, so the
    // target is cleared first.
    scaled.fill(0);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, 800, 600), frame);
    // Ends the painting before the pixels are read, so that the drawing is complete.
    painter.end();
    benchmark::DoNotOptimize(scaled.constBits());
  }
}

// The first argument after the name labels the case, and the rest go to the function. Real time is
// measured, so work on other threads counts as it passes.
#define TESSARIN_STRETCH(name, ...) \
  BENCHMARK_CAPTURE(name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()
TESSARIN_STRETCH(StretchThroughImaging, Rgb16, PixelFormat16bppRGB565);
TESSARIN_STRETCH(StretchDirectlyInQt, Rgb16, QImage::Format_RGB16);
TESSARIN_STRETCH(StretchWithPainter, Rgb16, QImage::Format_RGB16);
TESSARIN_STRETCH(StretchThroughImaging, Rgb24, PixelFormat24bppRGB);
TESSARIN_STRETCH(StretchDirectlyInQt, Rgb24, QImage::Format_RGB888);
TESSARIN_STRETCH(StretchWithPainter, Rgb24, QImage::Format_RGB888);
TESSARIN_STRETCH(StretchThroughImaging, Argb32, PixelFormat32bppARGB);
TESSARIN_STRETCH(StretchDirectlyInQt, Argb32, QImage::Format_ARGB32);
TESSARIN_STRETCH(StretchWithPainter, Argb32, QImage::Format_ARGB32);

}  // namespace
}  // namespace tessarin
int main(int argc, char** argv) {
  // Lets the benchmark run without a display. It must be set before the application object exists,
  // and a platform chosen by the user is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
