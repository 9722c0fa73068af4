// Reading an 800 x 600 RGB565 frame file back into logo.c, against writing the same bytes with
// a single fwrite. Both write to a file on disk in one run, so compare them as a ratio.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

#include "engine/output/FrameBmp.h"
#include "engine/output/OutputStream.h"
#include "engine/run/Conversion.h"
#include "platform/NarrowPath.h"
#include "tests/support/BmpFixture.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"

namespace tessarin {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr std::int64_t kWords = std::int64_t{kWidth} * kHeight;
constexpr std::int64_t kTextBytes = kWords * 7 + kWords / 16;

struct Files {
  Files() {
    workDir = dir.path() + u'/';
    frame565 = Write("0001.bmp",
                     testing::Rgb565Bmp(kWidth, kHeight, testing::PatternWords(kWidth, kHeight)));
    std::vector<QRgb> colours(static_cast<std::size_t>(kWords));
    for (std::size_t i = 0; i < colours.size(); ++i)
      colours[i] = static_cast<QRgb>(i * 2654435761u);
    frame24 = Write("0002.bmp", testing::TrueColourBmp(kWidth, kHeight, 24, colours));
    ToNarrowPath(workDir + QStringLiteral("baseline.c"), baseline);
  }
  NarrowPath Write(const char* name, const testing::BmpFixture& bmp) {
    const QString path = workDir + QString::fromLatin1(name);
    testing::WriteBmp(path, bmp);
    NarrowPath narrow{};
    ToNarrowPath(path, narrow);
    return narrow;
  }
  QTemporaryDir dir;
  QString workDir;
  NarrowPath frame565{};
  NarrowPath frame24{};
  NarrowPath baseline{};
};

Files& TheFiles() {
  static Files files;
  return files;
}

void EmitInto(benchmark::State& state, const NarrowPath& frame, QSize canvas) {
  Files& files = TheFiles();
  testing::RecordingHost host(QString(), canvas);
  for (auto _ : state) {
    OpenOutputStream(files.workDir);
    benchmark::DoNotOptimize(EmitFrameBmp(frame.data(), host));
    CloseOutputStream();
  }
}

void SetTextCounters(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * kTextBytes);
  state.counters["words"] = benchmark::Counter(static_cast<double>(kWords),
                                               benchmark::Counter::kIsIterationInvariantRate);
}

// The whole call: read the file, echo every pixel, write every word.
void BM_EmitFrameBmp(benchmark::State& state) {
  EmitInto(state, TheFiles().frame565, QSize(kWidth, kHeight));
  SetTextCounters(state);
}
BENCHMARK(BM_EmitFrameBmp)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes to the same kind of file with one fwrite: the floor.
void BM_SingleFwrite(benchmark::State& state) {
  Files& files = TheFiles();
  QByteArray text;
  {
    testing::RecordingHost host(QString(), QSize(1, 1));
    OpenOutputStream(files.workDir);
    EmitFrameBmp(files.frame565.data(), host);
    CloseOutputStream();
    text = testing::ReadWholeFile(files.workDir + QStringLiteral("logo.c")).chopped(3);
  }
  if (text.size() != kTextBytes) state.SkipWithError("unexpected text size");
  for (auto _ : state) {
    std::FILE* file = std::fopen(files.baseline.data(), "wb");
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), file);
    std::fclose(file);
  }
  SetTextCounters(state);
}
BENCHMARK(BM_SingleFwrite)->UseRealTime()->Unit(benchmark::kMillisecond);

// The words alone: the echo falls outside a 1 x 1 canvas and is clipped at once.
void BM_EmitFrameBmpWordsOnly(benchmark::State& state) {
  EmitInto(state, TheFiles().frame565, QSize(1, 1));
  SetTextCounters(state);
}
BENCHMARK(BM_EmitFrameBmpWordsOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

// The echo alone: a 24-bit frame is drawn and adds no words.
void BM_EmitFrameBmpEchoOnly(benchmark::State& state) {
  EmitInto(state, TheFiles().frame24, QSize(kWidth, kHeight));
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(kWords),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EmitFrameBmpEchoOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin

BENCHMARK_MAIN();
