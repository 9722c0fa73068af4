#include "engine/imaging/Imaging.h"

#include <QColor>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "engine/core/FailureReason.h"
#include "engine/decode/DecoderCache.h"
#include "engine/decode/Picture.h"
#include "engine/imaging/BmpEncoder.h"
#include "engine/imaging/ImagingPixels.h"

namespace tessarin {

const GUID FrameDimensionTime = {
    0x6AEDBD6D, 0x3FB5, 0x418A, {0x83, 0xA6, 0x7F, 0x45, 0x22, 0x9D, 0xC8, 0x72}};
const GUID FrameDimensionPage = {
    0x7462DC86, 0x6180, 0x4C7E, {0x8E, 0x3F, 0xEE, 0x73, 0x33, 0xA7, 0xA4, 0x83}};

namespace {

using imaging::ConvertTo;
using imaging::Decoder;
using imaging::DerivedPixels;
using imaging::PixelFormatOf;
using imaging::QtFormatOf;

constexpr CLSID kBmpEncoderClsid = {
    0x3C1E5A47, 0x9B2D, 0x4E8F, {0xA1, 0x6C, 0x52, 0xD7, 0x0B, 0x94, 0xE3, 0x18}};
constexpr GUID kBmpFormatId = {
    0x8F4A2C19, 0x6E3B, 0x4D71, {0xB5, 0x08, 0xC2, 0x9E, 0x47, 0x1D, 0xA6, 0x3F}};
constexpr std::uint8_t kBmpSignature[] = {0x42, 0x4D};
constexpr std::uint8_t kBmpSignatureMask[] = {0xFF, 0xFF};

const ImageCodecInfo kBmpEncoder = {
    kBmpEncoderClsid,
    kBmpFormatId,
    u"Tessarin BMP encoder",
    nullptr,
    u"BMP",
    u"*.BMP;*.DIB",
    u"image/bmp",
    0x1,  // an encoder
    1,
    1,
    sizeof kBmpSignature,
    kBmpSignature,
    kBmpSignatureMask,
};

}  // namespace

namespace imaging {

// The pixels of an image, shared with the drawing surfaces made on it, so that a surface
// outliving its image draws into memory that still exists.
struct ImagePixels {
  // Never drawn into since it was made transparent black: a draw that covers it all may
  // replace it instead of compositing.
  bool fresh = false;
  // Made but not yet cleared: the memory is untouched until someone needs what it holds,
  // which a draw that replaces it all never does.
  bool clearPending = false;

  QImage& Content() {
    if (fetch) {
      image = fetch();  // null when it cannot be had
      fetch = nullptr;
    }
    if (derived) {
      image = Materialise(*derived);  // null when memory runs out
      derived.reset();
    }
    if (clearPending) {
      image.fill(0);  // transparent black
      clearPending = false;
    }
    return image;
  }
  QSize Size() const {
    return fetch ? fetchedSize : derived ? derived->origin.size() : image.size();
  }
  QImage::Format Format() const {
    return fetch ? fetchedFormat : derived ? derived->Format() : image.format();
  }
  QRect Rect() const { return QRect(QPoint(0, 0), Size()); }
  void Replace(QImage replacement) {
    image = std::move(replacement);
    fetch = nullptr;
    derived.reset();
    clearPending = false;
  }
  // Pixels decided but not yet worked out.
  void Derive(DerivedPixels pixels) {
    image = QImage();
    fetch = nullptr;
    derived = std::move(pixels);
    clearPending = false;
  }
  const DerivedPixels* Derived() const { return derived ? &*derived : nullptr; }
  // `origin` put into these pixels' own format, once someone needs it; drawn on since.
  void DeriveInOwnFormat(QImage origin, unsigned threads) {
    DerivedPixels pixels;
    pixels.steps[0] = Format();
    pixels.stepCount = 1;
    pixels.threads = threads;
    pixels.origin = std::move(origin);
    Derive(std::move(pixels));
    fresh = false;
  }
  // Pixels of a known size and format, had from `from` the first time they are looked at.
  void Fetch(QSize size, QImage::Format format, std::function<QImage()> from) {
    Replace(QImage());
    fetch = std::move(from);
    fetchedSize = size;
    fetchedFormat = format;
  }

 private:
  QImage image;
  std::optional<DerivedPixels> derived;
  std::function<QImage()> fetch;
  QSize fetchedSize;
  QImage::Format fetchedFormat = QImage::Format_Invalid;
};

}  // namespace imaging

using imaging::ImagePixels;

class GpImage {
 public:
  std::shared_ptr<ImagePixels> pixels = std::make_shared<ImagePixels>();
  PixelFormat format = PixelFormatUndefined;
  // A picture from a file; none for a bitmap made in memory.
  std::shared_ptr<Decoder> decoder;
  // Else the frames of several files, one after another; none for anything else.
  std::shared_ptr<imaging::SequencePicture> sequence;
  std::uint32_t activeFrame = 0;
  QString damage;        // what the active frame's data lacks
  unsigned threads = 1;  // what a pass over its pixels may use: its decoder's

  const GUID& Dimension() const {
    return sequence || (decoder && decoder->Animated()) ? FrameDimensionTime : FrameDimensionPage;
  }
  std::uint32_t FrameCount() const {
    return sequence ? sequence->FrameCount() : decoder ? decoder->FrameCount() : 1;
  }
};

class GpGraphics {
 public:
  std::shared_ptr<ImagePixels> target;  // a bitmap's pixels, or none
  HDC hdc = nullptr;                    // else a window's device context
  bool linearLight = false;             // scales in linear light
};

void ImageDeleter::operator()(GpImage* image) const noexcept { delete image; }
void GraphicsDeleter::operator()(GpGraphics* graphics) const noexcept { delete graphics; }

Status GdiplusStartup(std::uintptr_t* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* /*output*/) {
  if (token == nullptr || input == nullptr) return InvalidParameter;
  if (input->GdiplusVersion != 1) return InvalidParameter;
  *token = 1;
  return Ok;
}

void GdiplusShutdown(std::uintptr_t /*token*/) {}

namespace {

BitmapPtr ImageOfDecoder(std::shared_ptr<Decoder> decoder, unsigned threads) {
  BitmapPtr image(new GpImage);
  image->pixels->Replace(decoder->FirstFrame());
  image->format = PixelFormatOf(image->pixels->Format());
  image->damage = decoder->FirstFrameDamage();
  image->decoder = std::move(decoder);
  image->threads = threads;
  return image;
}

}  // namespace

Status GdipCreateBitmapFromFile(const QString& filename, BitmapPtr& bitmap) {
  bitmap.reset();
  imaging::DecoderCache once;
  std::shared_ptr<Decoder> decoder;
  if (const Status status = once.Acquire(filename, decoder); status != Ok) return status;
  bitmap = ImageOfDecoder(std::move(decoder), once.Threads());
  return Ok;
}

namespace imaging {

std::uint32_t FrameCountOf(GpImage* image) {
  GUID dimension{};
  std::uint32_t count = 0;
  if (GdipImageGetFrameDimensionsList(image, &dimension, 1) != Ok ||
      GdipImageGetFrameCount(image, &dimension, &count) != Ok)
    return 0;
  return count;
}

Status LoadPicture(const Picture& picture, DecoderCache& cache, BitmapPtr& bitmap) {
  bitmap.reset();
  if (const std::shared_ptr<SequencePicture>& sequence = picture.Sequence()) {
    BitmapPtr image(new GpImage);
    // Frame 0 comes from the first file, which a run loading the sequence again for a later
    // frame has let go: it is had again only when someone looks at it.
    image->pixels->Fetch(sequence->FirstSize(), sequence->FirstFormat(), [sequence] {
      QImage frame;
      QString damage;
      return sequence->Frame(0, frame, damage) == Ok ? frame : QImage();
    });
    image->format = PixelFormatOf(image->pixels->Format());
    image->sequence = sequence;
    image->threads = cache.Threads();
    bitmap = std::move(image);
    return Ok;
  }
  std::shared_ptr<Decoder> decoder;
  if (const Status status = cache.Acquire(picture.Path(), decoder); status != Ok) return status;
  bitmap = ImageOfDecoder(std::move(decoder), cache.Threads());
  return Ok;
}

}  // namespace imaging

Status GdipGetImageWidth(GpImage* image, std::uint32_t* width) {
  if (image == nullptr || width == nullptr) return InvalidParameter;
  *width = static_cast<std::uint32_t>(image->pixels->Size().width());
  return Ok;
}

Status GdipGetImageHeight(GpImage* image, std::uint32_t* height) {
  if (image == nullptr || height == nullptr) return InvalidParameter;
  *height = static_cast<std::uint32_t>(image->pixels->Size().height());
  return Ok;
}

Status GdipImageGetFrameDimensionsCount(GpImage* image, std::uint32_t* count) {
  if (image == nullptr || count == nullptr) return InvalidParameter;
  *count = 1;
  return Ok;
}

Status GdipImageGetFrameDimensionsList(GpImage* image, GUID* dimensionIDs, std::uint32_t count) {
  if (image == nullptr || dimensionIDs == nullptr || count != 1) return InvalidParameter;
  dimensionIDs[0] = image->Dimension();
  return Ok;
}

Status GdipImageGetFrameCount(GpImage* image, const GUID* dimensionID, std::uint32_t* count) {
  if (image == nullptr || dimensionID == nullptr || count == nullptr) return InvalidParameter;
  if (*dimensionID != image->Dimension()) return InvalidParameter;
  *count = image->FrameCount();
  return Ok;
}

Status GdipImageSelectActiveFrame(GpImage* image, const GUID* dimensionID,
                                  std::uint32_t frameIndex) {
  if (image == nullptr || dimensionID == nullptr) return InvalidParameter;
  if (*dimensionID != image->Dimension() || frameIndex >= image->FrameCount())
    return InvalidParameter;
  if ((!image->decoder && !image->sequence) || frameIndex == image->activeFrame) return Ok;
  QImage frame;
  QString damage;
  const Status status = image->sequence ? image->sequence->Frame(frameIndex, frame, damage)
                                        : image->decoder->Frame(frameIndex, frame, damage);
  if (status != Ok) return status;
  image->pixels->Replace(std::move(frame));
  image->pixels->fresh = false;
  image->format = PixelFormatOf(image->pixels->Format());
  image->activeFrame = frameIndex;
  image->damage = std::move(damage);
  return Ok;
}

QString GetActiveFrameDamage(const GpImage* image) {
  return image != nullptr ? image->damage : QString();
}

namespace {

// A property's values as the file gives them; false when the image has no such property.
bool PropertyValues(const GpImage* image, PROPID propId, std::uint16_t& type,
                    std::vector<std::uint32_t>& values) {
  values.clear();
  if (image == nullptr || !image->decoder) return false;
  const imaging::PictureInfo& info = image->decoder->Info();
  if (propId == PropertyTagFrameDelay && info.animated && !info.delays.empty()) {
    type = PropertyTagTypeLong;
    values = info.delays;
    return true;
  }
  if (propId == PropertyTagLoopCount && info.animated && !info.delays.empty() && info.loopCount) {
    type = PropertyTagTypeShort;
    values = {std::min<std::uint32_t>(*info.loopCount, 0xFFFF)};
    return true;
  }
  return false;
}

std::uint32_t ValueBytes(std::uint16_t type, std::size_t count) {
  return static_cast<std::uint32_t>(count * (type == PropertyTagTypeShort ? 2 : 4));
}

}  // namespace

Status GdipGetPropertyItemSize(GpImage* image, PROPID propId, std::uint32_t* size) {
  if (image == nullptr || size == nullptr) return InvalidParameter;
  std::uint16_t type = 0;
  std::vector<std::uint32_t> values;
  if (!PropertyValues(image, propId, type, values)) return PropertyNotFound;
  *size = static_cast<std::uint32_t>(sizeof(PropertyItem)) + ValueBytes(type, values.size());
  return Ok;
}

Status GdipGetPropertyItem(GpImage* image, PROPID propId, std::uint32_t propSize,
                           PropertyItem* buffer) {
  if (image == nullptr || buffer == nullptr) return InvalidParameter;
  std::uint16_t type = 0;
  std::vector<std::uint32_t> values;
  if (!PropertyValues(image, propId, type, values)) return PropertyNotFound;
  const std::uint32_t bytes = ValueBytes(type, values.size());
  if (propSize < sizeof(PropertyItem) + bytes) return InvalidParameter;
  auto* value = reinterpret_cast<std::uint8_t*>(buffer + 1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (type == PropertyTagTypeShort) {
      const auto shortValue = static_cast<std::uint16_t>(values[i]);
      std::memcpy(value + 2 * i, &shortValue, 2);
    } else {
      std::memcpy(value + 4 * i, &values[i], 4);
    }
  }
  buffer->id = propId;
  buffer->length = bytes;
  buffer->type = type;
  buffer->value = value;
  return Ok;
}

Status GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
  if (image == nullptr || format == nullptr) return InvalidParameter;
  *format = image->format;
  return Ok;
}

Status GdipCreateBitmapFromScan0(int width, int height, int stride, PixelFormat format,
                                 std::uint8_t* scan0, BitmapPtr& bitmap) {
  bitmap.reset();
  if (stride != 0 || scan0 != nullptr) return NotImplemented;
  const QImage::Format qtFormat = QtFormatOf(format);
  if (width <= 0 || height <= 0 || qtFormat == QImage::Format_Invalid) return InvalidParameter;
  // Rows are padded to 4 bytes; the whole must fit what QImage can address.
  const qint64 depth = QImage::toPixelFormat(qtFormat).bitsPerPixel();
  const qint64 bytesPerLine = (qint64{width} * depth + 31) / 32 * 4;
  if (bytesPerLine > std::numeric_limits<int>::max() ||
      bytesPerLine > std::numeric_limits<qsizetype>::max() / height)
    return OutOfMemory;
  QImage image(width, height, qtFormat);
  if (image.isNull()) return OutOfMemory;
  BitmapPtr created(new GpImage);
  created->pixels->Replace(std::move(image));
  created->pixels->fresh = true;
  created->pixels->clearPending = true;
  created->format = format;
  bitmap = std::move(created);
  return Ok;
}

Status GdipGetImageGraphicsContext(GpImage* image, GraphicsPtr& graphics) {
  graphics.reset();
  if (image == nullptr) return InvalidParameter;
  // Only the formats bitmaps are made in take drawing; a palette image, for one, does not.
  const QImage::Format held = image->pixels->Format();
  if (held == QImage::Format_Invalid || QtFormatOf(PixelFormatOf(held)) != held)
    return InvalidParameter;
  GraphicsPtr created(new GpGraphics);
  created->target = image->pixels;
  graphics = std::move(created);
  return Ok;
}

Status GdipCreateFromHDC(HDC hdc, GraphicsPtr& graphics) {
  graphics.reset();
  if (hdc == nullptr) return InvalidParameter;
  GraphicsPtr created(new GpGraphics);
  created->hdc = hdc;
  graphics = std::move(created);
  return Ok;
}

namespace {

// Smooth scaling of sRGB pixels in linear light, through 16 bits a channel so that the dark
// levels survive; back in the image's own format.
QImage ScaledInLinearLight(const QImage& image, int width, int height) {
  QImage wide = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA64_Premultiplied
                                                              : QImage::Format_RGBX64);
  wide.setColorSpace(QColorSpace::SRgb);
  wide.convertToColorSpace(QColorSpace::SRgbLinear);
  QImage scaled = wide.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  scaled.convertToColorSpace(QColorSpace::SRgb);
  scaled.setColorSpace(image.colorSpace());
  return scaled.convertToFormat(image.format());
}

}  // namespace

Status GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality quality) {
  if (graphics == nullptr) return InvalidParameter;
  graphics->linearLight = quality == CompositingQualityGammaCorrected;
  return Ok;
}

Status GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, int dstx, int dsty,
                              int dstwidth, int dstheight, int srcx, int srcy, int srcwidth,
                              int srcheight, Unit srcUnit, const void* /*imageAttributes*/,
                              void* /*callback*/, void* /*callbackData*/) {
  if (graphics == nullptr || image == nullptr) return InvalidParameter;
  if (srcUnit != UnitPixel) return NotImplemented;
  if (dstwidth <= 0 || dstheight <= 0 || srcwidth <= 0 || srcheight <= 0) return InvalidParameter;
  ImagePixels& sourcePixels = *image->pixels;
  const QRect sourceRect(srcx, srcy, srcwidth, srcheight);
  if (!sourcePixels.Rect().contains(sourceRect)) return InvalidParameter;
  // dstx + dstwidth must not overflow int.
  if (dstx > std::numeric_limits<int>::max() - dstwidth ||
      dsty > std::numeric_limits<int>::max() - dstheight)
    return InvalidParameter;

  ImagePixels windowPixels;
  ImagePixels& target = graphics->target ? *graphics->target : windowPixels;
  const QRect destinationRect(dstx, dsty, dstwidth, dstheight);
  const QRect destinationBounds =
      graphics->target ? target.Rect() : graphics->hdc->Surface().rect();
  if (!destinationBounds.intersects(destinationRect)) return Ok;
  // Covering a new bitmap whole: over transparent black, compositing gives the source itself.
  const bool replaces = target.fresh && destinationRect == destinationBounds;
  const bool wholeSource = sourceRect == sourcePixels.Rect();
  const bool sameSize = destinationRect.size() == sourceRect.size();
  const auto paint = [&](auto&& draw) {
    QImage& destination = graphics->target ? target.Content() : graphics->hdc->Surface();
    QPainter painter(&destination);
    draw(painter);
    target.fresh = false;
  };

  if (replaces && sameSize && wholeSource) {
    // What the bitmap holds is decided; it is worked out when someone needs it, from the
    // source's own pixels in one pass where that can be done.
    QImage origin = imaging::OriginOf(sourcePixels.Content());
    if (origin.isNull()) return OutOfMemory;
    target.DeriveInOwnFormat(std::move(origin), image->threads);
    return Ok;
  }

  // Interpolate in 32 bits whatever the formats: Qt scales 16- and 24-bit pixels many times
  // slower, and less finely. Pixels not yet worked out go there in one pass.
  QImage part;
  if (wholeSource && sourcePixels.Derived() != nullptr)
    part = imaging::WorkingOf(*sourcePixels.Derived());
  if (part.isNull()) {
    const QImage& source = sourcePixels.Content();
    part = (wholeSource ? source : source.copy(sourceRect))
               .convertToFormat(imaging::WorkingFormatOf(source));
  }
  if (part.isNull()) return OutOfMemory;

  // Smooth scaling averages the pixels a destination pixel covers when shrinking.
  QImage scaled = sameSize                ? std::move(part)
                  : graphics->linearLight ? ScaledInLinearLight(part, dstwidth, dstheight)
                                          : part.scaled(dstwidth, dstheight, Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation);
  if (scaled.isNull()) return OutOfMemory;

  if (replaces) {
    // Put into the target's format when someone needs it (the encoder, from these pixels).
    target.DeriveInOwnFormat(std::move(scaled), image->threads);
  } else {
    paint([&](QPainter& painter) {
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter.drawImage(destinationRect.topLeft(), scaled);
    });
  }
  return Ok;
}

Status GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int x, int y, int width,
                          int height) {
  if (image == nullptr) return InvalidParameter;
  const QSize source = image->pixels->Size();
  return GdipDrawImageRectRectI(graphics, image, x, y, width, height, 0, 0, source.width(),
                                source.height(), UnitPixel, nullptr, nullptr, nullptr);
}

Status GdipCloneBitmapAreaI(int x, int y, int width, int height, PixelFormat format,
                            GpBitmap* srcBitmap, BitmapPtr& dstBitmap) {
  dstBitmap.reset();
  if (srcBitmap == nullptr || width <= 0 || height <= 0) return InvalidParameter;
  const QImage::Format qtFormat = QtFormatOf(format);
  if (qtFormat == QImage::Format_Invalid) return InvalidParameter;
  ImagePixels& sourcePixels = *srcBitmap->pixels;
  const QRect area(x, y, width, height);
  if (!sourcePixels.Rect().contains(area)) return InvalidParameter;
  BitmapPtr clone(new GpImage);
  clone->format = format;
  clone->threads = srcBitmap->threads;
  const DerivedPixels* derived = sourcePixels.Derived();
  if (area == sourcePixels.Rect() && derived != nullptr && derived->stepCount == 1) {
    // One more conversion of pixels not yet worked out, as undecided as they are.
    DerivedPixels converted = *derived;
    if (qtFormat != converted.steps[0]) converted.steps[converted.stepCount++] = qtFormat;
    clone->pixels->Derive(std::move(converted));
  } else {
    const QImage& source = sourcePixels.Content();
    QImage part = area == source.rect() ? source : source.copy(area);
    if (part.isNull()) return OutOfMemory;
    QImage convertedImage = ConvertTo(std::move(part), qtFormat);
    if (convertedImage.isNull()) return OutOfMemory;
    clone->pixels->Replace(std::move(convertedImage));
  }
  dstBitmap = std::move(clone);
  return Ok;
}

Status GdipGetImageEncodersSize(std::uint32_t* numEncoders, std::uint32_t* size) {
  if (numEncoders == nullptr || size == nullptr) return InvalidParameter;
  *numEncoders = 1;
  *size = sizeof(ImageCodecInfo);
  return Ok;
}

Status GdipGetImageEncoders(std::uint32_t numEncoders, std::uint32_t size,
                            ImageCodecInfo* encoders) {
  if (encoders == nullptr || numEncoders != 1 || size < sizeof(ImageCodecInfo))
    return InvalidParameter;
  encoders[0] = kBmpEncoder;
  return Ok;
}

Status GdipSaveImageToFile(GpImage* image, const QString& filename, const CLSID* clsidEncoder,
                           const void* /*encoderParams*/) {
  if (image == nullptr || clsidEncoder == nullptr || filename.isEmpty()) return InvalidParameter;
  if (*clsidEncoder != kBmpEncoderClsid) return UnknownImageFormat;
  imaging::EncodedBmp encoded;
  ImagePixels& pixels = *image->pixels;
  // Rows not yet worked out go straight from their origin into the file where that can be done.
  const imaging::BmpRowWriter rows = pixels.Derived() != nullptr
                                         ? imaging::BmpRowsOf(*pixels.Derived(), image->format)
                                         : imaging::BmpRowWriter();
  const Status status = rows ? imaging::EncodeBmp(pixels.Size().width(), pixels.Size().height(),
                                                  image->format, rows, encoded)
                             : imaging::EncodeBmp(pixels.Content(), image->format, encoded);
  if (status != Ok) return status;
  // One write of the whole file; a full disk shows in it or in the close.
  QFile file(filename);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    return imaging::Fail(Win32Error, file.errorString());
  errno = 0;
  const qint64 written =
      file.write(reinterpret_cast<const char*>(encoded.bytes.get()), qint64(encoded.size));
  const int writeErrno = errno;
  file.close();
  if (written != qint64(encoded.size) || file.error() != QFileDevice::NoError) {
    const QString words = writeErrno != 0 ? imaging::SystemError(writeErrno) : file.errorString();
    // A cut-off frame file would pass for a frame; a plain file we were writing goes. Devices
    // and links are never removed.
    const QFileInfo info(filename);
    if (info.isFile() && !info.isSymLink()) QFile::remove(filename);
    return imaging::Fail(Win32Error, words);
  }
  return Ok;
}

namespace imaging {

std::optional<FileIdentity> SourceIdentity(const GpImage* image) {
  if (image == nullptr || !image->decoder) return std::nullopt;
  return image->decoder->Identity();
}

}  // namespace imaging

QImage ToQImage(const GpImage* image) {
  return image != nullptr ? image->pixels->Content() : QImage();
}

Status GdipGraphicsClear(GpGraphics* graphics, ARGB color) {
  if (graphics == nullptr) return InvalidParameter;
  const QColor fill = QColor::fromRgba(color);
  if (!graphics->target) {
    graphics->hdc->Surface().fill(fill);
    return Ok;
  }
  // A fresh bitmap is not cleared to black first only to be filled again.
  ImagePixels& target = *graphics->target;
  QImage filled(target.Size(), target.Format());
  if (filled.isNull()) return OutOfMemory;
  filled.fill(fill);
  target.Replace(std::move(filled));
  target.fresh = false;
  return Ok;
}

Status GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, std::uint32_t flags,
                          PixelFormat format, BitmapData* lockedBitmapData) {
  if (bitmap == nullptr || lockedBitmapData == nullptr) return InvalidParameter;
  if ((flags & (ImageLockModeRead | ImageLockModeWrite)) == 0) return InvalidParameter;
  if ((flags & ImageLockModeUserInputBuf) != 0 || format != bitmap->format) return NotImplemented;
  if (rect != nullptr &&
      QRect(rect->X, rect->Y, rect->Width, rect->Height) != bitmap->pixels->Rect())
    return NotImplemented;
  // What a lock for writing only holds before it is written is undefined: a new bitmap is
  // not cleared for it.
  if ((flags & ImageLockModeRead) == 0) bitmap->pixels->clearPending = false;
  QImage& image = bitmap->pixels->Content();
  lockedBitmapData->Width = static_cast<std::uint32_t>(image.width());
  lockedBitmapData->Height = static_cast<std::uint32_t>(image.height());
  lockedBitmapData->Stride = static_cast<std::int32_t>(image.bytesPerLine());
  lockedBitmapData->PixelFormat = format;
  // Writing detaches the pixels from any copy handed out before.
  lockedBitmapData->Scan0 = (flags & ImageLockModeWrite) != 0
                                ? static_cast<void*>(image.bits())
                                : const_cast<uchar*>(image.constBits());
  lockedBitmapData->Reserved = flags;
  if ((flags & ImageLockModeWrite) != 0) bitmap->pixels->fresh = false;
  return Ok;
}

Status GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedBitmapData) {
  if (bitmap == nullptr || lockedBitmapData == nullptr) return InvalidParameter;
  lockedBitmapData->Scan0 = nullptr;
  return Ok;
}

}  // namespace tessarin
