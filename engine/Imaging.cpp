/*
 * Implements a flat, GDI+-style set of picture calls on QImage and QPainter: loading, frame
 * selection, animation properties, scaled drawing, cropping and saving as BMP. An image holds a
 * shared pixel buffer and, when it came from a file, a shared decoder; selecting a frame decodes
 * it and swaps it into that buffer. A drawing surface holds the same buffer or a window's device
 * context, so a draw shows in the image at once. Flags on the buffer put off clearing a new bitmap
 * until its contents are needed. Bitmaps and surfaces handed back through a parameter are reset
 * first, so a failed call leaves them empty.
 */
#include "engine/Imaging.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/BmpEncoder.h"
#include "engine/DecoderCache.h"
#include "engine/FailureReason.h"
#include "engine/ImagingPixels.h"

namespace tessarin {

// An image answers to just one of these two: time when its decoder reports an animation, page
// otherwise, which includes bitmaps made in memory.
const GUID FrameDimensionTime = {
    0x6AEDBD6D, 0x3FB5, 0x418A, {0x83, 0xA6, 0x7F, 0x45, 0x22, 0x9D, 0xC8, 0x72}};
const GUID FrameDimensionPage = {
    0x7462DC86, 0x6180, 0x4C7E, {0x8E, 0x3F, 0xEE, 0x73, 0x33, 0xA7, 0xA4, 0x83}};

namespace {

using imaging::ConvertTo;
using imaging::Decoder;
using imaging::PixelFormatOf;
using imaging::QtFormatOf;

constexpr CLSID kBmpEncoderClsid = {
    0x3C1E5A47, 0x9B2D, 0x4E8F, {0xA1, 0x6C, 0x52, 0xD7, 0x0B, 0x94, 0xE3, 0x18}};
constexpr GUID kBmpFormatId = {
    0x8F4A2C19, 0x6E3B, 0x4D71, {0xB5, 0x08, 0xC2, 0x9E, 0x47, 0x1D, 0xA6, 0x3F}};
constexpr std::uint8_t kBmpSignature[] = {0x42, 0x4D};
constexpr std::uint8_t kBmpSignatureMask[] = {0xFF, 0xFF};

// The only encoder on offer. Its texts and signature bytes have static storage, so the plain
// struct copy given out by GdipGetImageEncoders needs no extra room behind it.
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

// Above this, an enlargement is drawn by the painter straight into the target instead of
// being scaled into an image of its own first.
constexpr qint64 kMaxScaledBytes = qint64{256} << 20;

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

  // Code that reads or composites pixel values must come through here, or it would see
  // uninitialised memory. Clearing leaves `fresh` alone: the bitmap is still all transparent
  // black, so a covering draw may still replace it.
  QImage& Content() {
    if (clearPending) {
      image.fill(0);  // transparent black
      clearPending = false;
    }
    return image;
  }
  // Size and format only.
  const QImage& Shape() const { return image; }
  // The pending clear must be dropped with the old pixels, or the next Content() would wipe the
  // new ones. `fresh` is left as it was, so the caller sets it where it matters.
  void Replace(QImage replacement) {
    image = std::move(replacement);
    clearPending = false;
  }

 private:
  // Private so that access goes through Content(), or through Shape() by those who need no pixel
  // values.
  QImage image;
};

}  // namespace imaging

using imaging::ImagePixels;

// `pixels` is never null, so the calls below check only the image pointer. The decoder may be
// shared with the cache and with other images of the same file, while each image keeps its own
// active frame and buffer.
class GpImage {
 public:
  std::shared_ptr<ImagePixels> pixels = std::make_shared<ImagePixels>();
  // For a loaded picture this follows the decoded frame and is refreshed with each new one; for a
  // created or cloned bitmap it is the format the caller asked for.
  PixelFormat format = PixelFormatUndefined;
  // A picture from a file; none for a bitmap made in memory.
  std::shared_ptr<Decoder> decoder;
  // Changed only after a frame was decoded, so it matches what was last loaded into `pixels`.
  std::uint32_t activeFrame = 0;
  QString damage;  // what the active frame's data lacks

  const GUID& Dimension() const {
    return decoder && decoder->Animated() ? FrameDimensionTime : FrameDimensionPage;
  }
  // A bitmap made in memory counts as one frame, so selecting its frame 0 by page succeeds and
  // does nothing.
  std::uint32_t FrameCount() const { return decoder ? decoder->FrameCount() : 1; }
};

// The create calls set exactly one of the two members. The device context is not owned: deleting
// the surface leaves it alone, so it must outlive the surface.
class GpGraphics {
 public:
  std::shared_ptr<ImagePixels> target;  // a bitmap's pixels, or none
  HDC hdc = nullptr;                    // else a window's device context
};

// Defined here because GpImage is a complete type at this point; deleting through an incomplete
// one would not run its destructor and release the pixels and decoder.
void ImageDeleter::operator()(GpImage* image) const noexcept { delete image; }
void GraphicsDeleter::operator()(GpGraphics* graphics) const noexcept { delete graphics; }

// The token is a constant and starts are not counted: one shutdown empties the decoder cache
// however many starts came before it.
Status GdiplusStartup(std::uintptr_t* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* /*output*/) {
  if (token == nullptr || input == nullptr) return InvalidParameter;
  if (input->GdiplusVersion != 1) return InvalidParameter;
  // A process-wide Qt setting, so it is made before files are read. For scale, 16384 x 16384
  // pixels at 4 bytes each come to exactly 1024 megabytes.
  QImageReader::setAllocationLimit(1024);  // megabytes
  *token = 1;
  return Ok;
}

// Only the cache's own references go. Images still alive hold their decoders and can go on
// selecting frames.
void GdiplusShutdown(std::uintptr_t /*token*/) { imaging::ClearDecoderCache(); }

// Takes the first frame the decoder already holds, so a file still in the cache costs no decoding.
// QImage shares its data until written to, so drawing on this bitmap detaches a copy and leaves
// the decoder's frame as it was.
Status GdipCreateBitmapFromFile(const QString& filename, BitmapPtr& bitmap) {
  bitmap.reset();
  std::shared_ptr<Decoder> decoder;
  if (const Status status = imaging::AcquireDecoder(filename, decoder); status != Ok) return status;
  BitmapPtr image(new GpImage);
  image->pixels->Replace(decoder->FirstFrame());
  image->format = PixelFormatOf(image->pixels->Shape().format());
  image->damage = decoder->FirstFrameDamage();
  image->decoder = std::move(decoder);
  bitmap = std::move(image);
  return Ok;
}

// Asks Shape(), not Content(), so that a size query does not set off a pending clear.
Status GdipGetImageWidth(GpImage* image, std::uint32_t* width) {
  if (image == nullptr || width == nullptr) return InvalidParameter;
  *width = static_cast<std::uint32_t>(image->pixels->Shape().width());
  return Ok;
}

Status GdipGetImageHeight(GpImage* image, std::uint32_t* height) {
  if (image == nullptr || height == nullptr) return InvalidParameter;
  *height = static_cast<std::uint32_t>(image->pixels->Shape().height());
  return Ok;
}

// An image has either the time or the page dimension, never both, which is why the list call below
// insists on a count of 1.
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

// The dimension must be the image's own: asking a still picture for its time frames fails instead
// of giving 1.
Status GdipImageGetFrameCount(GpImage* image, const GUID* dimensionID, std::uint32_t* count) {
  if (image == nullptr || dimensionID == nullptr || count == nullptr) return InvalidParameter;
  if (*dimensionID != image->Dimension()) return InvalidParameter;
  *count = image->FrameCount();
  return Ok;
}

// With five frames and frame 2 active, index 3 is decoded, index 5 is refused, and index 2 returns
// at once. That early return reloads nothing, so drawings made on the active frame stay.
Status GdipImageSelectActiveFrame(GpImage* image, const GUID* dimensionID,
                                  std::uint32_t frameIndex) {
  if (image == nullptr || dimensionID == nullptr) return InvalidParameter;
  if (*dimensionID != image->Dimension() || frameIndex >= image->FrameCount())
    return InvalidParameter;
  if (!image->decoder || frameIndex == image->activeFrame) return Ok;
  // Decoded into locals first: if the decoder fails, the image keeps its previous frame, format
  // and damage text.
  QImage frame;
  QString damage;
  if (const Status status = image->decoder->Frame(frameIndex, frame, damage); status != Ok)
    return status;
  // Swaps the contents of the shared ImagePixels rather than the pointer, so surfaces made earlier
  // on this image draw on the new frame.
  image->pixels->Replace(std::move(frame));
  image->pixels->fresh = false;
  image->format = PixelFormatOf(image->pixels->Shape().format());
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
  // Emptied first, so that a caller's old values never survive a false return.
  values.clear();
  if (image == nullptr || !image->decoder) return false;
  const imaging::PictureInfo& info = image->decoder->Info();
  if (propId == PropertyTagFrameDelay && info.animated && !info.delays.empty()) {
    type = PropertyTagTypeLong;
    values = info.delays;
    return true;
  }
  if (propId == PropertyTagLoopCount && info.animated && info.loopCount) {
    type = PropertyTagTypeShort;
    // Held to what 16 bits can carry: 70000 becomes 65535, where the narrowing in
    // GdipGetPropertyItem would have turned it into 4464.
    values = {std::min<std::uint32_t>(*info.loopCount, 0xFFFF)};
    return true;
  }
  return false;
}

// Ten frame delays take 40 bytes, a loop count 2. Both property calls use this, so the size
// announced and the size required agree.
std::uint32_t ValueBytes(std::uint16_t type, std::size_t count) {
  return static_cast<std::uint32_t>(count * (type == PropertyTagTypeShort ? 2 : 4));
}

}  // namespace

// First half of a two-step read: the caller allocates this many bytes, header and values together,
// and passes them to GdipGetPropertyItem.
Status GdipGetPropertyItemSize(GpImage* image, PROPID propId, std::uint32_t* size) {
  if (image == nullptr || size == nullptr) return InvalidParameter;
  std::uint16_t type = 0;
  std::vector<std::uint32_t> values;
  if (!PropertyValues(image, propId, type, values)) return PropertyNotFound;
  *size = static_cast<std::uint32_t>(sizeof(PropertyItem)) + ValueBytes(type, values.size());
  return Ok;
}

// The values go straight behind the struct in the caller's buffer and `value` points at them, so
// the item is good only while that buffer lives, and a copy of the struct alone still points into
// it.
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
      // memcpy, because the place behind the struct is reached as raw bytes and this works at any
      // alignment.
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

// Makes bitmaps in memory of its own only; a caller's buffer or stride is turned down as not
// implemented.
Status GdipCreateBitmapFromScan0(int width, int height, int stride, PixelFormat format,
                                 std::uint8_t* scan0, BitmapPtr& bitmap) {
  bitmap.reset();
  if (stride != 0 || scan0 != nullptr) return NotImplemented;
  const QImage::Format qtFormat = QtFormatOf(format);
  if (width <= 0 || height <= 0 || qtFormat == QImage::Format_Invalid) return InvalidParameter;
  // Rows are padded to 4 bytes; the whole must fit what QImage can address.
  const qint64 depth = QImage::toPixelFormat(qtFormat).bitsPerPixel();
  // Worked in 64 bits, as width times depth can pass int. Five pixels of 24 bits are 120 bits,
  // which round up to 4 words, or 16 bytes.
  const qint64 bytesPerLine = (qint64{width} * depth + 31) / 32 * 4;
  // Dividing the limit by the height, known to be positive here, keeps the check itself from
  // overflowing.
  if (bytesPerLine > std::numeric_limits<int>::max() ||
      bytesPerLine > std::numeric_limits<qsizetype>::max() / height)
    return OutOfMemory;
  QImage image(width, height, qtFormat);
  if (image.isNull()) return OutOfMemory;
  BitmapPtr created(new GpImage);
  created->pixels->Replace(std::move(image));
  // QImage leaves new memory uninitialised. The two flags together promise transparent black
  // without writing it: a draw covering the whole bitmap skips the clear, and other uses get it
  // from Content().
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
  const QImage::Format held = image->pixels->Shape().format();
  // The format must survive the trip to PixelFormat and back. One that comes back as a different
  // QImage format is refused.
  if (held == QImage::Format_Invalid || QtFormatOf(PixelFormatOf(held)) != held)
    return InvalidParameter;
  GraphicsPtr created(new GpGraphics);
  // Shared, not copied: draws land in the image itself, and the pixels live on if the image is
  // deleted first.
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

// Crops the source, converts it to 32 bits, scales it to the destination size, then either
// replaces a fresh target outright or composites onto it. A source rectangle reaching outside the
// image is refused, while a destination may hang over the edge and is clipped by the painter.
Status GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, int dstx, int dsty,
                              int dstwidth, int dstheight, int srcx, int srcy, int srcwidth,
                              int srcheight, Unit srcUnit, const void* /*imageAttributes*/,
                              void* /*callback*/, void* /*callbackData*/) {
  if (graphics == nullptr || image == nullptr) return InvalidParameter;
  if (srcUnit != UnitPixel) return NotImplemented;
  if (dstwidth <= 0 || dstheight <= 0 || srcwidth <= 0 || srcheight <= 0) return InvalidParameter;
  const QImage& source = image->pixels->Content();
  const QRect sourceRect(srcx, srcy, srcwidth, srcheight);
  if (!source.rect().contains(sourceRect)) return InvalidParameter;
  // dstx + dstwidth must not overflow int.
  if (dstx > std::numeric_limits<int>::max() - dstwidth ||
      dsty > std::numeric_limits<int>::max() - dstheight)
    return InvalidParameter;

  // Stands in when drawing to a window, so `target` can always be bound. Its `fresh` is false, so
  // a window is never replaced, only painted on.
  ImagePixels windowPixels;
  ImagePixels& target = graphics->target ? *graphics->target : windowPixels;
  const QRect destinationRect(dstx, dsty, dstwidth, dstheight);
  const QRect destinationBounds =
      graphics->target ? target.Shape().rect() : graphics->hdc->Surface().rect();
  // A draw wholly off the surface succeeds without doing anything, and leaves a pending clear
  // pending.
  if (!destinationBounds.intersects(destinationRect)) return Ok;
  // Covering a new bitmap whole: over transparent black, compositing gives the source itself.
  const bool replaces = target.fresh && destinationRect == destinationBounds;
  // Content() does any pending clear here, so a partial draw composites over transparent black,
  // not leftover memory. `fresh` then goes false, since the bitmap may now hold something.
  const auto paint = [&](auto&& draw) {
    QImage& destination = graphics->target ? target.Content() : graphics->hdc->Surface();
    QPainter painter(&destination);
    draw(painter);
    target.fresh = false;
  };

  // Interpolate in 32 bits whatever the formats: Qt scales 16- and 24-bit pixels many times
  // slower, and less finely.
  const QImage::Format working =
      source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  QImage part =
      (sourceRect == source.rect() ? source : source.copy(sourceRect)).convertToFormat(working);
  if (part.isNull()) return OutOfMemory;

  const bool sameSize = destinationRect.size() == sourceRect.size();
  const bool shrinks = dstwidth <= srcwidth && dstheight <= srcheight;
  // Multiplied in 64 bits. At 4 bytes a pixel, 8192 x 8192 is exactly the limit and is still
  // scaled first; 10000 x 10000, at 400,000,000 bytes, goes to the painter. Stretching one side
  // while shrinking the other does not count as shrinking.
  if (!sameSize && !shrinks && qint64{dstwidth} * dstheight * 4 > kMaxScaledBytes) {
    // A huge enlargement: only the visible part is computed. (Shrinking never takes this way:
    // the painter's smoothing does not average.)
    paint([&](QPainter& painter) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(destinationRect, part);
    });
    return Ok;
  }
  // Smooth scaling averages the pixels a destination pixel covers when shrinking.
  QImage scaled =
      sameSize ? std::move(part)
               : part.scaled(dstwidth, dstheight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.isNull()) return OutOfMemory;

  if (replaces) {
    // Converted to the target's own format, so the format its image reports stays true. If this
    // fails, the target has not been touched.
    QImage converted = ConvertTo(std::move(scaled), target.Shape().format());
    if (converted.isNull()) return OutOfMemory;
    target.Replace(std::move(converted));
    target.fresh = false;
  } else {
    paint([&](QPainter& painter) {
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter.drawImage(destinationRect.topLeft(), scaled);
    });
  }
  return Ok;
}

// Draws the whole image. A null surface is caught by the call it passes on to.
Status GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int x, int y, int width,
                          int height) {
  if (image == nullptr) return InvalidParameter;
  const QImage& source = image->pixels->Shape();
  return GdipDrawImageRectRectI(graphics, image, x, y, width, height, 0, 0, source.width(),
                                source.height(), UnitPixel, nullptr, nullptr, nullptr);
}

// The clone has its own pixels but no decoder, so it is a one-frame page image without animation
// properties or damage text, even when cut from an animation.
Status GdipCloneBitmapAreaI(int x, int y, int width, int height, PixelFormat format,
                            GpBitmap* srcBitmap, BitmapPtr& dstBitmap) {
  dstBitmap.reset();
  if (srcBitmap == nullptr || width <= 0 || height <= 0) return InvalidParameter;
  const QImage::Format qtFormat = QtFormatOf(format);
  if (qtFormat == QImage::Format_Invalid) return InvalidParameter;
  const QImage& source = srcBitmap->pixels->Content();
  const QRect area(x, y, width, height);
  if (!source.rect().contains(area)) return InvalidParameter;
  QImage part = area == source.rect() ? source : source.copy(area);
  if (part.isNull()) return OutOfMemory;
  QImage converted = ConvertTo(std::move(part), qtFormat);
  if (converted.isNull()) return OutOfMemory;
  BitmapPtr clone(new GpImage);
  clone->pixels->Replace(std::move(converted));
  clone->format = format;
  dstBitmap = std::move(clone);
  return Ok;
}

// The size covers the one struct only, and GdipGetImageEncoders accepts no other count.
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

// The picture is encoded completely in memory before the file is opened, so a failed encoding
// cannot truncate a file already there.
Status GdipSaveImageToFile(GpImage* image, const QString& filename, const CLSID* clsidEncoder,
                           const void* /*encoderParams*/) {
  if (image == nullptr || clsidEncoder == nullptr || filename.isEmpty()) return InvalidParameter;
  if (*clsidEncoder != kBmpEncoderClsid) return UnknownImageFormat;
  imaging::EncodedBmp encoded;
  if (const Status status = imaging::EncodeBmp(image->pixels->Content(), image->format, encoded);
      status != Ok)
    return status;
  // One write of the whole file; a full disk shows in it or in the close.
  QFile file(filename);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    return imaging::Fail(Win32Error, file.errorString());
  // Zeroed so that an older error is not blamed on this write, and saved below before close() can
  // change it. With no errno set, the message falls back on Qt's own words.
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

// Tells which file state the picture came from, not what the pixels hold now: drawing on the image
// or selecting another frame leaves it the same.
std::optional<FileIdentity> SourceIdentity(const GpImage* image) {
  if (image == nullptr || !image->decoder) return std::nullopt;
  return image->decoder->Identity();
}

}  // namespace imaging

// The shared pointer does not pass on the const, so even here a pending clear is carried out. The
// result shares its data with the image until either is written to; a null image gives a null
// QImage.
QImage ToQImage(const GpImage* image) {
  return image != nullptr ? image->pixels->Content() : QImage();
}

}  // namespace tessarin
