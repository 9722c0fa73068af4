#include "engine/Conversion.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "engine/DecoderCache.h"
#include "engine/FrameBmp.h"
#include "engine/NarrowPath.h"
#include "engine/OutputStream.h"
#include "platform/Paths.h"

namespace tessarin {

namespace {

// Renders, converts, stretches and saves the current image's selected frame; on return the
// current image holds the converted frame (or none when it could not be made).
FrameResult ConvertAndSaveFrame(ConversionHost& dialog, const QString& workDir, int width,
                                int height, PixelFormat format) {
  ConversionState& state = dialog.m_conversion;
  const int frameWidth = static_cast<int>(state.m_nFrameWidth);
  const int frameHeight = static_cast<int>(state.m_nFrameHeight);

  BitmapPtr render;
  GraphicsPtr renderGraphics;
  GdipCreateBitmapFromScan0(frameWidth, frameHeight, 0, PixelFormat32bppARGB, nullptr, render);
  if (render) GdipGetImageGraphicsContext(render.get(), renderGraphics);
  if (!render || !renderGraphics) {
    state.m_pImage.reset();
    return FrameResult::NotSaved;
  }
  GdipDrawImageRectRectI(renderGraphics.get(), state.m_pImage.get(), 0, 0, frameWidth, frameHeight,
                         0, 0, frameWidth, frameHeight, UnitPixel, nullptr, nullptr, nullptr);
  state.m_pImage.reset();

  GdipCloneBitmapAreaI(0, 0, frameWidth, frameHeight, format, render.get(), state.m_pImage);
  renderGraphics.reset();
  if (!state.m_pImage) return FrameResult::NotSaved;

  const BitmapPtr scaled = ScaleToSize(state.m_pImage.get(), width, height);
  if (!scaled) return FrameResult::NotSaved;

  const QString framePath = FrameBmpPath(workDir, state.m_nFrameIndex);
  if (!SaveAsBmp(scaled.get(), framePath)) return FrameResult::NotSaved;

  NarrowPath narrow{};
  ToNarrowPath(framePath, narrow);
  WriteFrameSeparator();
  // The run goes on either way; only its host learns that the block stayed empty.
  return EmitFrameBmp(narrow.data(), dialog) ? FrameResult::Saved : FrameResult::SavedNotReadBack;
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

BitmapPtr ScaleToSize(GpImage* image, int width, int height) {
  PixelFormat format = PixelFormatUndefined;
  GdipGetImagePixelFormat(image, &format);

  BitmapPtr scaled;
  GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, scaled);
  if (!scaled) return nullptr;
  GraphicsPtr graphics;
  GdipGetImageGraphicsContext(scaled.get(), graphics);
  if (!graphics) return nullptr;
  GdipDrawImageRectI(graphics.get(), image, 0, 0, width, height);
  return scaled;
}

bool SaveAsBmp(GpImage* bitmap, const QString& path) {
  std::uint32_t encoderCount = 0;
  std::uint32_t byteSize = 0;
  if (GdipGetImageEncodersSize(&encoderCount, &byteSize) != Ok || byteSize == 0) return false;

  // The records are followed by the strings they point to, all in one block of byteSize bytes.
  const std::size_t records = (byteSize + sizeof(ImageCodecInfo) - 1) / sizeof(ImageCodecInfo);
  std::unique_ptr<ImageCodecInfo[]> buffer(new (std::nothrow) ImageCodecInfo[records]);
  if (!buffer) return false;
  if (GdipGetImageEncoders(encoderCount, byteSize, buffer.get()) != Ok) return false;

  // Never walk past the block, whatever the count says.
  const std::uint32_t usable =
      std::min<std::uint32_t>(encoderCount, byteSize / sizeof(ImageCodecInfo));
  for (std::uint32_t i = 0; i < usable; ++i) {
    const ImageCodecInfo& codec = buffer[i];
    if (codec.MimeType != nullptr && std::u16string_view(codec.MimeType) == u"image/bmp")
      return GdipSaveImageToFile(bitmap, path, &codec.Clsid, nullptr) == Ok;
  }
  return false;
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

  if (GdipCreateBitmapFromFile(picturePath, state.m_pImage) != Ok) {
    state.m_pImage.reset();
    dialog.OnRunDone(RunResult::PictureUnreadable);
    return;
  }
  CountFrames(dialog);

  QString workDir = dialog.GetWorkDirectory();
  if (!PathIsDirectory(workDir)) CreateDirectory(workDir);
  workDir += u'/';

  if (!OpenOutputStream(workDir)) {
    dialog.OnRunDone(RunResult::OutputUnopenable);
    return;
  }

  const PixelFormat format = PixelFormatOfChoice(pixelFormatChoice);
  bool headerWritten = false;
  while (state.m_nFrameIndex < state.m_nFrameCount) {
    state.m_pImage.reset();
    if (GdipCreateBitmapFromFile(picturePath, state.m_pImage) != Ok) {
      state.m_pImage.reset();
      dialog.OnFrameDone(state.m_nFrameIndex + 1, FrameResult::LoadFailed);
      dialog.OnRunDone(RunResult::ReloadFailed);
      return;
    }

    const std::uint32_t n = state.m_nFrameIndex;
    state.m_nFrameIndex = n + 1;
    GdipImageSelectActiveFrame(state.m_pImage.get(), &FrameDimensionTime, n);
    GdipGetImageWidth(state.m_pImage.get(), &state.m_nFrameWidth);
    GdipGetImageHeight(state.m_pImage.get(), &state.m_nFrameHeight);

    if (!headerWritten) {
      WriteSourceHeader(width, height, static_cast<int>(state.m_nFrameCount));
      headerWritten = true;
    }

    dialog.OnFrameDone(state.m_nFrameIndex,
                       ConvertAndSaveFrame(dialog, workDir, width, height, format));
  }
  dialog.OnRunDone(RunResult::Completed);
}

}  // namespace tessarin
