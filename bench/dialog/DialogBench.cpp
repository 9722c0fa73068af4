// The dialog as a person waits for it, each figure beside its reference in the same run,
// A B A B:
// - the preview of a 12000 x 9000 JPEG until its first paint, against the full decode and
//   render the pane did before it decoded at its own size, and how soon a small picture shows
//   once the photo is left while it is still being decoded;
// - a 240-frame GIF (made here, or TESSARIN_BENCH_GIF) converted at 800 x 600 through the main
//   dialog (offscreen unless QT_QPA_PLATFORM says otherwise, repainting and telling its progress
//   as it goes), against tessarin-convert on the same file; the disk is synced before each.
//
// Inputs are made in a child process, so their memory never counts here.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/TessarinApp.h"
#include "app/TessarinDlg.h"
#include "engine/core/ProcessTuning.h"
#include "engine/decode/DecoderCache.h"
#include "engine/imaging/Imaging.h"
#include "picker/ImagePreviewStatic.h"
#include "platform/widgets/DialogTemplate.h"
#include "res/Resources.h"
#include "tests/support/TestSupport.h"
#include "tools/GifWriter.h"

namespace tessarin {
namespace {

constexpr int kRounds = 3;
constexpr int kGifRounds = 5;
QString g_inputDir;

QString PhotoPath() { return g_inputDir + QStringLiteral("/photo_12000x9000.jpg"); }
QString SmallPath() { return g_inputDir + QStringLiteral("/small.png"); }
// TESSARIN_BENCH_GIF names another 240-frame GIF (the peers' anim_480x360_240.gif).
QString GifPath() {
  const QString given = qEnvironmentVariable("TESSARIN_BENCH_GIF");
  return given.isEmpty() ? g_inputDir + QStringLiteral("/anim240.gif") : given;
}

// A photo-like picture: smooth colour fields with fine detail, so the JPEG is of a real size.
bool MakePhoto() {
  QImage photo(12000, 9000, QImage::Format_RGB32);
  if (photo.isNull()) return false;
  for (int y = 0; y < photo.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
    for (int x = 0; x < photo.width(); ++x) {
      const int detail = ((x * 7) ^ (y * 13)) & 31;
      line[x] = qRgb((x / 47 + detail) & 255, (y / 35 + detail) & 255, ((x + y) / 83) & 255);
    }
  }
  return photo.save(PhotoPath(), "JPEG", 90);
}

// 240 frames at 480 x 360, a box moving over a background drawn in the first frame.
bool MakeGif() {
  GifPicture gif;
  gif.screenWidth = 480;
  gif.screenHeight = 360;
  for (int n = 0; n < 240; ++n) {
    GifFrame frame;
    frame.width = n == 0 ? 480 : 80;
    frame.height = n == 0 ? 360 : 60;
    frame.left = n == 0 ? 0 : (n * 7) % 400;
    frame.top = n == 0 ? 0 : (n * 5) % 300;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        frame.pixels.push_back(n == 0 ? qRgb(x / 40 * 20, y / 40 * 25, 128)
                                      : qRgb(255, (n * 3) & 255, 0));
      }
    }
    gif.frames.push_back(frame);
  }
  return WriteGifFile(GifPath(), gif);
}

bool MakeInputs() {
  QImage small(64, 48, QImage::Format_RGB32);
  small.fill(Qt::darkCyan);
  // A GIF named by TESSARIN_BENCH_GIF is someone's input: it is read, never written over.
  const bool gifGiven = !qEnvironmentVariableIsEmpty("TESSARIN_BENCH_GIF");
  return MakePhoto() && (gifGiven || MakeGif()) && small.save(SmallPath(), "PNG");
}

// Seconds of processor time used so far by this process, or by its waited-for children.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The preview pane of the import dialog, at its template's size.
QRect PaneRect() {
  const DialogTemplate* child = FindDialogTemplate(IDD_IMPORT_TEMPLATE);
  const QSize units = DialogBaseUnits(DialogFont(*child));
  for (const DialogControl& control : child->controls) {
    if (control.id == IDC_STATIC_PREVIEW)
      return MapDialogRect(QRect(0, 0, control.cx, control.cy), units);
  }
  return {0, 0, 150, 130};
}

// Knows when a picture was first painted.
class TimedPreview : public CImagePreviewStatic {
 public:
  using CImagePreviewStatic::CImagePreviewStatic;
  QString painted;  // the file of the last picture painted
  void DrawItem() override {
    CImagePreviewStatic::DrawItem();
    if (Bitmap() != nullptr) painted = File();
  }
};

void WaitForPaint(TimedPreview& preview, const QString& file) {
  while (preview.painted != file) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// What the pane did before: the whole picture decoded, rendered at its own size into a 32-bit
// bitmap, copied to 24 bits, then stretched into the pane at its first paint.
bool WholeDecodeAndFirstPaint(const QString& path, QSize pane) {
  BitmapPtr picture;
  if (GdipCreateBitmapFromFile(path, picture) != Ok) return false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  GdipGetImageWidth(picture.get(), &width);
  GdipGetImageHeight(picture.get(), &height);
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  BitmapPtr intermediate;
  GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppARGB, nullptr, intermediate);
  GraphicsPtr graphics;
  if (intermediate) GdipGetImageGraphicsContext(intermediate.get(), graphics);
  if (!graphics) return false;
  GdipDrawImageRectRectI(graphics.get(), picture.get(), 0, 0, w, h, 0, 0, w, h, UnitPixel, nullptr,
                         nullptr, nullptr);
  picture.reset();
  graphics.reset();
  BitmapPtr preview;
  GdipCloneBitmapAreaI(0, 0, w, h, PixelFormat24bppRGB, intermediate.get(), preview);
  if (!preview) return false;
  MemoryWindow window(pane);
  HDC dc = GetDC(&window);
  GraphicsPtr onWindow;
  GdipCreateFromHDC(dc, onWindow);
  GdipDrawImageRectRectI(onWindow.get(), preview.get(), 0, 0, pane.width(), pane.height(), 0, 0, w,
                         h, UnitPixel, nullptr, nullptr, nullptr);
  onWindow.reset();
  ReleaseDC(&window, dc);
  return true;
}

void BM_PreviewOfLargeJpeg(benchmark::State& state) {
  QWidget parent;
  auto* preview = new TimedPreview(&parent);
  const QRect pane = PaneRect();
  preview->setGeometry(pane.translated(4, 4));
  parent.resize(pane.size() + QSize(8, 8));
  parent.show();
  preview->InitGraphics();
  QCoreApplication::processEvents();

  std::vector<double> before, now, leave;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      QElapsedTimer clock;
      clock.start();
      if (!WholeDecodeAndFirstPaint(PhotoPath(), preview->contentsRect().size())) {
        state.SkipWithError("the photo did not load");
        return;
      }
      before.push_back(clock.nsecsElapsed() / 1e6);

      preview->ReleasePictures();
      clock.restart();
      preview->LoadPreview(PhotoPath());
      WaitForPaint(*preview, PhotoPath());
      now.push_back(clock.nsecsElapsed() / 1e6);

      // Off the photo while it is being decoded, to a small picture.
      preview->ReleasePictures();
      preview->LoadPreview(PhotoPath());
      QCoreApplication::processEvents();  // its decoding starts
      clock.restart();
      preview->LoadPreview(SmallPath());
      WaitForPaint(*preview, SmallPath());
      leave.push_back(clock.nsecsElapsed() / 1e6);
      CImagePreviewStatic::WaitForDecoders(60000);
      preview->ReleasePictures();
    }
  }
  state.counters["whole_ms"] = Median(before);
  state.counters["first_paint_ms"] = Median(now);
  state.counters["ratio"] = Median(now) / Median(before);
  state.counters["leave_ms"] = Median(leave);
}
BENCHMARK(BM_PreviewOfLargeJpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

class BenchDialog : public CTessarinDlg {
 public:
  using CTessarinDlg::OnInitDialog;
};

void BM_GifThroughDialogAgainstCommandLine(benchmark::State& state) {
  QTemporaryDir exeDir;
  QTemporaryDir cliWork;
  theApp.m_strExeDir = exeDir.path() + u'/';
  BenchDialog dlg;
  dlg.OnInitDialog();
  for (int id : {IDC_COMBO_WIDTH, IDC_COMBO_HEIGHT}) {
    auto* combo = qobject_cast<QComboBox*>(dlg.GetDlgItem(id));
    combo->setCurrentIndex(combo->count() - 1);  // 800 x 600
  }
  dlg.show();
  QCoreApplication::processEvents();
  const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/tessarin-convert");

  std::vector<double> dialog, commandLine, dialogCpu, commandLineCpu;
  for (auto _ : state) {
    for (int round = 0; round < kGifRounds; ++round) {
      // Neither run inherits the other's unwritten megabytes: the disk starts even for both.
      ::sync();
      QElapsedTimer clock;
      clock.start();
      double cpu = CpuSeconds(RUSAGE_SELF);
      dlg.ConvertPicture(GifPath());
      dialog.push_back(clock.nsecsElapsed() / 1e9);
      dialogCpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu);
      if (!dlg.windowTitle().contains(QLatin1String("240 frames"))) {
        state.SkipWithError(qPrintable(dlg.windowTitle()));
        return;
      }

      ::sync();
      clock.restart();
      cpu = CpuSeconds(RUSAGE_CHILDREN);
      QProcess process;
      process.start(cli,
                    {QStringLiteral("-q"), QStringLiteral("-W"), QStringLiteral("800"),
                     QStringLiteral("-H"), QStringLiteral("600"), QStringLiteral("-f"),
                     QStringLiteral("rgb565"), QStringLiteral("-o"), cliWork.path(), GifPath()});
      if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        state.SkipWithError("tessarin-convert failed");
        return;
      }
      commandLine.push_back(clock.nsecsElapsed() / 1e9);
      commandLineCpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - cpu);
    }
  }
  state.counters["dialog_s"] = Median(dialog);
  state.counters["cli_s"] = Median(commandLine);
  state.counters["ratio"] = Median(dialog) / Median(commandLine);
  state.counters["cpu_ratio"] = Median(dialogCpu) / Median(commandLineCpu);
}
BENCHMARK(BM_GifThroughDialogAgainstCommandLine)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tessarin

int main(int argc, char** argv) {
  QTemporaryDir inputs;
  if (!inputs.isValid()) return 1;
  tessarin::g_inputDir = inputs.path();
  if (!tessarin::testing::MakeInChild(tessarin::MakeInputs)) {
    std::fprintf(stderr, "could not make the inputs\n");
    return 1;
  }

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  std::uintptr_t token = 0;
  tessarin::TuneProcess();
  tessarin::GdiplusStartupInput input;
  tessarin::GdiplusStartup(&token, &input, nullptr);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
