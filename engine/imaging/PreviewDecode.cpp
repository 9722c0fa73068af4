/*
 * Turns a picture file into a small RGB888 image by one of two routes. A JPEG is read through
 * QImageReader with a reduced scaled size, so little more than the wanted pixels is decoded; other
 * formats are opened with Decoder and their first frame is taken whole. Both routes meet in one
 * last step that shrinks what is still too large and removes alpha. Cancellation is polled before
 * the file is opened and again after decoding, so a running decode is not interrupted. The only
 * shared state is an atomic counter.
 */
#include "engine/imaging/PreviewDecode.h"

#include <QFile>
#include <QImageReader>

#include <sys/stat.h>

#include <atomic>
#include <memory>

#include "engine/core/FailureReason.h"
#include "engine/imaging/ImagingPixels.h"

namespace tessarin::imaging {

namespace {

std::atomic<std::uint64_t> g_previewDecodes{0};

// Bounds each side separately, so the aspect ratio is not kept: 4000x300 in an 800x600 area gives
// 800x300.
QSize Shrunk(QSize size, QSize fit) {
  if (fit.isEmpty()) return size;
  return size.boundedTo(fit);
}

// In 32 bits: Qt scales other formats many times slower.
QImage ShrinkTo(const QImage& image, QSize target) {
  if (image.size() == target) return image;
  const QImage::Format working =
      image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  return image.convertToFormat(working).scaled(target, Qt::IgnoreAspectRatio,
                                               Qt::SmoothTransformation);
}

}  // namespace

std::optional<FileIdentity> RegularFileIdentity(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  // stat follows symbolic links, so a link to a regular file counts as one and yields its target's
  // identity.
  struct stat st {};
  if (path.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return IdentityOf(st);
}

PreviewPicture DecodePreview(const QString& path, QSize fit,
                             const std::function<bool()>& cancelled) {
  const auto stop = [&] { return cancelled && cancelled(); };
  PreviewPicture result;
  if (stop()) {
    result.status = Aborted;
    return result;
  }
  // Counted before the file is opened, so a decode that fails later still counts, while one
  // cancelled at the start does not.
  ++g_previewDecodes;

  QImage decoded;
  {
    // JPEG can be decoded at a fraction of its size, which is most of the cost of a photo.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      result.status = Win32Error;
      return result;
    }
    QImageReader reader(&file);
    if (reader.format() == "jpeg" && reader.supportsOption(QImageIOHandler::ScaledSize)) {
      result.size = reader.size();
      if (!result.size.isValid()) {
        result.status = UnknownImageFormat;
        return result;
      }
      const QSize target = Shrunk(result.size, fit);
      if (target != result.size) reader.setScaledSize(target);
      decoded = reader.read();
      if (decoded.isNull()) {
        result.status = UnknownImageFormat;
        return result;
      }
    }
  }
  // Null here means the JPEG route was not taken, since a JPEG that fails to decode has already
  // returned.
  if (decoded.isNull()) {
    // Every other format as the conversion decodes it, through a decoder that is not kept.
    std::shared_ptr<Decoder> decoder;
    if (const Status status = Decoder::Open(path, 1, decoder); status != Ok) {
      TakeFailureReason(status);  // nobody reads it on this thread
      result.status = status;
      return result;
    }
    decoded = decoder->FirstFrame();
    result.size = decoded.size();
  }
  if (stop()) {
    result.status = Aborted;
    return result;
  }

  // Does no second scaling when the JPEG reader already delivered the target size. Scaling comes
  // before the alpha is removed, so edges are interpolated in premultiplied form and only then
  // laid over black.
  QImage shown = ConvertTo(ShrinkTo(decoded, Shrunk(decoded.size(), fit)), QImage::Format_RGB888);
  if (shown.isNull()) {
    result.status = OutOfMemory;
    return result;
  }
  result.image = std::move(shown);
  result.status = Ok;
  return result;
}

std::uint64_t PreviewDecodeCount() { return g_previewDecodes.load(); }

}  // namespace tessarin::imaging
