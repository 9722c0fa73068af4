#include "engine/Conversion.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/DecoderCache.h"
#include "engine/FailureReason.h"
#include "engine/FrameBmp.h"
#include "engine/FrameThreads.h"
#include "engine/NarrowPath.h"
#include "engine/OutputStream.h"
#include "engine/WorkFolder.h"
#include "platform/Paths.h"

namespace tessarin {

namespace {

struct FrameOutcome {
  FrameResult result;
  QString reason;
};

// The reason names the step that failed unless it is the saving itself.
FrameOutcome NotSaved(const char* step, Status status) {
  const QString reason = imaging::TakeFailureReason(status);
  return {FrameResult::NotSaved,
          step ? QStringLiteral("%1: %2").arg(QLatin1String(step), reason) : reason};
}

// What a frame's own work needs, independent of the picture and of every other frame: the
// decoder's images stay on the run's thread, the rendered frame is a bitmap of its own.
struct FrameJob {
  std::uint32_t number = 0;  // 1-based
  BitmapPtr render;
  int frameWidth = 0;
  int frameHeight = 0;
  QString framePath;  // the temporary name; empty, with the reason, when there is none
  QString unplaceable;
  bool keepConverted = false;  // the run's last frame: its converted bitmap stays the current image
};

// A frame's work done, waiting for its turn at the stream, the echo and the observers.
struct FrameDone {
  std::uint32_t number = 0;
  FrameOutcome outcome{FrameResult::NotSaved, {}};
  bool saved = false;  // the separator, the echo and the words are still to come
  FrameBmpReadBack readBack;
  BitmapPtr converted;
  QString damage;
};

// Converts, stretches, saves under the temporary name and reads back the frame rendered on
// the run's thread. Any thread: it touches neither the stream nor the window nor the host.
FrameDone ConvertAndSaveFrame(FrameJob job, int width, int height, PixelFormat format,
                              const FrameOptions& options, bool forEcho) {
  FrameDone done;
  done.number = job.number;
  const auto finish = [&](FrameOutcome outcome) {
    done.outcome = std::move(outcome);
    if (!job.keepConverted) done.converted.reset();
    return std::move(done);
  };
  // Fitting, a background or dithering work on the frame in 32 bits and reduce it at the end.
  const bool composes = options.ComposesIn32Bits();
  Status status = GdipCloneBitmapAreaI(0, 0, job.frameWidth, job.frameHeight,
                                       composes ? PixelFormat32bppARGB : format, job.render.get(),
                                       done.converted);
  job.render.reset();
  if (status != Ok) {
    done.converted.reset();
    return finish(NotSaved("converting", status));
  }

  BitmapPtr scaled;
  status = composes ? FitToFrame(done.converted.get(), width, height, format, options, scaled)
                    : ScaleToSize(done.converted.get(), width, height, scaled);
  if (status != Ok) return finish(NotSaved("stretching", status));

  // Saved and read back under a temporary name, which becomes the frame's own at the end.
  if (job.framePath.isEmpty()) return finish({FrameResult::NotSaved, job.unplaceable});
  status = SaveAsBmp(scaled.get(), job.framePath);
  scaled.reset();
  if (status != Ok) return finish(NotSaved(nullptr, status));

  NarrowPath narrow{};
  ToNarrowPath(job.framePath, narrow);
  done.readBack = ReadFrameBmp(narrow.data(), options, forEcho);
  done.saved = true;
  return finish({FrameResult::Saved, {}});
}

// What a frame's own work holds while it is in flight: the rendered frame, the stretched one in
// 32 bits and reduced, and the block of words.
std::uint64_t FrameWorkBytes(std::uint32_t frameWidth, std::uint32_t frameHeight, int width,
                             int height) {
  return std::uint64_t{frameWidth} * frameHeight * 4 +
         std::uint64_t(width) * std::uint64_t(height) * (4 + 4 + 7);
}

// Frames in flight hold no more than this between them, and no more workers are started than
// it has room for: each worker's heap keeps what its frames used (glibc is told to keep frame-
// sized blocks), so the peak grows with the workers, not just with the frames in flight. Large
// frames are mostly bound by the disk anyway; small ones get every core.
constexpr std::uint64_t kFrameBytesInFlight = std::uint64_t{16} << 20;

// Frames' own work on threads of the run's own, finished in frame order on the thread that
// made the pipeline. With one thread everything happens in place, as each frame comes. At
// most `maxInFlight` frames are begun and not finished, so memory stays flat in frames.
class FramePipeline {
 public:
  using Finish = std::function<void(FrameDone&)>;

  FramePipeline(unsigned threads, std::size_t maxInFlight, Finish finish)
      : m_maxInFlight(std::max<std::size_t>(maxInFlight, 1)), m_finish(std::move(finish)) {
    if (threads <= 1) return;
    m_threads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
  }
  ~FramePipeline() {
    {
      const std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_queued.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // `bytes`: about what the frame holds until it is finished.
  void Add(std::function<FrameDone()> work, std::uint64_t bytes) {
    if (m_threads.empty()) {
      FrameDone done = work();
      m_finish(done);
      return;
    }
    while (!m_order.empty() &&
           (m_order.size() >= m_maxInFlight || m_bytesInFlight + bytes > kFrameBytesInFlight))
      FinishFront();
    auto entry = std::make_shared<Entry>();
    entry->work = std::move(work);
    entry->bytes = bytes;
    m_bytesInFlight += bytes;
    {
      const std::lock_guard lock(m_mutex);
      m_queue.push_back(entry);
    }
    m_order.push_back(std::move(entry));
    m_queued.notify_one();
    FinishReady();
  }
  // A frame that needs no work of its own, in its place among the others.
  void AddDone(FrameDone done) {
    if (m_threads.empty()) {
      m_finish(done);
      return;
    }
    auto entry = std::make_shared<Entry>();
    entry->done = std::move(done);
    entry->ready = true;
    m_order.push_back(std::move(entry));
    FinishReady();
  }
  void FinishAll() {
    while (!m_order.empty()) FinishFront();
  }

 private:
  struct Entry {
    std::function<FrameDone()> work;
    FrameDone done;
    bool ready = false;  // guarded by m_mutex once queued
    std::uint64_t bytes = 0;
  };

  void Work() {
    for (;;) {
      std::shared_ptr<Entry> entry;
      {
        std::unique_lock lock(m_mutex);
        m_queued.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        entry = std::move(m_queue.front());
        m_queue.pop_front();
      }
      // A reason left on this thread by another frame's work is not this frame's.
      imaging::TakeFailureReason(Ok);
      FrameDone done = entry->work();
      entry->work = nullptr;
      {
        const std::lock_guard lock(m_mutex);
        entry->done = std::move(done);
        entry->ready = true;
      }
      m_readied.notify_all();
    }
  }

  void FinishFront() {
    std::shared_ptr<Entry> entry = std::move(m_order.front());
    m_order.pop_front();
    {
      std::unique_lock lock(m_mutex);
      m_readied.wait(lock, [&entry] { return entry->ready; });
    }
    m_bytesInFlight -= entry->bytes;
    m_finish(entry->done);
  }

  void FinishReady() {
    while (!m_order.empty()) {
      {
        const std::lock_guard lock(m_mutex);
        if (!m_order.front()->ready) return;
      }
      FinishFront();
    }
  }

  const std::size_t m_maxInFlight;
  Finish m_finish;
  std::deque<std::shared_ptr<Entry>> m_order;  // begun, not finished, in frame order
  std::uint64_t m_bytesInFlight = 0;
  std::mutex m_mutex;
  std::condition_variable m_queued;
  std::condition_variable m_readied;
  std::deque<std::shared_ptr<Entry>> m_queue;  // not yet taken by a thread
  bool m_stop = false;
  std::vector<std::thread> m_threads;
};

bool HasTimeDimension(GpImage* image) {
  std::uint32_t count = 0;
  if (GdipImageGetFrameDimensionsCount(image, &count) != Ok || count == 0) return false;
  std::vector<GUID> dimensions(count);
  return GdipImageGetFrameDimensionsList(image, dimensions.data(), count) == Ok &&
         dimensions[0] == FrameDimensionTime;
}

// Why logo.c cannot be opened in the work directory (without its trailing '/'), as the file
// system tells it.
QString UnopenableReason(const QString& workDir, int openErrno) {
  const QFileInfo info(workDir);
  if (info.exists() && !info.isDir()) {
    return QStringLiteral("%1: exists and is not a directory; cannot write logo.c there")
        .arg(workDir);
  }
  if (!info.exists()) return QStringLiteral("%1: the directory cannot be created").arg(workDir);
  return QStringLiteral("%1/logo.c: cannot be opened for writing (%2)")
      .arg(workDir, imaging::SystemError(openErrno));
}

}  // namespace

PixelFormat PixelFormatOfChoice(std::uint8_t pixelFormatChoice) {
  switch (pixelFormatChoice) {
    case 0:
      return PixelFormat16bppRGB565;
    case 1:
      return PixelFormat24bppRGB;
    default:
      return PixelFormat32bppARGB;
  }
}

unsigned ConversionThreads(unsigned asked) {
  if (asked > 0) return asked;
  if (const char* set = std::getenv("TESSARIN_THREADS"); set != nullptr && *set != '\0') {
    char* stop = nullptr;
    const unsigned long parsed = std::strtoul(set, &stop, 10);
    if (*stop == '\0' && parsed > 0 && parsed <= kMaxConversionThreads)
      return static_cast<unsigned>(parsed);
  }
  // Decoding and composing stay on one thread, in frame order; a few workers keep up with
  // it (measured: no faster past 2 to 4 on animations), and each more holds a heap of its own.
  return std::clamp(std::thread::hardware_concurrency(), 1u, kDefaultConversionThreads);
}

QString FrameBmpPath(const QString& workDir, std::uint32_t frameNumber) {
  char number[16] = {};
  std::snprintf(number, sizeof number, "%.4d", static_cast<int>(frameNumber));
  return workDir + QString::fromLatin1(number) + QStringLiteral(".bmp");
}

void CountFrames(ConversionHost& dialog) {
  ConversionState& state = dialog.m_conversion;
  state.m_nFrameIndex = 0;
  state.m_nFrameCount = 0;

  std::uint32_t dimensionCount = 0;
  GdipImageGetFrameDimensionsCount(state.m_pImage.get(), &dimensionCount);
  if (dimensionCount == 0) return;

  std::vector<GUID> dimensions(dimensionCount);
  GdipImageGetFrameDimensionsList(state.m_pImage.get(), dimensions.data(), dimensionCount);
  std::uint32_t frameCount = 0;
  if (GdipImageGetFrameCount(state.m_pImage.get(), &dimensions[0], &frameCount) == Ok)
    state.m_nFrameCount = frameCount;
}

Status ScaleToSize(GpImage* image, int width, int height, BitmapPtr& scaled) {
  scaled.reset();
  PixelFormat format = PixelFormatUndefined;
  Status status = GdipGetImagePixelFormat(image, &format);
  BitmapPtr created;
  if (status == Ok) status = GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, created);
  GraphicsPtr graphics;
  if (status == Ok) status = GdipGetImageGraphicsContext(created.get(), graphics);
  if (status == Ok) status = GdipDrawImageRectI(graphics.get(), image, 0, 0, width, height);
  if (status == Ok) scaled = std::move(created);
  return status;
}

Status SaveAsBmp(GpImage* bitmap, const QString& path) {
  std::uint32_t encoderCount = 0;
  std::uint32_t byteSize = 0;
  if (const Status status = GdipGetImageEncodersSize(&encoderCount, &byteSize); status != Ok)
    return status;
  if (byteSize == 0) return NotImplemented;

  // The records are followed by the strings they point to, all in one block of byteSize bytes.
  const std::size_t records = (byteSize + sizeof(ImageCodecInfo) - 1) / sizeof(ImageCodecInfo);
  std::unique_ptr<ImageCodecInfo[]> buffer(new (std::nothrow) ImageCodecInfo[records]);
  if (!buffer) return OutOfMemory;
  if (const Status status = GdipGetImageEncoders(encoderCount, byteSize, buffer.get());
      status != Ok)
    return status;

  // Never walk past the block, whatever the count says.
  const std::uint32_t usable =
      std::min<std::uint32_t>(encoderCount, byteSize / sizeof(ImageCodecInfo));
  for (std::uint32_t i = 0; i < usable; ++i) {
    const ImageCodecInfo& codec = buffer[i];
    if (codec.MimeType != nullptr && std::u16string_view(codec.MimeType) == u"image/bmp")
      return GdipSaveImageToFile(bitmap, path, &codec.Clsid, nullptr);
  }
  return imaging::Fail(UnknownImageFormat, QStringLiteral("no BMP encoder"));
}

void RunConversion(ConversionHost& dialog, const QString& path, int width, int height,
                   std::uint8_t pixelFormatChoice) {
  // The picture is decoded once for the whole run; afterwards nothing of it is kept but the
  // current image.
  struct ReleaseKeptDecoder {
    ~ReleaseKeptDecoder() { imaging::ClearDecoderCache(); }
  } releaseKeptDecoder;
  ConversionState& state = dialog.m_conversion;
  const QString picturePath = path;
  state.m_pImage.reset();
  // A large still is decoded and first worked on in bands by the run's threads, which have no
  // other frames to work on.
  const unsigned runThreads = ConversionThreads(dialog.GetThreadCount());
  const imaging::FrameThreadsScope frameThreads(runThreads);

  const QString workFolder = dialog.GetWorkDirectory();
  for (const QString& name : {picturePath, workFolder}) {
    if (!IsFaithfulPath(name)) {
      dialog.OnRunDone(RunResult::PathNotUtf8,
                       QStringLiteral("%1: the name is not valid UTF-8, so it cannot be used as "
                                      "it stands")
                           .arg(name));
      return;
    }
  }

  if (const Status status = GdipCreateBitmapFromFile(picturePath, state.m_pImage); status != Ok) {
    state.m_pImage.reset();
    dialog.OnRunDone(RunResult::PictureUnreadable, imaging::TakeFailureReason(status));
    return;
  }
  CountFrames(dialog);
  // A still picture has no frames in time to select: its one frame is already the active one.
  const bool framesInTime = HasTimeDimension(state.m_pImage.get());
  // Every later load must decode this very file: one changed under the run (rewritten, cut
  // short, replaced) would give frames of another picture.
  const std::optional<imaging::FileIdentity> picture =
      imaging::SourceIdentity(state.m_pImage.get());

  if (!PathIsDirectory(workFolder)) CreateDirectory(workFolder);

  // Declared before the stream, so the stream is closed before the temporaries go.
  WorkFolder folder(workFolder);
  OutputStreamScope output;
  // Whatever the run leaves behind is gone before its host hears how it ended.
  const auto end = [&](RunResult result, const QString& reason) {
    output.Close();
    folder.Release();
    dialog.OnRunDone(result, reason);
  };

  errno = 0;
  if (!folder.Open()) {
    end(RunResult::OutputUnopenable, UnopenableReason(workFolder, errno));
    return;
  }
  // From here until the files are in place, no other run writes into the folder.
  folder.Lock([&dialog] { dialog.OnWaitForWorkFolder(); });
  folder.RemoveLeftovers();

  const PixelFormat format = PixelFormatOfChoice(pixelFormatChoice);
  if (const std::optional<std::uint64_t> free = folder.FreeBytes()) {
    const std::uint64_t needed = RunFileSize(width, height, format, state.m_nFrameCount);
    if (needed > *free) {
      end(RunResult::NotEnoughSpace,
          QStringLiteral("%1: not enough space: the run needs %2 bytes, %3 bytes are free")
              .arg(workFolder, QString::number(needed), QString::number(*free)));
      return;
    }
  }

  QString unplaceable;
  const QString logoPath = folder.Temporary(QStringLiteral("logo.c"), unplaceable);
  errno = 0;
  if (logoPath.isEmpty() ||
      !output.Open(QFileInfo(logoPath).path() + u'/', QFileInfo(logoPath).fileName())) {
    const QString reason =
        OutputStream() != nullptr
            ? QStringLiteral("%1/logo.c: the output stream of an earlier run is still open")
                  .arg(workFolder)
        : logoPath.isEmpty() ? QStringLiteral("%1/logo.c: cannot be opened for writing (%2)")
                                   .arg(workFolder, unplaceable)
                             : UnopenableReason(workFolder, errno);
    end(RunResult::OutputUnopenable, reason);
    return;
  }

  const FrameOptions frameOptions = dialog.GetFrameOptions();
  // Frames are read back for their echo only where a window shows it.
  const HWND echoWindow = dialog.GetEchoWindow();
  const bool forEcho = echoWindow != nullptr && !echoWindow->Surface().isNull();
  bool headerWritten = false;
  std::uint32_t missing = 0;
  std::uint32_t firstWidth = 0;
  std::uint32_t firstHeight = 0;
  GdipGetImageWidth(state.m_pImage.get(), &firstWidth);
  GdipGetImageHeight(state.m_pImage.get(), &firstHeight);
  const std::uint64_t roomFor =
      kFrameBytesInFlight /
      std::max<std::uint64_t>(FrameWorkBytes(firstWidth, firstHeight, width, height), 1);
  const unsigned threads = static_cast<unsigned>(
      std::min<std::uint64_t>({runThreads, std::max<std::uint32_t>(state.m_nFrameCount, 1),
                               std::max<std::uint64_t>(roomFor, 1)}));
  FramePipeline pipeline(threads, threads + 2, [&](FrameDone& done) {
    if (done.saved) {
      WriteFrameSeparator();
      // The run goes on either way; only its host learns that the block stayed empty.
      if (!PutFrameBmp(done.readBack, dialog))
        done.outcome = {FrameResult::SavedNotReadBack, QStringLiteral("the reader cannot open it")};
    }
    done.readBack = {};
    // What the decoder could not find of the frame is told once the frame is written.
    if (done.outcome.result == FrameResult::Saved && !done.damage.isEmpty())
      done.outcome = {FrameResult::Damaged, std::move(done.damage)};
    if (done.outcome.result != FrameResult::Saved && done.outcome.result != FrameResult::Damaged)
      ++missing;
    state.m_pImage = std::move(done.converted);
    dialog.OnFrameDone(done.number, done.outcome.result, done.outcome.reason);
  });
  while (state.m_nFrameIndex < state.m_nFrameCount) {
    state.m_pImage.reset();
    Status loaded = GdipCreateBitmapFromFile(picturePath, state.m_pImage);
    if (loaded == Ok && imaging::SourceIdentity(state.m_pImage.get()) != picture) {
      loaded = imaging::Fail(
          Win32Error, QStringLiteral("%1: changed while it was being converted").arg(picturePath));
    }
    if (loaded != Ok) {
      const QString reason = imaging::TakeFailureReason(loaded);
      // The frames before this one are told first, in their order.
      pipeline.FinishAll();
      state.m_pImage.reset();
      dialog.OnFrameDone(state.m_nFrameIndex + 1, FrameResult::LoadFailed, reason);
      end(RunResult::ReloadFailed, reason);
      return;
    }

    const std::uint32_t n = state.m_nFrameIndex;
    state.m_nFrameIndex = n + 1;
    // A frame that cannot be reached is not saved: the image still holds another frame.
    const Status selected =
        GdipImageSelectActiveFrame(state.m_pImage.get(), &FrameDimensionTime, n);
    GdipGetImageWidth(state.m_pImage.get(), &state.m_nFrameWidth);
    GdipGetImageHeight(state.m_pImage.get(), &state.m_nFrameHeight);

    if (!headerWritten) {
      WriteSourceHeader(width, height, static_cast<int>(state.m_nFrameCount));
      headerWritten = true;
    }

    FrameDone early;
    early.number = state.m_nFrameIndex;
    if (selected != Ok && framesInTime) {
      state.m_pImage.reset();
      early.outcome = NotSaved(nullptr, selected);
      pipeline.AddDone(std::move(early));
      continue;
    }
    FrameJob job;
    job.number = state.m_nFrameIndex;
    job.frameWidth = static_cast<int>(state.m_nFrameWidth);
    job.frameHeight = static_cast<int>(state.m_nFrameHeight);
    job.keepConverted = state.m_nFrameIndex == state.m_nFrameCount;
    QString damage = GetActiveFrameDamage(state.m_pImage.get());

    // Rendering copies the frame out of the decoder's images, which only this thread touches.
    GraphicsPtr renderGraphics;
    Status status = GdipCreateBitmapFromScan0(job.frameWidth, job.frameHeight, 0,
                                              PixelFormat32bppARGB, nullptr, job.render);
    if (status == Ok) status = GdipGetImageGraphicsContext(job.render.get(), renderGraphics);
    if (status == Ok) {
      status = GdipDrawImageRectRectI(renderGraphics.get(), state.m_pImage.get(), 0, 0,
                                      job.frameWidth, job.frameHeight, 0, 0, job.frameWidth,
                                      job.frameHeight, UnitPixel, nullptr, nullptr, nullptr);
    }
    state.m_pImage.reset();
    renderGraphics.reset();
    if (status != Ok) {
      early.outcome = NotSaved("rendering", status);
      pipeline.AddDone(std::move(early));
      continue;
    }
    const std::uint64_t frameBytes =
        FrameWorkBytes(state.m_nFrameWidth, state.m_nFrameHeight, width, height);
    job.framePath = folder.Temporary(FrameBmpPath({}, state.m_nFrameIndex), job.unplaceable);
    pipeline.Add(
        [job = std::make_shared<FrameJob>(std::move(job)), damage = std::move(damage), width,
         height, format, &frameOptions, forEcho]() mutable {
          FrameDone done =
              ConvertAndSaveFrame(std::move(*job), width, height, format, frameOptions, forEcho);
          done.damage = std::move(damage);
          return done;
        },
        frameBytes);
  }
  pipeline.FinishAll();

  // A logo.c without every frame's words would let firmware read past its array.
  if (missing > 0) {
    end(RunResult::FramesMissing,
        QStringLiteral("%1 of %2 frames could not be saved or read back")
            .arg(QString::number(missing), QString::number(state.m_nFrameCount)));
    return;
  }
  errno = 0;
  if (!output.Close()) {
    const int closeErrno = errno;
    end(RunResult::OutputIncomplete,
        QStringLiteral("%1/logo.c: not all of it could be written (%2)")
            .arg(workFolder, closeErrno != 0 ? imaging::SystemError(closeErrno)
                                             : QStringLiteral("is the disk full?")));
    return;
  }
  QString notPlaced;
  if (!folder.Commit(QStringLiteral("logo.c"), notPlaced)) {
    end(RunResult::NotPutInPlace, notPlaced);
    return;
  }
  end(RunResult::Completed, {});
}

}  // namespace tessarin
