#include "engine/run/Conversion.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/FailureReason.h"
#include "engine/core/FrameThreads.h"
#include "engine/output/FrameBmp.h"
#include "engine/output/LogoFormat.h"
#include "engine/output/OutputStream.h"
#include "engine/output/WorkFolder.h"
#include "engine/run/DeviceOutputs.h"
#include "engine/run/FramePipeline.h"
#include "engine/run/FrameWordStore.h"
#include "engine/run/FrameWork.h"
#include "engine/run/PackedLogo.h"
#include "platform/NarrowPath.h"
#include "platform/Paths.h"

namespace tessarin {

namespace {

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

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// One run, step by step: what the steps share lives here for the run's duration.
class Run {
 public:
  Run(ConversionHost& dialog, const imaging::Picture& picture, int width, int height,
      std::uint8_t pixelFormatChoice)
      : m_dialog(dialog),
        m_state(dialog.m_conversion),
        m_picture(picture),
        m_width(width),
        m_height(height),
        m_format(PixelFormatOfChoice(pixelFormatChoice)),
        m_threads(ConversionThreads(dialog.GetThreadCount())),
        m_ownCache(m_threads, dialog.GetFrameOptions().decode),
        m_cache(dialog.GetDecoderCache() != nullptr ? *dialog.GetDecoderCache() : m_ownCache),
        m_workFolder(dialog.GetWorkDirectory()),
        m_choices(dialog.GetDeviceChoices()),
        m_compress(m_choices.Compresses() && m_format == PixelFormat16bppRGB565),
        m_folder(m_workFolder) {}

  void Convert();

 private:
  bool NamesUsable();
  bool LoadFirst();
  bool HoldFolder();
  bool OpenLogo();
  bool ConvertFrames();
  // A run that compresses: logo.c is written whole at the end, from the words kept meanwhile.
  bool OpenPackedLogo(const QString& logoPath);
  bool PackFrames();
  unsigned EncodingThreads() const;
  // Loads the picture again for the next frame and hands the frame to the pipeline; false
  // when the run ends here.
  bool NextFrame(FramePipeline& pipeline, bool& headerWritten);
  void FinishFrame(FrameDone& done);
  void PutInPlace();
  // What the device choices' files are made of.
  DeviceOutputSource DeviceSource() const;
  // True, with the run ended, when its host asked it to stop; frames in flight are finished.
  bool Stopped(FramePipeline* pipeline);
  // Whatever the run leaves behind is gone before its host hears how it ended.
  void End(RunResult result, const QString& reason) {
    m_output.Close();
    m_folder.Release();
    m_dialog.OnRunDone(result, reason);
  }

  ConversionHost& m_dialog;
  ConversionState& m_state;
  const imaging::Picture& m_picture;
  const int m_width;
  const int m_height;
  const PixelFormat m_format;
  const unsigned m_threads;
  imaging::DecoderCache m_ownCache;
  imaging::DecoderCache& m_cache;
  const QString m_workFolder;
  const DeviceChoices m_choices;
  std::vector<std::uint32_t> m_blocks;  // frames with a block in logo.c, in order
  const bool m_compress;
  FrameWordStore m_words;
  std::unique_ptr<std::FILE, FileCloser> m_packedLogo;
  EncodedAnimation m_encoded;
  // Declared before the stream, so the stream is closed before the temporaries go.
  WorkFolder m_folder;
  OutputStreamScope m_output;
  FrameOptions m_frameOptions;
  bool m_forEcho = false;
  bool m_framesInTime = false;
  std::optional<imaging::FileIdentity> m_identity;
  std::uint32_t m_missing = 0;
  QString m_logoPath;  // its temporary
  // Blocks of a size known beforehand go to their own offsets, written by the workers that
  // format them: frame n's separator at m_blocksAt + (n - 1) x m_blockStride.
  bool m_placeBlocks = false;
  std::uint64_t m_blocksAt = 0;
  std::uint64_t m_blockStride = 0;
};

void Run::Convert() {
  m_state.m_pImage.reset();
  if (!NamesUsable() || !LoadFirst() || !HoldFolder() || !OpenLogo() || !ConvertFrames()) return;
  PutInPlace();
}

bool Run::NamesUsable() {
  const QString& path = m_picture.Path();
  for (const QString& name : {path, m_workFolder}) {
    if (!IsFaithfulPath(name)) {
      m_dialog.OnRunDone(RunResult::PathNotUtf8,
                         QStringLiteral("%1: the name is not valid UTF-8, so it cannot be used "
                                        "as it stands")
                             .arg(name));
      return false;
    }
  }
  return true;
}

bool Run::LoadFirst() {
  if (const Status status = imaging::LoadPicture(m_picture, m_cache, m_state.m_pImage);
      status != Ok) {
    m_state.m_pImage.reset();
    m_dialog.OnRunDone(RunResult::PictureUnreadable, imaging::TakeFailureReason(status));
    return false;
  }
  CountFrames(m_dialog);
  // A still picture has no frames in time to select: its one frame is already the active one.
  m_framesInTime = HasTimeDimension(m_state.m_pImage.get());
  // Every later load must decode this very file: one changed under the run (rewritten, cut
  // short, replaced) would give frames of another picture. A sequence checks its own files.
  m_identity = imaging::SourceIdentity(m_state.m_pImage.get());
  return true;
}

bool Run::HoldFolder() {
  if (!PathIsDirectory(m_workFolder)) CreateDirectory(m_workFolder);
  errno = 0;
  if (!m_folder.Open()) {
    End(RunResult::OutputUnopenable, UnopenableReason(m_workFolder, errno));
    return false;
  }
  // From here until the files are in place, no other run writes into the folder.
  m_folder.Lock([this] { m_dialog.OnWaitForWorkFolder(); });
  // A stop asked for during the wait is answered before anything is written.
  if (Stopped(nullptr)) return false;
  m_folder.RemoveLeftovers();

  // The host's side files are counted on the file systems they go to, the folder's among them.
  struct Room {
    QString name;
    std::optional<std::uint64_t> free;
    std::uint64_t needed = 0;
  };
  std::map<dev_t, Room> rooms;
  const std::uint32_t frames = m_state.m_nFrameCount;
  const std::uint64_t words = std::uint64_t(m_width) * std::uint64_t(m_height) * frames;
  // Compressed, logo.c is the encoded frames, and the words are kept beside it until then.
  rooms[m_folder.Device()] = {
      m_workFolder, m_folder.FreeBytes(),
      m_compress ? FrameFileSize(m_width, m_height, m_format) * frames + 2 * words +
                       PackedSizeBound(words, frames, m_choices.logo, true)
                 : RunFileSize(m_width, m_height, m_format, frames, m_choices.logo)};
  std::vector<ConversionHost::SideOutputSize> sides = DeviceOutputSizes(m_choices, DeviceSource());
  for (ConversionHost::SideOutputSize& side : m_dialog.SideOutputSizes(m_state.m_nFrameCount))
    sides.push_back(std::move(side));
  for (const ConversionHost::SideOutputSize& side : sides) {
    dev_t device{};
    std::optional<std::uint64_t> free;
    if (!RoomBeside(side.path, device, free)) continue;
    Room& room = rooms.try_emplace(device, Room{side.path, free, 0}).first->second;
    room.needed += side.maxBytes;
  }
  for (const auto& [device, room] : rooms) {
    if (room.free && room.needed > *room.free) {
      End(RunResult::NotEnoughSpace,
          QStringLiteral("%1: not enough space: the run needs %2 bytes, %3 bytes are free")
              .arg(room.name, QString::number(room.needed), QString::number(*room.free)));
      return false;
    }
  }
  return true;
}

bool Run::OpenLogo() {
  QString unplaceable;
  const QString logoPath = m_folder.Temporary(QStringLiteral("logo.c"), unplaceable);
  m_logoPath = logoPath;
  errno = 0;
  if (m_compress && !logoPath.isEmpty()) return OpenPackedLogo(logoPath);
  if (!logoPath.isEmpty() &&
      m_output.Open(QFileInfo(logoPath).path() + u'/', QFileInfo(logoPath).fileName()))
    return true;
  const QString reason =
      OutputStream() != nullptr
          ? QStringLiteral("%1/logo.c: the output stream of an earlier run is still open")
                .arg(m_workFolder)
      : logoPath.isEmpty() ? QStringLiteral("%1/logo.c: cannot be opened for writing (%2)")
                                 .arg(m_workFolder, unplaceable)
                           : UnopenableReason(m_workFolder, errno);
  End(RunResult::OutputUnopenable, reason);
  return false;
}

bool Run::OpenPackedLogo(const QString& logoPath) {
  NarrowPath narrow{};
  ToNarrowPath(logoPath, narrow);
  m_packedLogo.reset(narrow[0] != '\0' ? std::fopen(narrow.data(), "wb") : nullptr);
  QString reason;
  if (!m_packedLogo) {
    reason = UnopenableReason(m_workFolder, errno);
  } else if (m_words.Open(QFileInfo(logoPath).path(),
                          std::uint64_t(m_width) * std::uint64_t(m_height), m_state.m_nFrameCount,
                          reason)) {
    return true;
  }
  End(RunResult::OutputUnopenable, reason);
  return false;
}

unsigned Run::EncodingThreads() const {
  // Frames are encoded side by side once all are made: nothing else runs then, and the bytes
  // are the same at any count, so every usable core takes part unless a count was asked for.
  if (m_dialog.GetThreadCount() > 0) return m_threads;
  return std::max(imaging::UsableCores(), 1u);
}

bool Run::PackFrames() {
  const std::uint64_t rawBytes = m_words.Bytes();
  QString reason;
  if (!m_words.Map(reason)) {
    End(RunResult::OutputIncomplete, reason);
    return false;
  }
  try {
    m_encoded = EncodeAnimation(
        m_width, m_height, m_state.m_nFrameCount,
        [this](std::uint32_t frame) { return m_words.Frame(frame); }, m_choices.codec,
        EncodingThreads());
  } catch (const std::bad_alloc&) {
    End(RunResult::OutputIncomplete,
        QStringLiteral("%1/logo.c: out of memory for encoding the frames").arg(m_workFolder));
    return false;
  }
  // Encoded, the words are no longer needed; their pages go before logo.c's text is made.
  m_words.Close();
  m_dialog.OnFramesPacked(
      {m_encoded.frameBytes, rawBytes, m_encoded.Summary(),
       m_choices.maxBytes ? FramesWithin(m_encoded.blob, *m_choices.maxBytes) : 0});
  if (m_choices.maxBytes && m_encoded.frameBytes > *m_choices.maxBytes) {
    End(RunResult::OverBudget, QStringLiteral("the encoded frames need %1 bytes, more than %2")
                                   .arg(m_encoded.frameBytes)
                                   .arg(*m_choices.maxBytes));
    return false;
  }
  errno = 0;
  const bool written = WritePackedLogo(m_packedLogo.get(), m_choices.logo, m_width, m_height,
                                       m_state.m_nFrameCount, m_encoded.blob);
  const bool closed = std::fclose(m_packedLogo.release()) == 0;
  if (!written || !closed) {
    End(RunResult::OutputIncomplete,
        QStringLiteral("%1/logo.c: not all of it could be written (%2)")
            .arg(m_workFolder,
                 errno != 0 ? imaging::SystemError(errno) : QStringLiteral("is the disk full?")));
    return false;
  }
  return true;
}

void Run::FinishFrame(FrameDone& done) {
  if (done.saved) {
    m_blocks.push_back(done.number);
    if (!done.placed) WriteFrameSeparator();
    // The run goes on either way; only its host learns that the block stayed empty.
    if (!PutFrameBmp(done.readBack, m_dialog))
      done.outcome = {FrameResult::SavedNotReadBack, QStringLiteral("the reader cannot open it")};
    else if (!done.wordsLost.isEmpty())
      done.outcome = {FrameResult::SavedNotReadBack, std::move(done.wordsLost)};
    else if (done.placed && !done.readBack.blockPlaced)
      done.outcome = {FrameResult::SavedNotReadBack,
                      QStringLiteral("the reader cannot read it whole")};
  }
  done.readBack = {};
  // What the decoder could not find of the frame is told once the frame is written.
  if (done.outcome.result == FrameResult::Saved && !done.damage.isEmpty())
    done.outcome = {FrameResult::Damaged, std::move(done.damage)};
  if (done.outcome.result != FrameResult::Saved && done.outcome.result != FrameResult::Damaged)
    ++m_missing;
  m_state.m_pImage = std::move(done.converted);
  m_dialog.OnFrameDone(done.number, done.outcome.result, done.outcome.reason);
}

bool Run::ConvertFrames() {
  m_frameOptions = m_dialog.GetFrameOptions();
  // Frames are read back for their echo only where a window shows it.
  const HWND echoWindow = m_dialog.GetEchoWindow();
  m_forEcho = echoWindow != nullptr && !echoWindow->Surface().isNull();
  std::uint32_t firstWidth = 0;
  std::uint32_t firstHeight = 0;
  GdipGetImageWidth(m_state.m_pImage.get(), &firstWidth);
  GdipGetImageHeight(m_state.m_pImage.get(), &firstHeight);
  // Encoded frames have no block of a size known beforehand: they go through the store.
  if (m_format == PixelFormat16bppRGB565 && !m_compress) {
    m_blocksAt =
        LogoHeaderText(m_width, m_height, static_cast<int>(m_state.m_nFrameCount), m_choices.logo)
            .size();
    m_blockStride = (sizeof kLogoFrameSeparator - 1) +
                    LogoBlockSize(std::uint64_t(m_width) * std::uint64_t(m_height));
    m_placeBlocks = OutputBlockPlace(0).fd >= 0;
  }
  const std::uint64_t frameBytes = std::max<std::uint64_t>(
      FrameWorkBytes(firstWidth, firstHeight, m_width, m_height, m_placeBlocks), 1);
  const std::uint64_t bytesInFlight = FrameBytesInFlight(frameBytes, m_threads);
  const unsigned workers = static_cast<unsigned>(
      std::min<std::uint64_t>({m_threads, std::max<std::uint32_t>(m_state.m_nFrameCount, 1),
                               std::max<std::uint64_t>(bytesInFlight / frameBytes, 1)}));
  FramePipeline pipeline(
      workers, workers + 2, [this](FrameDone& done) { FinishFrame(done); }, bytesInFlight);
  bool headerWritten = false;
  while (m_state.m_nFrameIndex < m_state.m_nFrameCount) {
    if (Stopped(&pipeline) || !NextFrame(pipeline, headerWritten)) return false;
  }
  pipeline.FinishAll();
  // The closing line follows the last block, wherever the stream itself stopped.
  if (m_placeBlocks && headerWritten)
    SeekOutput(m_blocksAt + m_state.m_nFrameCount * m_blockStride);
  // The last frames can take a while; a stop asked for meanwhile still replaces nothing.
  if (Stopped(nullptr)) return false;

  // A logo.c without every frame's words would let firmware read past its array.
  if (m_missing > 0) {
    End(RunResult::FramesMissing,
        QStringLiteral("%1 of %2 frames could not be saved or read back")
            .arg(QString::number(m_missing), QString::number(m_state.m_nFrameCount)));
    return false;
  }
  return true;
}

bool Run::NextFrame(FramePipeline& pipeline, bool& headerWritten) {
  // A reason left on this thread by an earlier step is not this frame's.
  imaging::TakeFailureReason(Ok);
  m_state.m_pImage.reset();
  Status loaded = imaging::LoadPicture(m_picture, m_cache, m_state.m_pImage);
  if (loaded == Ok && imaging::SourceIdentity(m_state.m_pImage.get()) != m_identity) {
    loaded = imaging::Fail(
        Win32Error,
        QStringLiteral("%1: changed while it was being converted").arg(m_picture.Path()));
  }
  if (loaded == Ok && m_picture.Sequence())
    loaded = m_picture.Sequence()->Check(m_state.m_nFrameIndex);
  if (loaded != Ok) {
    const QString reason = imaging::TakeFailureReason(loaded);
    // The frames before this one are told first, in their order.
    pipeline.FinishAll();
    m_state.m_pImage.reset();
    m_dialog.OnFrameDone(m_state.m_nFrameIndex + 1, FrameResult::LoadFailed, reason);
    End(RunResult::ReloadFailed, reason);
    return false;
  }

  const std::uint32_t n = m_state.m_nFrameIndex;
  m_state.m_nFrameIndex = n + 1;
  // A frame that cannot be reached is not saved: the image still holds another frame.
  const Status selected =
      GdipImageSelectActiveFrame(m_state.m_pImage.get(), &FrameDimensionTime, n);
  GdipGetImageWidth(m_state.m_pImage.get(), &m_state.m_nFrameWidth);
  GdipGetImageHeight(m_state.m_pImage.get(), &m_state.m_nFrameHeight);

  if (!headerWritten) {
    WriteSourceHeader(m_width, m_height, static_cast<int>(m_state.m_nFrameCount), m_choices.logo);
    headerWritten = true;
  }

  FrameDone early;
  early.number = m_state.m_nFrameIndex;
  if (selected != Ok && m_framesInTime) {
    m_state.m_pImage.reset();
    early.outcome = NotSaved(nullptr, selected);
    pipeline.AddDone(std::move(early));
    return true;
  }
  FrameJob job;
  job.number = m_state.m_nFrameIndex;
  job.frameWidth = static_cast<int>(m_state.m_nFrameWidth);
  job.frameHeight = static_cast<int>(m_state.m_nFrameHeight);
  job.keepConverted = m_state.m_nFrameIndex == m_state.m_nFrameCount;
  job.words = m_compress ? &m_words : nullptr;
  QString damage = GetActiveFrameDamage(m_state.m_pImage.get());

  // Rendering copies the frame out of the decoder's images, which only this thread touches.
  GraphicsPtr renderGraphics;
  Status status = GdipCreateBitmapFromScan0(job.frameWidth, job.frameHeight, 0,
                                            PixelFormat32bppARGB, nullptr, job.render);
  if (status == Ok) status = GdipGetImageGraphicsContext(job.render.get(), renderGraphics);
  if (status == Ok) {
    status = GdipDrawImageRectRectI(renderGraphics.get(), m_state.m_pImage.get(), 0, 0,
                                    job.frameWidth, job.frameHeight, 0, 0, job.frameWidth,
                                    job.frameHeight, UnitPixel, nullptr, nullptr, nullptr);
  }
  m_state.m_pImage.reset();
  renderGraphics.reset();
  if (status != Ok) {
    early.outcome = NotSaved("rendering", status);
    pipeline.AddDone(std::move(early));
    return true;
  }
  const std::uint64_t frameBytes = FrameWorkBytes(m_state.m_nFrameWidth, m_state.m_nFrameHeight,
                                                  m_width, m_height, m_placeBlocks);
  job.framePath = m_folder.Temporary(FrameBmpPath({}, m_state.m_nFrameIndex), job.unplaceable);
  if (m_placeBlocks) job.place = OutputBlockPlace(m_blocksAt + (job.number - 1) * m_blockStride);
  pipeline.Add(
      [job = std::make_shared<FrameJob>(std::move(job)), damage = std::move(damage),
       width = m_width, height = m_height, format = m_format, options = &m_frameOptions,
       forEcho = m_forEcho]() mutable {
        FrameDone done =
            ConvertAndSaveFrame(std::move(*job), width, height, format, *options, forEcho);
        done.damage = std::move(damage);
        return done;
      },
      frameBytes);
  return true;
}

bool Run::Stopped(FramePipeline* pipeline) {
  if (!m_dialog.StopRequested()) return false;
  // The frames before are told first, in their order, as for a failed load.
  if (pipeline != nullptr) pipeline->FinishAll();
  End(RunResult::Stopped,
      QStringLiteral("stopped after %1 of %2 frames")
          .arg(QString::number(m_state.m_nFrameIndex), QString::number(m_state.m_nFrameCount)));
  return true;
}

void Run::PutInPlace() {
  errno = 0;
  if (!m_output.Close()) {
    const int closeErrno = errno;
    End(RunResult::OutputIncomplete,
        QStringLiteral("%1/logo.c: not all of it could be written (%2)")
            .arg(m_workFolder, closeErrno != 0 ? imaging::SystemError(closeErrno)
                                               : QStringLiteral("is the disk full?")));
    return;
  }
  // Encoding takes a while; a stop asked for meanwhile still replaces nothing.
  if (m_compress && (!PackFrames() || Stopped(nullptr))) return;
  // The device's files and the host's go with the result, made from it as written.
  SideOutputSink sink(m_folder, m_logoPath);
  if (QString unwritten; !WriteDeviceOutputs(m_choices, DeviceSource(), sink, unwritten) ||
                         !m_dialog.WriteSideOutputs(sink, unwritten)) {
    End(RunResult::OutputIncomplete, unwritten);
    return;
  }
  WithdrawStaleOutputs(m_choices, m_folder);
  QString notPlaced;
  if (!m_folder.Commit(QStringLiteral("logo.c"), notPlaced)) {
    End(RunResult::NotPutInPlace, notPlaced);
    return;
  }
  End(RunResult::Completed, {});
}

DeviceOutputSource Run::DeviceSource() const {
  DeviceOutputSource source;
  source.picture = &m_picture;
  source.cache = &m_cache;
  source.width = m_width;
  source.height = m_height;
  source.frameCount = m_state.m_nFrameCount;
  source.words = m_format == PixelFormat16bppRGB565
                     ? std::uint64_t(m_width) * std::uint64_t(m_height) * m_state.m_nFrameCount
                     : 0;
  source.blocks = &m_blocks;
  source.encoded = m_compress ? &m_encoded : nullptr;
  source.workDir = m_workFolder;
  return source;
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
  // Decoding and composing stay on one thread, in frame order; a few workers keep up with
  // it (measured: no faster past 2 to 4 on animations), and each more holds a heap of its own.
  // Never more than the cores the process may run on: on one, workers only take turns.
  return std::clamp(imaging::UsableCores(), 1u, kDefaultConversionThreads);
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

void RunConversion(ConversionHost& dialog, const imaging::Picture& picture, int width, int height,
                   std::uint8_t pixelFormatChoice) {
  Run(dialog, picture, width, height, pixelFormatChoice).Convert();
}

}  // namespace tessarin
