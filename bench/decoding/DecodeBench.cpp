// Decoding the frames of a 240-frame 480 x 360 animation: through the imaging layer's decoder
// (giflib's lines composed onto the logical screen, the file parked between frames) against
// giflib's own DGifGetLine for the same pixels and nothing else. Both report the time per
// frame; the first over the second is what the decoder adds.
//
// And a 6000 x 4000 photo decoded by Qt's reader against libjpeg in bands at 1, 2, 4 and 8
// threads (the same pixels; the time per picture).
//
// And a 4000 x 2667 photo as a PNG still (Qt's writer, RGB at 8 bits) decoded at 1, 2 and 4
// threads: at more than one its image data is inflated ahead of libspng's unfiltering.
//
// The animation is made as the peers' 240-frame input is (a full frame every 30th, 160 x 120
// sprites with transparent corners between, disposal 1, 2, 3 in turn); TESSARIN_BENCH_GIF
// names another GIF to decode instead.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/ProcessTuning.h"
#include "engine/decode/DecoderCache.h"
#include "engine/decode/JpegBands.h"
#include "engine/decode/PngInflating.h"
#include "engine/imaging/Imaging.h"
#include "tools/GifWriter.h"
#include "tools/JpegWriter.h"

namespace tessarin {
namespace {

QByteArray g_bytes;
QString g_path;

// 252 colours of a 6 x 7 x 6 cube, dithered like the peers' frames.
QRgb Cube(double r, double g, double b, int x, int y) {
  const double dither = (((x ^ y) & 3) - 1.5) / 4;
  const auto level = [&](double v, int n) {
    return int(std::clamp(std::floor(v * (n - 1) / 255 + 0.5 + dither), 0.0, n - 1.0)) * 255 /
           (n - 1);
  };
  return qRgb(level(r, 6), level(g, 7), level(b, 6));
}

GifPicture PeerLikeAnimation(int frameCount) {
  GifPicture gif;
  gif.screenWidth = 480;
  gif.screenHeight = 360;
  for (int i = 0; i < frameCount; ++i) {
    GifFrame frame;
    const double t = i / 30.0;
    if (i % 30 == 0) {
      frame.width = 480;
      frame.height = 360;
      frame.disposal = 1;
      for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 480; ++x)
          frame.pixels.push_back(Cube(128 + 100 * std::sin(x / 40.0 + t) * std::cos(y / 55.0 - t),
                                      128 + 100 * std::sin(x / 55.0 + 2 * t) * std::cos(y / 45.0),
                                      128 + 100 * std::sin(x / 70.0 + 3 * t), x, y));
    } else {
      frame.width = 160;
      frame.height = 120;
      frame.left = int(320 * (0.5 + 0.5 * std::sin(i * 0.21)));
      frame.top = int(240 * (0.5 + 0.5 * std::sin(i * 0.13 + 1.0)));
      frame.disposal = 1 + i % 3;
      for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
          const double dx = (x - 79.5) / 80, dy = (y - 59.5) / 60;
          frame.pixels.push_back(dx * dx + dy * dy > 1
                                     ? 0
                                     : Cube(128 + 120 * std::sin((x - y) / 9.0 + i * 0.7),
                                            128 + 120 * std::sin(x / 9.0 + i * 0.7 + 2.1),
                                            128 + 120 * std::sin((x + y) / 9.0 + i * 0.7 + 4.2), x,
                                            y));
        }
      }
    }
    frame.delayCentiseconds = 4;
    gif.frames.push_back(std::move(frame));
  }
  return gif;
}

struct Memory {
  const QByteArray* bytes;
  qsizetype at = 0;
};

int ReadMemory(GifFileType* gif, GifByteType* into, int length) {
  auto* memory = static_cast<Memory*>(gif->UserData);
  const int n = int(std::min<qsizetype>(length, memory->bytes->size() - memory->at));
  std::memcpy(into, memory->bytes->constData() + memory->at, std::size_t(n));
  memory->at += n;
  return n;
}

void ReportPerFrame(benchmark::State& state, std::int64_t frames) {
  state.SetItemsProcessed(frames);
  state.counters["per_frame"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// giflib alone: every image's lines into one buffer, extensions read past.
void GiflibLines(benchmark::State& state) {
  std::vector<GifPixelType> line(65536);
  std::int64_t frames = 0;
  for (auto _ : state) {
    Memory memory{&g_bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, ReadMemory, &error);
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (gif != nullptr && DGifGetRecordType(gif, &type) == GIF_OK &&
           type != TERMINATE_RECORD_TYPE) {
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        DGifGetExtension(gif, &code, &block);
        while (block != nullptr && DGifGetExtensionNext(gif, &block) == GIF_OK) {
        }
        continue;
      }
      if (DGifGetImageHeader(gif) != GIF_OK) break;
      for (int y = 0; y < gif->Image.Height; ++y) DGifGetLine(gif, line.data(), gif->Image.Width);
      benchmark::DoNotOptimize(line.data());
      ++frames;
    }
    DGifCloseFile(gif, &error);
  }
  ReportPerFrame(state, frames);
}

// The imaging layer's decoder, frame after frame, each frame let go of before the next as the
// conversion run does.
void DecoderFrames(benchmark::State& state) {
  std::int64_t frames = 0;
  for (auto _ : state) {
    std::shared_ptr<imaging::Decoder> decoder;
    if (imaging::Decoder::Open(g_path, 1, decoder) != Ok) {
      state.SkipWithError("the animation does not decode");
      return;
    }
    for (std::uint32_t n = 1; n < decoder->FrameCount(); ++n) {
      QImage frame;
      QString damage;
      decoder->Frame(n, frame, damage);
      benchmark::DoNotOptimize(frame.constBits());
    }
    frames += decoder->FrameCount();
  }
  ReportPerFrame(state, frames);
}

// A photo's worth of smooth gradients and fine detail, 4:2:0 at quality 90, made once.
const QByteArray& Photo() {
  static const QByteArray bytes = [] {
    QImage image(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        row[x] = qRgb(int(128 + 100 * std::sin(x / 300.0) + ((x * 7 ^ y * 13) & 15)),
                      int(128 + 100 * std::cos(y / 200.0)), (x / 23 + y / 17) & 255);
    }
    return testing::JpegOf(image);
  }();
  return bytes;
}

void QtJpegReader(benchmark::State& state) {
  const QByteArray& bytes = Photo();
  for (auto _ : state) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage image = QImageReader(&buffer, "jpeg").read();
    benchmark::DoNotOptimize(image.constBits());
  }
}

void JpegInBands(benchmark::State& state) {
  const QByteArray& bytes = Photo();
  for (auto _ : state) {
    QImage image;
    if (!imaging::DecodeJpegInBands(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    std::size_t(bytes.size()), unsigned(state.range(0)),
                                    std::int64_t{1} << 30, image)) {
      state.SkipWithError("the photo does not decode in bands");
      return;
    }
    benchmark::DoNotOptimize(image.constBits());
  }
}

// The photo's gradients and fine detail as a PNG, written once to a file of its own.
const QString& PhotoPng() {
  static QTemporaryDir dir;
  static const QString path = [] {
    QImage image(4000, 2667, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        row[x] = qRgb(int(128 + 100 * std::sin(x / 300.0) + ((x * 7 ^ y * 13) & 15)),
                      int(128 + 100 * std::cos(y / 200.0)), (x / 23 + y / 17) & 255);
    }
    const QString file = dir.filePath(QStringLiteral("photo.png"));
    return image.save(file, "png") ? file : QString();
  }();
  return path;
}

void PngStill(benchmark::State& state) {
  const QString& path = PhotoPng();
  const std::uint64_t aheadBefore = imaging::StillsDecodedAhead();
  std::int64_t decodes = 0;
  for (auto _ : state) {
    std::shared_ptr<imaging::Decoder> decoder;
    if (path.isEmpty() || imaging::Decoder::Open(path, unsigned(state.range(0)), decoder) != Ok) {
      state.SkipWithError("the PNG photo does not decode");
      return;
    }
    benchmark::DoNotOptimize(decoder->FirstFrame().constBits());
    ++decodes;
  }
  // The share of decodes whose image data was inflated ahead.
  state.counters["ahead"] = double(imaging::StillsDecodedAhead() - aheadBefore) / double(decodes);
}

BENCHMARK(GiflibLines)->Unit(benchmark::kMillisecond);
BENCHMARK(DecoderFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(QtJpegReader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JpegInBands)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(PngStill)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tessarin

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  std::uintptr_t token = 0;
  tessarin::TuneProcess();
  tessarin::GdiplusStartupInput input;
  tessarin::GdiplusStartup(&token, &input, nullptr);
  QTemporaryDir dir;
  tessarin::g_path = qEnvironmentVariable("TESSARIN_BENCH_GIF");
  if (tessarin::g_path.isEmpty()) {
    tessarin::g_path = dir.filePath(QStringLiteral("anim240.gif"));
    if (!tessarin::WriteGifFile(tessarin::g_path, tessarin::PeerLikeAnimation(240))) return 1;
  }
  QFile file(tessarin::g_path);
  if (!file.open(QIODevice::ReadOnly)) return 1;
  tessarin::g_bytes = file.readAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
