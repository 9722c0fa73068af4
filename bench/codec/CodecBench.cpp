// The frame codec's size and speed: auto against LZ4 HC (level 12) on each frame alone, on a
// boot screen of our own making and on whatever logo.c files TESSARIN_CODEC_LOGOS names
// (colon-separated; bench/codec/peer-logos.sh makes them from the peer animations). Counters:
//   bytes        the blob
//   vs_hc12      bytes / the sum of LZ4 HC level 12 over every frame (lower is better)
//   x_raw        uncompressed words / bytes
//   s_per_frame  encoding time (all cores); ns_per_pixel  the host player's decoding time
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QString>

#include <lz4hc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "engine/core/FrameThreads.h"
#include "engine/output/FrameCodec.h"
#include "engine/output/LogoFormat.h"
#include "tests/support/CodecAnimations.h"

namespace tessarin {
namespace {

using testing::Animation;

// hardware_concurrency() may return 0 when the count is unknown; the encoder still gets one
// thread.
unsigned Threads() { return std::max(1u, std::thread::hardware_concurrency()); }

EncodedAnimation Encode(const Animation& a, CompressMode mode, unsigned keyEvery = 0) {
  return EncodeAnimation(
      a.width, a.height, static_cast<std::uint32_t>(a.frames.size()),
      [&a](std::uint32_t f) { return a.frames[f].data(); }, CodecOptions{mode, keyEvery},
      Threads());
}

// The baseline for vs_hc12: every frame compressed by itself, with nothing carried over from its
// neighbours. Only the sizes are kept; each worker overwrites its own output buffer.
std::uint64_t Hc12Bytes(const Animation& a) {
  std::atomic<std::uint64_t> total{0};
  std::atomic<std::size_t> next{0};
  imaging::ForEachBand(static_cast<int>(Threads()), [&](int) {
    std::vector<char> out;
    // The shared counter hands out frames: each next++ claims one index, so no frame is counted
    // twice and a worker with short frames simply takes more. The band number is therefore
    // ignored.
    for (std::size_t f; (f = next++) < a.frames.size();) {
      const int size = static_cast<int>(a.frames[f].size() * 2);
      // With LZ4_compressBound() bytes of room the compression cannot run out of space, even on
      // frames that do not shrink.
      out.resize(static_cast<std::size_t>(LZ4_compressBound(size)));
      total += static_cast<std::uint64_t>(
          LZ4_compress_HC(reinterpret_cast<const char*>(a.frames[f].data()), out.data(), size,
                          static_cast<int>(out.size()), 12));
    }
  });
  return total;
}

// Counts the calling thread alone, so it suits work done entirely on that thread; anything handed
// to other threads would be missing.
std::int64_t ThreadNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Takes the first frame's size for all of them and needs at least one frame. The boot screen gives
// 48 * 57600 = 2764800.
std::uint64_t Pixels(const Animation& a) { return a.frames.size() * a.frames[0].size(); }

void SizeCounters(benchmark::State& state, const Animation& a, const EncodedAnimation& e,
                  std::uint64_t hc12) {
  state.counters["bytes"] = static_cast<double>(e.blob.size());
  state.counters["vs_hc12"] = static_cast<double>(e.blob.size()) / static_cast<double>(hc12);
  // A pixel is one 16-bit word, hence the 2.0: 2764800 pixels are 5529600 raw bytes, and a blob of
  // 552960 bytes would give 10.
  state.counters["x_raw"] =
      2.0 * static_cast<double>(Pixels(a)) / static_cast<double>(e.blob.size());
}

// Only registers the benchmarks; they run later from main. The lambdas therefore hold the
// shared_ptr by value, which keeps the animation alive after the caller's pointer is gone. The
// baseline is computed once here and shared by the three modes.
void RegisterInput(const std::string& name, std::shared_ptr<Animation> a) {
  const std::uint64_t hc12 = Hc12Bytes(*a);
  std::printf("%s: %dx%d, %zu frames, LZ4 HC 12 per frame %llu bytes (x%.1f)\n", name.c_str(),
              a->width, a->height, a->frames.size(), static_cast<unsigned long long>(hc12),
              2.0 * static_cast<double>(Pixels(*a)) / static_cast<double>(hc12));
  for (CompressMode mode : {CompressMode::Auto, CompressMode::Lz4, CompressMode::Delta}) {
    const std::string mode_name = CompressModeName(mode);
    benchmark::RegisterBenchmark(
        ("encode/" + name + "/" + mode_name).c_str(),
        [a, mode, hc12](benchmark::State& state) {
          EncodedAnimation e;
          for (auto _ : state) e = Encode(*a, mode);
          SizeCounters(state, *a, e, hc12);
          // The rate flag multiplies the frames by the iterations and divides by the time; kInvert
          // turns that into seconds per frame. 48 frames in 0.96 s per iteration give 0.02.
          state.counters["s_per_frame"] = benchmark::Counter(
              static_cast<double>(a->frames.size()),
              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
          state.SetLabel(e.Summary());
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(mode == CompressMode::Auto ? 3 : 1);
    benchmark::RegisterBenchmark(
        ("decode/" + name + "/" + mode_name).c_str(),
        [a, mode](benchmark::State& state) {
          // Encoded before the loop, so the encoder's time stays out of the decoding figures.
          const EncodedAnimation e = Encode(*a, mode);
          std::vector<std::uint16_t> pixels(a->frames[0].size());
          // The thread's own CPU time: on a shared machine the wall clock counts the others.
          std::int64_t spent = 0;
          for (auto _ : state) {
            const std::int64_t start = ThreadNanoseconds();
            // Frames are decoded in ascending order into one buffer that is not cleared between
            // them, so each call after the first finds the preceding frame's pixels there. Keep
            // the order when changing this loop.
            for (std::uint32_t f = 0; f < a->frames.size(); ++f)
              benchmark::DoNotOptimize(DecodeFrame(e.blob, f, pixels.data(), pixels.size()));
            spent += ThreadNanoseconds() - start;
          }
          // Nanoseconds over all iterations divided by all pixels decoded: 11059200 ns for two
          // passes over 2764800 pixels is 2 ns per pixel.
          state.counters["ns_per_pixel"] =
              static_cast<double>(spent) /
              (static_cast<double>(state.iterations()) * static_cast<double>(Pixels(*a)));
        })
        ->Unit(benchmark::kMillisecond);
  }
}

std::shared_ptr<Animation> ReadLogo(const QString& path) {
  auto a = std::make_shared<Animation>();
  LogoHeader header;
  QString error;
  if (!ReadLogoFrames(
          path, header,
          [&a](const std::vector<std::uint16_t>& words) {
            // Empty frames are dropped, and a file left with none counts as unreadable, since
            // Pixels() and the decoding buffer both use frames[0].
            if (!words.empty()) a->frames.push_back(words);
          },
          error) ||
      a->frames.empty()) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
    return nullptr;
  }
  a->width = header.width;
  a->height = header.height;
  return a;
}

}  // namespace
}  // namespace tessarin

int main(int argc, char** argv) {
  // Qt and the benchmark library each take the options they know out of argc and argv, so the
  // second sees what the first has left.
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  using namespace tessarin;
  RegisterInput("boot 240x240x48",
                std::make_shared<testing::Animation>(testing::BootScreen(240, 240, 48)));
  if (const char* logos = std::getenv("TESSARIN_CODEC_LOGOS")) {
    for (const QString& path : QString::fromLocal8Bit(logos).split(':', Qt::SkipEmptyParts)) {
      // Names the input after the folder holding the file: out/spinner/logo.c becomes spinner. A
      // file that cannot be read is reported and skipped, and the rest still run.
      if (auto a = ReadLogo(path)) RegisterInput(path.section('/', -2, -2).toStdString(), a);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
