#include "engine/Conversion.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/DecoderCache.h"
#include "engine/FailureReason.h"
#include "engine/FrameBmp.h"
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

// Renders, converts, stretches and saves the current image's selected frame; on return the
// current image holds the converted frame (or none when it could not be made).
FrameOutcome ConvertAndSaveFrame(ConversionHost& dialog, WorkFolder& folder, int width, int height,
                                 PixelFormat format, const FrameOptions& options) {
  ConversionState& state = dialog.m_conversion;
  const int frameWidth = static_cast<int>(state.m_nFrameWidth);
  const int frameHeight = static_cast<int>(state.m_nFrameHeight);

  BitmapPtr render;
  GraphicsPtr renderGraphics;
  Status status =
      GdipCreateBitmapFromScan0(frameWidth, frameHeight, 0, PixelFormat32bppARGB, nullptr, render);
  if (status == Ok) status = GdipGetImageGraphicsContext(render.get(), renderGraphics);
  if (status == Ok) {
    status = GdipDrawImageRectRectI(renderGraphics.get(), state.m_pImage.get(), 0, 0, frameWidth,
                                    frameHeight, 0, 0, frameWidth, frameHeight, UnitPixel, nullptr,
                                    nullptr, nullptr);
  }
  state.m_pImage.reset();
  if (status != Ok) return NotSaved("rendering", status);

  // Fitting, a background or dithering work on the frame in 32 bits and reduce it at the end.
  const bool composes = options.ComposesIn32Bits();
  status =
      GdipCloneBitmapAreaI(0, 0, frameWidth, frameHeight, composes ? PixelFormat32bppARGB : format,
                           render.get(), state.m_pImage);
  renderGraphics.reset();
  if (status != Ok) {
    state.m_pImage.reset();
    return NotSaved("converting", status);
  }

  BitmapPtr scaled;
  status = composes ? FitToFrame(state.m_pImage.get(), width, height, format, options, scaled)
                    : ScaleToSize(state.m_pImage.get(), width, height, scaled);
  if (status != Ok) return NotSaved("stretching", status);

  // Saved and read back under a temporary name, which becomes the frame's own at the end.
  QString unplaceable;
  const QString framePath = folder.Temporary(FrameBmpPath({}, state.m_nFrameIndex), unplaceable);
  if (framePath.isEmpty()) return {FrameResult::NotSaved, unplaceable};
  status = SaveAsBmp(scaled.get(), framePath);
  if (status != Ok) return NotSaved(nullptr, status);

  NarrowPath narrow{};
  ToNarrowPath(framePath, narrow);
  WriteFrameSeparator();
  // The run goes on either way; only its host learns that the block stayed empty.
  if (!EmitFrameBmp(narrow.data(), dialog))
    return {FrameResult::SavedNotReadBack, QStringLiteral("the reader cannot open it")};
  return {FrameResult::Saved, {}};
}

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
  bool headerWritten = false;
  std::uint32_t missing = 0;
  while (state.m_nFrameIndex < state.m_nFrameCount) {
    state.m_pImage.reset();
    Status loaded = GdipCreateBitmapFromFile(picturePath, state.m_pImage);
    if (loaded == Ok && imaging::SourceIdentity(state.m_pImage.get()) != picture) {
      loaded = imaging::Fail(
          Win32Error, QStringLiteral("%1: changed while it was being converted").arg(picturePath));
    }
    if (loaded != Ok) {
      state.m_pImage.reset();
      const QString reason = imaging::TakeFailureReason(loaded);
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

    if (selected != Ok && framesInTime) {
      state.m_pImage.reset();
      const FrameOutcome outcome = NotSaved(nullptr, selected);
      ++missing;
      dialog.OnFrameDone(state.m_nFrameIndex, outcome.result, outcome.reason);
      continue;
    }
    // What the decoder could not find of the frame is told once the frame is written.
    const QString damage = GetActiveFrameDamage(state.m_pImage.get());
    FrameOutcome outcome = ConvertAndSaveFrame(dialog, folder, width, height, format, frameOptions);
    if (outcome.result == FrameResult::Saved && !damage.isEmpty())
      outcome = {FrameResult::Damaged, damage};
    if (outcome.result != FrameResult::Saved && outcome.result != FrameResult::Damaged) ++missing;
    dialog.OnFrameDone(state.m_nFrameIndex, outcome.result, outcome.reason);
  }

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
