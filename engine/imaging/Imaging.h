#pragma once
// The imaging operations the engine and the picker build on: decoding, frames, drawing,
// pixel-format conversion and the BMP encoder, over QImage, QImageReader and QPainter.
// Every operation returns a Status; Ok is success.

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/core/Status.h"
#include "engine/decode/FrameSource.h"
#include "platform/DeviceContext.h"

namespace tessarin {

using PixelFormat = std::int32_t;
inline constexpr PixelFormat PixelFormatUndefined = 0;
inline constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
inline constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021006;
inline constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
inline constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

enum Unit : int { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2 };

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};
using CLSID = GUID;

// {6AEDBD6D-3FB5-418A-83A6-7F45229DC872}: the frames of an animation.
extern const GUID FrameDimensionTime;
// {7462DC86-6180-4C7E-8E3F-EE7333A7A483}: the pages of a document; a still picture's one frame.
extern const GUID FrameDimensionPage;

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const char16_t* CodecName;
  const char16_t* DllName;
  const char16_t* FormatDescription;
  const char16_t* FilenameExtension;
  const char16_t* MimeType;
  std::uint32_t Flags;
  std::uint32_t Version;
  std::uint32_t SigCount;
  std::uint32_t SigSize;
  const std::uint8_t* SigPattern;
  const std::uint8_t* SigMask;
};

struct GdiplusStartupInput {
  std::uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  bool SuppressBackgroundThread = false;
  bool SuppressExternalCodecs = false;
};
struct GdiplusStartupOutput;

// Once, before any other operation (the process's own tuning is TuneProcess's).
Status GdiplusStartup(std::uintptr_t* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output);
void GdiplusShutdown(std::uintptr_t token);

// An image: a decoded picture with its frames, or a bitmap in one pixel format.
// Bitmaps and images are one type here.
class GpImage;
using GpBitmap = GpImage;
class GpGraphics;  // a drawing surface onto a bitmap or a window's device context

struct ImageDeleter {
  void operator()(GpImage* image) const noexcept;
};
struct GraphicsDeleter {
  void operator()(GpGraphics* graphics) const noexcept;
};
using BitmapPtr = std::unique_ptr<GpBitmap, ImageDeleter>;
using GraphicsPtr = std::unique_ptr<GpGraphics, GraphicsDeleter>;

// Decodes the file, first frame active, with a decoder of its own (LoadPicture keeps one
// between loads).
Status GdipCreateBitmapFromFile(const QString& filename, BitmapPtr& bitmap);
Status GdipGetImageWidth(GpImage* image, std::uint32_t* width);
Status GdipGetImageHeight(GpImage* image, std::uint32_t* height);
Status GdipImageGetFrameDimensionsCount(GpImage* image, std::uint32_t* count);
Status GdipImageGetFrameDimensionsList(GpImage* image, GUID* dimensionIDs, std::uint32_t count);
Status GdipImageGetFrameCount(GpImage* image, const GUID* dimensionID, std::uint32_t* count);
Status GdipImageSelectActiveFrame(GpImage* image, const GUID* dimensionID,
                                  std::uint32_t frameIndex);
Status GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);

// What the decoder found missing or damaged in the active frame's data (a file cut short, a
// broken data stream), in words; empty when the frame is whole. The frame holds what could be
// decoded; what could not is transparent or, for a later frame of an animation, as the frame
// before left it.
QString GetActiveFrameDamage(const GpImage* image);

// Properties of a picture, as the file gives them. An animation (GIF, APNG) has:
//  PropertyTagFrameDelay: one PropertyTagTypeLong per frame, its delay in 1/100 s (an APNG's
//    delays are rounded to that);
//  PropertyTagLoopCount: one PropertyTagTypeShort, how many times the animation plays as the
//    file states it (a GIF's NETSCAPE2.0 count plus one, an APNG's num_plays), 0 meaning
//    forever; absent when it states none.
// A still picture or a bitmap made in memory has neither: PropertyNotFound.
using PROPID = std::uint32_t;
inline constexpr PROPID PropertyTagFrameDelay = 0x5100;
inline constexpr PROPID PropertyTagLoopCount = 0x5101;
inline constexpr std::uint16_t PropertyTagTypeShort = 3;  // 16-bit unsigned values
inline constexpr std::uint16_t PropertyTagTypeLong = 4;   // 32-bit unsigned values

struct PropertyItem {
  PROPID id;
  std::uint32_t length;  // bytes at value
  std::uint16_t type;
  void* value;  // in the caller's buffer, right after this record
};

// The bytes a buffer needs for the property: the record and its values.
Status GdipGetPropertyItemSize(GpImage* image, PROPID propId, std::uint32_t* size);
// Fills `buffer` (at least `propSize` bytes, aligned for PropertyItem) with the record, its
// value pointing into the same buffer.
Status GdipGetPropertyItem(GpImage* image, PROPID propId, std::uint32_t propSize,
                           PropertyItem* buffer);

// A new bitmap, transparent black. Only stride 0 with no caller memory is supported.
Status GdipCreateBitmapFromScan0(int width, int height, int stride, PixelFormat format,
                                 std::uint8_t* scan0, BitmapPtr& bitmap);
Status GdipGetImageGraphicsContext(GpImage* image, GraphicsPtr& graphics);
Status GdipCreateFromHDC(HDC hdc, GraphicsPtr& graphics);

// Draws the source rectangle stretched into the destination rectangle (smooth, averaging
// when it shrinks), composited over what is there.
Status GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, int dstx, int dsty,
                              int dstwidth, int dstheight, int srcx, int srcy, int srcwidth,
                              int srcheight, Unit srcUnit, const void* imageAttributes,
                              void* callback, void* callbackData);
Status GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int x, int y, int width,
                          int height);

// How a surface's drawing mixes pixels: GammaCorrected scales in linear light (the sRGB curve
// undone first, and put back after), so that a fine black and white pattern shrinks to the
// grey it shows, not to a darker one; every other value mixes the stored values, as by default.
enum CompositingQuality : int {
  CompositingQualityDefault = 0,
  CompositingQualityHighSpeed = 1,
  CompositingQualityHighQuality = 2,
  CompositingQualityGammaCorrected = 3,
  CompositingQualityAssumeLinear = 4,
};
Status GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality quality);

// A new, independent bitmap of the area in the given format. Alpha is composited onto black
// when the format has none.
Status GdipCloneBitmapAreaI(int x, int y, int width, int height, PixelFormat format,
                            GpBitmap* srcBitmap, BitmapPtr& dstBitmap);

Status GdipGetImageEncodersSize(std::uint32_t* numEncoders, std::uint32_t* size);
Status GdipGetImageEncoders(std::uint32_t numEncoders, std::uint32_t size,
                            ImageCodecInfo* encoders);
Status GdipSaveImageToFile(GpImage* image, const QString& filename, const CLSID* clsidEncoder,
                           const void* encoderParams);

// The active frame's pixels, for tests and for showing an image; null image for null.
QImage ToQImage(const GpImage* image);

// Pixel access for work the drawing operations do not do (dithering, say).
using ARGB = std::uint32_t;
enum ImageLockMode : std::uint32_t {
  ImageLockModeRead = 1,
  ImageLockModeWrite = 2,
  ImageLockModeUserInputBuf = 4,
};
struct GpRect {
  int X;
  int Y;
  int Width;
  int Height;
};
struct BitmapData {
  std::uint32_t Width;
  std::uint32_t Height;
  std::int32_t Stride;
  ::tessarin::PixelFormat PixelFormat;
  void* Scan0;
  std::uintptr_t Reserved;
};

// Fills the whole surface with one colour.
Status GdipGraphicsClear(GpGraphics* graphics, ARGB color);
// The bitmap's own pixels, rows Stride bytes apart, until unlocked. Only the whole bitmap
// (rect null or covering it) in its own pixel format, and no caller buffer.
Status GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, std::uint32_t flags,
                          PixelFormat format, BitmapData* lockedBitmapData);
Status GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedBitmapData);

namespace imaging {
class DecoderCache;
class Picture;

// The picture loaded as GdipCreateBitmapFromFile loads a file, its decoder kept in `cache`
// (so that loading it again for the next frame costs no decoding of the frames before), or a
// sequence's first frame, fetched only when its pixels are looked at.
Status LoadPicture(const Picture& picture, DecoderCache& cache, BitmapPtr& bitmap);

// The frames of `image` in its own dimension (time for animations, page for stills); 0 when
// it cannot tell.
std::uint32_t FrameCountOf(GpImage* image);

// The state of the file an image was decoded from; none for a bitmap made in memory or a
// sequence. Two loads decoded the same picture only when these agree: a file changed between
// them gives another.
std::optional<FileIdentity> SourceIdentity(const GpImage* image);
}  // namespace imaging

}  // namespace tessarin
