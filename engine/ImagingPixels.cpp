/*
 * Translates between the imaging layer's pixel formats and QImage's, and converts pixels for
 * targets without alpha. The two mappings are not inverses: indexed pixels are reported as
 * 8bppIndexed, yet that format maps to Format_Invalid, for which ConvertTo returns a null image.
 */
#include "engine/ImagingPixels.h"

#include <QPainter>

namespace tessarin::imaging {

QImage::Format QtFormatOf(PixelFormat format) {
  switch (format) {
    case PixelFormat16bppRGB565:
      return QImage::Format_RGB16;
    case PixelFormat24bppRGB:
      return QImage::Format_RGB888;
    case PixelFormat32bppRGB:
      return QImage::Format_RGB32;
    case PixelFormat32bppARGB:
      return QImage::Format_ARGB32;
    case PixelFormat32bppPARGB:
      return QImage::Format_ARGB32_Premultiplied;
    default:
      return QImage::Format_Invalid;
  }
}

// RGB888 has no case of its own: it falls to the alpha test below and comes out as 24bppRGB.
PixelFormat PixelFormatOf(QImage::Format format) {
  switch (format) {
    case QImage::Format_Invalid:
      return PixelFormatUndefined;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
      return PixelFormat8bppIndexed;
    case QImage::Format_RGB16:
      return PixelFormat16bppRGB565;
    case QImage::Format_RGB32:
      return PixelFormat32bppRGB;
    case QImage::Format_ARGB32:
      return PixelFormat32bppARGB;
    case QImage::Format_ARGB32_Premultiplied:
      return PixelFormat32bppPARGB;
    default:
      break;
  }
  // Everything else Qt decodes into (grey, 10- and 16-bit channels, other byte orders).
  return QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha
             ? PixelFormat32bppARGB
             : PixelFormat24bppRGB;
}

QImage ConvertTo(QImage image, QImage::Format target) {
  if (image.isNull() || target == QImage::Format_Invalid) return {};
  const bool targetHasAlpha = QImage::toPixelFormat(target).alphaUsage() == QPixelFormat::UsesAlpha;
  // Only a source with alpha going to a target without it needs compositing.
  if (targetHasAlpha || !image.hasAlphaChannel()) return std::move(image).convertToFormat(target);
  QImage onBlack(image.size(), QImage::Format_RGB32);
  if (onBlack.isNull()) return {};
  // A new QImage holds uninitialised pixels, so the fill must precede drawing. White at alpha 128
  // then becomes grey 128.
  onBlack.fill(Qt::black);
  {
    // The inner block ends the painter before onBlack is moved from.
    QPainter painter(&onBlack);
    painter.drawImage(0, 0, image);
  }
  return std::move(onBlack).convertToFormat(target);
}

}  // namespace tessarin::imaging
