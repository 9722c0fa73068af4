// The conversion run on realistic inputs: whole runs of 60- and 240-frame animations (the
// second must cost about four times the first, and no more memory), and a large still
// picture taken apart into the run's steps.
//
// Inputs are generated in a child process, so the generator's memory never shows in the
// peak resident size reported here. The peak is reset before every benchmark
// (/proc/self/clear_refs), so each one reports its own.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/ProcessTuning.h"
#include "engine/output/FrameBmp.h"
#include "engine/output/OutputStream.h"
#include "engine/run/Conversion.h"
#include "engine/run/FrameWork.h"
#include "platform/NarrowPath.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "tools/GifFrames.h"

namespace tessarin {
namespace {

// Times conversion of generated pictures and sums up how the cost is shared out. main points
// g_inputDir at a temporary directory, has a child fill it with two GIFs and two PNG copies,
// starts the imaging layer and then runs the benchmarks, which find their inputs again through the
// same path helpers. The whole-run benchmarks go through RunConversion, while the step benchmarks
// call the decode, convert, save and read-back stages separately. GoalReporter keeps the times as
// they are reported, so Summarise must come after the run.
constexpr int kGifWidth = 480;
constexpr int kGifHeight = 360;
constexpr int kTargetWidth = 800;
constexpr int kTargetHeight = 600;
constexpr QSize kTarget(kTargetWidth, kTargetHeight);

QString g_inputDir;

QString GifPath(int frames) { return g_inputDir + QStringLiteral("/anim%1.gif").arg(frames); }
QString StillPath(int copy) { return g_inputDir + QStringLiteral("/still%1.png").arg(copy); }

// ---- inputs ------------------------------------------------------------------------------

// A landscape of 120 colours: bands down the screen, a checker of light and shade across.
QRgb Background(int x, int y) {
  // With 6-pixel bands, 360 rows give bands 0 to 59 without a repeat, and two lifts make the 120
  // colours. The largest red is 30 + 177 + 40 = 247, so the clamps never merge two bands at this
  // screen height.
  const int band = (y / 6) % 60;
  const bool shade = ((x / 40) + (y / 40)) % 2 != 0;
  const int lift = shade ? 0 : 40;
  return qRgb(qMin(255, 30 + 3 * band + lift), qMin(255, 90 + band + lift),
              qMin(255, 200 - 2 * band + lift));
}

struct Ball {
  int cx, cy, radius;
  // The rim is included, so a ball of radius 55 spans 111 pixels. Animation adds 1 to its
  // exclusive right and bottom edges for this reason.
  bool Covers(int x, int y) const {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  }
  // 48 shades from the rim to a highlight.
  QRgb Shade(int x, int y) const {
    // The highlight sits a third of the radius up and left of the centre. There d is 0 and the
    // level 47; at the opposite rim d is about 1.05, which would give a negative level, hence the
    // clamp to 0.
    const double d = std::hypot(x - cx + radius / 3.0, y - cy + radius / 3.0) / (1.4 * radius);
    const int level = qBound(0, static_cast<int>(47 * (1.0 - d)), 47);
    return qRgb(120 + 2 * level, 20 + 3 * level, 10 + level);
  }
};

// The place depends on the step alone, so the 60-frame animation is the beginning of the 240-frame
// one. The centre stays within 70 to 410 across and 70 to 290 down, which keeps the whole ball on
// the screen.
Ball BallAt(int step) {
  const double t = step * 0.09;
  return Ball{static_cast<int>(kGifWidth / 2 + 170 * std::sin(t)),
              static_cast<int>(kGifHeight / 2 + 110 * std::sin(2.3 * t)), 55};
}

QRgb Scene(const Ball& ball, int x, int y) {
  return ball.Covers(x, y) ? ball.Shade(x, y) : Background(x, y);
}

// Frame 0 draws the whole landscape; the others redraw only the box around the ball's old
// and new place, transparent where nothing changes. Every eighth frame is a spark that the
// next frame takes back (restore to previous); now and then a banner that clears itself
// (restore to background) comes and goes.
GifPicture Animation(int frameCount) {
  Ball ball = BallAt(0);
  GifPicture gif =
      GifOf({kGifWidth, kGifHeight},
            {FrameOf(
                0, 0, kGifWidth, kGifHeight, [&](int x, int y) { return Scene(ball, x, y); }, 1)});

  int step = 0;
  // The index is the number of the frame about to be added. The spark test comes first, so frame
  // 15, which meets both conditions, is a spark; the first banner is frame 45. Neither kind
  // advances the ball.
  while (static_cast<int>(gif.frames.size()) < frameCount) {
    const int index = static_cast<int>(gif.frames.size());
    if (index % 8 == 7) {
      // A spark of 16 colours, taken back by the next frame.
      gif.frames.push_back(
          FrameOf((37 * index) % (kGifWidth - 64), (53 * index) % (kGifHeight - 64), 64, 64,
                  [](int x, int y) {
                    // Distance is counted in steps across plus down, which makes a diamond. Its
                    // colour runs from (255, 255, 64) at the centre to (255, 127, 128) at distance
                    // 32. Zero can stand for transparent because qRgb always sets full alpha.
                    const int d = std::abs(x - 32) + std::abs(y - 32);
                    return d > 32 ? QRgb{0} : qRgb(255, 255 - 8 * (d / 2), 64 + 4 * (d / 2));
                  },
                  3));
    } else if (index % 30 == 15) {
      // A banner, cleared to the background afterwards.
      gif.frames.push_back(FrameOf(
          40, kGifHeight - 50, kGifWidth - 80, 30,
          [](int x, int y) {
            return (x + y) % 7 == 0 ? QRgb{0} : qRgb(250, 250 - 8 * (x % 20), 250);
          },
          2));
    } else {
      // The old place is kept before the ball moves, because both the box and the pixel comparison
      // need the two positions.
      const Ball old = ball;
      ball = BallAt(++step);
      const int left = qMax(0, qMin(old.cx, ball.cx) - ball.radius);
      const int top = qMax(0, qMin(old.cy, ball.cy) - ball.radius);
      // Right and bottom are exclusive. From step 0 to step 1 the centre goes from (240, 180) to
      // (255, 202), so the box starts at (185, 125) and ends at (311, 258): 126 x 133 pixels.
      const int right = qMin(kGifWidth, qMax(old.cx, ball.cx) + ball.radius + 1);
      const int bottom = qMin(kGifHeight, qMax(old.cy, ball.cy) + ball.radius + 1);
      gif.frames.push_back(FrameOf(
          left, top, right - left, bottom - top,
          [&](int x, int y) {
            // The callback gets coordinates inside the frame, so left and top are added back to
            // look up the scene on the screen.
            const QRgb now = Scene(ball, left + x, top + y);
            return now == Scene(old, left + x, top + y) ? QRgb{0} : now;
          },
          1));
    }
  }
  return gif;
}

// A photo-like 1920 x 1080 picture: smooth gradients with grain, so PNG cannot make it small.
QImage Photo() {
  QImage image(1920, 1080, QImage::Format_RGB32);
  // The fixed seed gives the same grain on every run, so timings are taken on the same picture.
  std::uint32_t seed = 12345;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, shifted to -8 to 7. The low bits of such a generator
      // repeat after short periods and would show as a pattern.
      const int grain = static_cast<int>(seed >> 28) - 8;
      line[x] =
          qRgb(qBound(0, x * 255 / 1920 + grain, 255), qBound(0, y * 255 / 1080 + grain, 255),
               qBound(0, 128 + static_cast<int>(100 * std::sin(x * 0.01 + y * 0.02)) + grain, 255));
    }
  }
  return image;
}

bool MakeInputs() {
  for (int frames : {60, 240})
    if (!WriteGifFile(GifPath(frames), Animation(frames))) return false;
  // One picture is saved under two names, so alternating between the files changes the path but
  // not the work.
  const QImage photo = Photo();
  return photo.save(StillPath(0), "PNG") && photo.save(StillPath(1), "PNG");
}

// ---- measuring ---------------------------------------------------------------------------

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Reads the status file word by word, dropping the rest of each line whose key does not match. The
// kernel gives the value in kB, so 51200 becomes 50 MiB. Without a VmHWM line the result is 0.
double PeakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

void BM_WholeRunGif(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const QString path = GifPath(frames);
  const QString workDir = g_inputDir + QStringLiteral("/work%1").arg(frames);
  ResetPeakResident();
  int saved = 0;
  for (auto _ : state) {
    testing::RecordingHost host(workDir, kTarget);
    RunConversion(host, path, kTargetWidth, kTargetHeight, 0);
    // Closing inside the loop charges the remaining output to the run that produced it.
    CloseOutputStream();
    saved = host.Count(FrameResult::Saved);
  }
  // A run that dropped frames would look fast, so the count from the last iteration must match
  // before the time is accepted.
  if (saved != frames) state.SkipWithError("not every frame was saved");
  state.counters["frames"] = frames;
  // The inverted rate turns frames over all iterations into seconds per frame: 60 frames in each
  // of 3 iterations taking 1.8 s together give 10 ms.
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_MiB"] = PeakResidentMiB();
}
// The arguments and the iteration count become part of the reported names, which Summarise looks
// up literally. Change them in both places, or the ratio line is silently left out.
BENCHMARK(BM_WholeRunGif)->Arg(60)->Arg(240)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WholeRunStill(benchmark::State& state) {
  const QString workDir = g_inputDir + QStringLiteral("/work-still");
  ResetPeakResident();
  int copy = 0;
  for (auto _ : state) {
    testing::RecordingHost host(workDir, kTarget);
    // The toggle comes before the load, so the order is still1, still0, still1 and so on.
    RunConversion(host, StillPath(copy ^= 1), kTargetWidth, kTargetHeight, 0);
    CloseOutputStream();
  }
  state.counters["peak_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_WholeRunStill)->Unit(benchmark::kMillisecond);

// The still picture's steps, each with the engine's operations as the run makes them.
// Loads alternate between two copies, so no load finds the other's decoder kept.
BitmapPtr DecodeAndRender(const QString& path) {
  // Opens the file, selects its first frame and draws it at its own size onto a new 32-bit bitmap.
  // The result is null if the file does not open or there is no bitmap to draw on.
  BitmapPtr image;
  if (GdipCreateBitmapFromFile(path, image) != Ok) return nullptr;
  GdipImageSelectActiveFrame(image.get(), &FrameDimensionTime, 0);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  GdipGetImageWidth(image.get(), &width);
  GdipGetImageHeight(image.get(), &height);
  BitmapPtr render;
  GdipCreateBitmapFromScan0(static_cast<int>(width), static_cast<int>(height), 0,
                            PixelFormat32bppARGB, nullptr, render);
  GraphicsPtr graphics;
  // Graphics stays null when the bitmap was not created, so the one test below covers both
  // failures.
  if (render) GdipGetImageGraphicsContext(render.get(), graphics);
  if (!graphics) return nullptr;
  GdipDrawImageRectRectI(graphics.get(), image.get(), 0, 0, static_cast<int>(width),
                         static_cast<int>(height), 0, 0, static_cast<int>(width),
                         static_cast<int>(height), UnitPixel, nullptr, nullptr, nullptr);
  return render;
}

// Reduces the full-size picture to 16-bit colour first and scales it afterwards, so the conversion
// handles all 1920 x 1080 pixels. ScaleToSize's status is not returned; callers test the bitmap
// for null.
BitmapPtr ConvertAndStretch(GpBitmap* render) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  GdipGetImageWidth(render, &width);
  GdipGetImageHeight(render, &height);
  BitmapPtr converted;
  GdipCloneBitmapAreaI(0, 0, static_cast<int>(width), static_cast<int>(height),
                       PixelFormat16bppRGB565, render, converted);
  if (!converted) return nullptr;
  BitmapPtr scaled;
  ScaleToSize(converted.get(), kTargetWidth, kTargetHeight, scaled);
  return scaled;
}

void BM_StillStep1_DecodeAndRender(benchmark::State& state) {
  int copy = 0;
  for (auto _ : state) {
    BitmapPtr render = DecodeAndRender(StillPath(copy ^= 1));
    if (!render) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(render.get());
  }
}
BENCHMARK(BM_StillStep1_DecodeAndRender)->Unit(benchmark::kMillisecond);

void BM_StillStep2_ConvertAndStretch(benchmark::State& state) {
  // Decoded once outside the loop, so this step's time leaves out the first step's work.
  const BitmapPtr render = DecodeAndRender(StillPath(0));
  for (auto _ : state) {
    BitmapPtr scaled = ConvertAndStretch(render.get());
    if (!scaled) state.SkipWithError("no scaled bitmap");
    benchmark::DoNotOptimize(scaled.get());
  }
}
BENCHMARK(BM_StillStep2_ConvertAndStretch)->Unit(benchmark::kMillisecond);

void BM_StillStep3_BmpWrite(benchmark::State& state) {
  // The temporary render lives until the end of this statement, long enough for the raw pointer,
  // and is released before timing starts.
  const BitmapPtr scaled = ConvertAndStretch(DecodeAndRender(StillPath(0)).get());
  const QString path = g_inputDir + QStringLiteral("/step.bmp");
  for (auto _ : state) {
    if (SaveAsBmp(scaled.get(), path) != Ok) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_StillStep3_BmpWrite)->Unit(benchmark::kMillisecond);

void BM_StillStep4_ReadBackAndHex(benchmark::State& state) {
  const BitmapPtr scaled = ConvertAndStretch(DecodeAndRender(StillPath(0)).get());
  const QString path = g_inputDir + QStringLiteral("/step.bmp");
  // Writes its own file, so this benchmark also works when a filter leaves the BMP step out.
  SaveAsBmp(scaled.get(), path);
  NarrowPath narrow{};
  ToNarrowPath(path, narrow);
  testing::RecordingHost host(g_inputDir, kTarget);
  for (auto _ : state) {
    // Opening the stream must precede EmitFrameBmp but is kept out of the time; closing it is
    // timed.
    state.PauseTiming();
    OpenOutputStream(g_inputDir + u'/');
    state.ResumeTiming();
    if (!EmitFrameBmp(narrow.data(), host)) state.SkipWithError("read-back failed");
    CloseOutputStream();  // the last of the words reach the file here
  }
}
BENCHMARK(BM_StillStep4_ReadBackAndHex)->Unit(benchmark::kMillisecond);

// Prints what the goals are about once every benchmark has reported.
class GoalReporter final : public benchmark::ConsoleReporter {
 public:
  GoalReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates such as means and failed runs are left out, so a failed benchmark has no entry
      // and Summarise skips it. A later run of the same name replaces the earlier one.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        m_cpuTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Summarise() const {
    const std::string short60 = "BM_WholeRunGif/60/iterations:3";
    const std::string long240 = "BM_WholeRunGif/240/iterations:3";
    // A filter may leave out either length. Both maps are filled together, so a name found in
    // m_times is also in m_cpuTimes.
    if (m_times.count(short60) != 0 && m_times.count(long240) != 0) {
      std::printf(
          "whole run, 240 frames / 60 frames: real time ratio %.2f, CPU time ratio %.2f "
          "(linear is 4.0)\n",
          m_times.at(long240) / m_times.at(short60),
          m_cpuTimes.at(long240) / m_cpuTimes.at(short60));
    }
    // The step benchmarks all report milliseconds per iteration, so their times can be added.
    // Steps of 60, 20, 5 and 15 ms print as 60, 20, 5 and 15 percent, in step order because the
    // map sorts by name.
    double steps = 0;
    for (const auto& [name, time] : m_times)
      if (name.rfind("BM_StillStep", 0) == 0) steps += time;
    if (steps > 0) {
      for (const auto& [name, time] : m_times)
        if (name.rfind("BM_StillStep", 0) == 0)
          std::printf("still 1920x1080 -> 800x600: %-32s %5.1f%%\n", name.c_str() + 13,
                      100.0 * time / steps);
    }
  }

 private:
  std::map<std::string, double> m_times;
  std::map<std::string, double> m_cpuTimes;
};

}  // namespace
}  // namespace tessarin

int main(int argc, char** argv) {
  QTemporaryDir inputs;
  if (!inputs.isValid()) return 1;
  // Must be set before the child starts, since the child builds its output paths from it.
  tessarin::g_inputDir = inputs.path();

  if (!tessarin::testing::MakeInChild(tessarin::MakeInputs)) {
    std::fprintf(stderr, "could not make the inputs\n");
    return 1;
  }

  // Qt reads this when the application object is constructed, so it is set first; a platform
  // chosen by the user is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::uintptr_t token = 0;
  tessarin::TuneProcess();
  tessarin::GdiplusStartupInput input;
  tessarin::GdiplusStartup(&token, &input, nullptr);

  // Runs after QGuiApplication has taken its own options out of argc and argv, leaving the rest
  // for the benchmark library.
  benchmark::Initialize(&argc, argv);
  tessarin::GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summarise();
  benchmark::Shutdown();
  return 0;
}
