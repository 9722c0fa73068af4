// One frame's way through the imaging layer as the run takes it: render a decoded 480 x 360
// frame at 32 bits, clone it into the chosen format, stretch it, save it. "OnePass" lets the
// layer go from the decoded pixels to the stretch and from the stretch into the file at once;
// "StepByStep" looks at every bitmap as it is made, which works each one out by Qt's own
// conversions, as every frame took before.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "engine/core/ProcessTuning.h"
#include "engine/imaging/Imaging.h"

namespace tessarin {
namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;

// An animation's frame: opaque, with a clear hole where nothing was drawn yet.
QImage Frame() {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      image.setPixel(x, y,
                     (x - 240) * (x - 240) + (y - 180) * (y - 180) < 80 * 80
                         ? 0u
                         : qRgb(x % 256, y % 256, (x ^ y) % 256));
  return image;
}

struct Files {
  Files() {
    const QString path = dir.filePath("frame.png");
    Frame().save(path, "PNG");
    GdipCreateBitmapFromFile(path, picture);
    ImageCodecInfo codec{};
    GdipGetImageEncoders(1, sizeof codec, &codec);
    encoder = codec.Clsid;
    output = dir.filePath("0001.bmp");
  }
  QTemporaryDir dir;
  BitmapPtr picture;
  CLSID encoder{};
  QString output;
};

Files& TheFiles() {
  static Files files;
  return files;
}

void ConvertFrame(benchmark::State& state, PixelFormat format, int width, int height, bool look) {
  Files& files = TheFiles();
  for (auto _ : state) {
    BitmapPtr render, frame, scaled;
    GraphicsPtr renderGraphics, scaledGraphics;
    GdipCreateBitmapFromScan0(kWidth, kHeight, 0, PixelFormat32bppARGB, nullptr, render);
    GdipGetImageGraphicsContext(render.get(), renderGraphics);
    GdipDrawImageRectRectI(renderGraphics.get(), files.picture.get(), 0, 0, kWidth, kHeight, 0, 0,
                           kWidth, kHeight, UnitPixel, nullptr, nullptr, nullptr);
    if (look) benchmark::DoNotOptimize(ToQImage(render.get()).constBits());
    GdipCloneBitmapAreaI(0, 0, kWidth, kHeight, format, render.get(), frame);
    if (look) benchmark::DoNotOptimize(ToQImage(frame.get()).constBits());
    GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, scaled);
    GdipGetImageGraphicsContext(scaled.get(), scaledGraphics);
    GdipDrawImageRectI(scaledGraphics.get(), frame.get(), 0, 0, width, height);
    if (look) benchmark::DoNotOptimize(ToQImage(scaled.get()).constBits());
    if (GdipSaveImageToFile(scaled.get(), files.output, &files.encoder, nullptr) != Ok)
      state.SkipWithError("not saved");
  }
}

void OnePass(benchmark::State& state, PixelFormat format, int width, int height) {
  ConvertFrame(state, format, width, height, false);
}
void StepByStep(benchmark::State& state, PixelFormat format, int width, int height) {
  ConvertFrame(state, format, width, height, true);
}

#define TESSARIN_FRAME(name, ...) \
  BENCHMARK_CAPTURE(name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()
TESSARIN_FRAME(OnePass, Rgb565To800x600, PixelFormat16bppRGB565, 800, 600);
TESSARIN_FRAME(StepByStep, Rgb565To800x600, PixelFormat16bppRGB565, 800, 600);
TESSARIN_FRAME(OnePass, Rgb565To200x100, PixelFormat16bppRGB565, 200, 100);
TESSARIN_FRAME(StepByStep, Rgb565To200x100, PixelFormat16bppRGB565, 200, 100);
TESSARIN_FRAME(OnePass, Rgb24To800x600, PixelFormat24bppRGB, 800, 600);
TESSARIN_FRAME(StepByStep, Rgb24To800x600, PixelFormat24bppRGB, 800, 600);
TESSARIN_FRAME(OnePass, Argb32To800x600, PixelFormat32bppARGB, 800, 600);
TESSARIN_FRAME(StepByStep, Argb32To800x600, PixelFormat32bppARGB, 800, 600);

}  // namespace
}  // namespace tessarin

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::uintptr_t token = 0;
  tessarin::TuneProcess();
  tessarin::GdiplusStartupInput startup;
  tessarin::GdiplusStartup(&token, &startup, nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tessarin::GdiplusShutdown(token);
  return 0;
}
