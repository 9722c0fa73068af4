/*
 * Takes one rendered frame through conversion, resizing, saving as BMP and reading back, and packs
 * the result for the thread that finishes frames in order. ConvertAndSaveFrame runs the steps and
 * stops at the first that fails, NotSaved turning the status into a reason. Bitmaps are let go as
 * soon as later steps can do without them, since several frames may be in flight at once.
 */
#include "engine/run/FrameWork.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>

#include "engine/core/FailureReason.h"
#include "platform/NarrowPath.h"

namespace tessarin {

FrameOutcome NotSaved(const char* step, Status status) {
  const QString reason = imaging::TakeFailureReason(status);
  return {FrameResult::NotSaved,
          step ? QStringLiteral("%1: %2").arg(QLatin1String(step), reason) : reason};
}

FrameDone ConvertAndSaveFrame(FrameJob job, int width, int height, PixelFormat format,
                              const FrameOptions& options, bool forEcho) {
  FrameDone done;
  done.number = job.number;
  // The returns below all pass through here, so a failed frame, too, gives up its converted bitmap
  // unless the job asked to keep it.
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
  // Later steps read only done.converted, so the rendered frame goes before the stretched one is
  // made.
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
  // Freed before the file is read back, so that the bitmap and the pixels read are not held
  // together.
  scaled.reset();
  if (status != Ok) return finish(NotSaved(nullptr, status));

  NarrowPath narrow{};
  ToNarrowPath(job.framePath, narrow);
  done.readBack = ReadFrameBmp(narrow.data(), options.Words(), forEcho, job.words == nullptr);
  if (job.words != nullptr) {
    // A failure here does not undo the save: the outcome stays Saved and the reason travels in
    // wordsLost. Once the words are put, only the echo still needs the pixels.
    job.words->Put(job.number, done.readBack.frame, options.Words(), done.wordsLost);
    if (!forEcho) done.readBack.frame.pixels.reset();
  }
  done.saved = true;
  return finish({FrameResult::Saved, {}});
}

std::uint64_t FrameWorkBytes(std::uint32_t frameWidth, std::uint32_t frameHeight, int width,
                             int height) {
  // Widened before multiplying, so large sizes do not overflow 32 bits. A frame of 800 x 600 kept
  // at that size counts 1920000 + 480000 * 15 = 9120000 bytes.
  return std::uint64_t{frameWidth} * frameHeight * 4 +
         std::uint64_t(width) * std::uint64_t(height) * (4 + 4 + 7);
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
  // Handed over only after drawing succeeded, so the caller never receives a blank bitmap with a
  // failed status.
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
  // Allocated as records rather than bytes for their alignment, hence the count rounded up: if a
  // record took 100 bytes, a block of 250 would need 3.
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
    // A view must not be built from a null pointer. The CLSID lies inside `buffer`, which
    // therefore has to live until the save returns.
    if (codec.MimeType != nullptr && std::u16string_view(codec.MimeType) == u"image/bmp")
      return GdipSaveImageToFile(bitmap, path, &codec.Clsid, nullptr);
  }
  // Leaves a reason of its own for NotSaved to take, which ConvertAndSaveFrame calls without a
  // step name for a failed save.
  return imaging::Fail(UnknownImageFormat, QStringLiteral("no BMP encoder"));
}

}  // namespace tessarin
