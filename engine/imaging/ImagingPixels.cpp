#include "engine/imaging/ImagingPixels.h"

#include <QPainter>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/FrameThreads.h"
#include "engine/core/LargeBlock.h"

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
  if (targetHasAlpha || !image.hasAlphaChannel()) return std::move(image).convertToFormat(target);
  QImage onBlack(image.size(), QImage::Format_RGB32);
  if (onBlack.isNull()) return {};
  onBlack.fill(Qt::black);
  {
    QPainter painter(&onBlack);
    painter.drawImage(0, 0, image);
  }
  return std::move(onBlack).convertToFormat(target);
}

}  // namespace tessarin::imaging

namespace tessarin::imaging {

QImage::Format WorkingFormatOf(const QImage& image) {
  return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

namespace {

bool IsOriginFormat(QImage::Format format) {
  return format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied ||
         format == QImage::Format_RGB32;
}

QImage ToWorking(const QImage& image) { return image.convertToFormat(WorkingFormatOf(image)); }

// Qt's rounding, channel by channel, of the conversions a derived bitmap goes through, taken
// from Qt itself: every (alpha, value) pair of an origin format run through the very calls
// Materialise makes. A formula of ours for premultiplying and back would have to agree with
// whichever of its vector or plain routines Qt picks on the machine; the tables agree by
// construction.
struct ChannelTables {
  static constexpr std::size_t kPairs = 256 * 256;  // alpha << 8 | value
  std::uint8_t render[kPairs];         // the origin drawn onto a new 32-bit ARGB bitmap
  std::uint8_t onBlack[kPairs];        // that, cloned without alpha (composited onto black)
  std::uint8_t premultiplied[kPairs];  // that, in its working format
  std::uint8_t renderAlpha[256];
  std::uint8_t premultipliedAlpha[256];
  bool opaqueUnchanged = false;  // alpha 255 leaves every value as it is, in all three
};

enum OriginKind { kStraight, kPremultiplied, kOpaque };

OriginKind KindOf(QImage::Format format) {
  switch (format) {
    case QImage::Format_ARGB32:
      return kStraight;
    case QImage::Format_ARGB32_Premultiplied:
      return kPremultiplied;
    default:
      return kOpaque;
  }
}

QImage::Format FormatOf(OriginKind kind) {
  switch (kind) {
    case kStraight:
      return QImage::Format_ARGB32;
    case kPremultiplied:
      return QImage::Format_ARGB32_Premultiplied;
    default:
      return QImage::Format_RGB32;
  }
}

std::unique_ptr<ChannelTables> MeasureTables(OriginKind kind) {
  auto tables = std::make_unique<ChannelTables>();
  // Column: value in all three channels; row: alpha (always 255 in RGB32).
  QImage pairs(256, 256, FormatOf(kind));
  for (int a = 0; a < 256; ++a) {
    auto* line = reinterpret_cast<QRgb*>(pairs.scanLine(a));
    const std::uint32_t alpha = kind == kOpaque ? 255u : static_cast<std::uint32_t>(a);
    for (int v = 0; v < 256; ++v) line[v] = alpha << 24 | static_cast<std::uint32_t>(v) * 0x010101u;
  }
  const QImage render = ConvertTo(ToWorking(pairs), QImage::Format_ARGB32);
  const QImage onBlack = ConvertTo(render, QImage::Format_RGB32);
  const QImage premultiplied = ToWorking(render);
  if (render.isNull() || onBlack.isNull() || premultiplied.isNull()) return nullptr;
  bool unchanged = true;
  for (int a = 0; a < 256; ++a) {
    const auto* r = reinterpret_cast<const QRgb*>(render.constScanLine(a));
    const auto* b = reinterpret_cast<const QRgb*>(onBlack.constScanLine(a));
    const auto* p = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(a));
    for (int v = 0; v < 256; ++v) {
      const std::size_t i = static_cast<std::size_t>(a) << 8 | static_cast<std::size_t>(v);
      tables->render[i] = static_cast<std::uint8_t>(qRed(r[v]));
      tables->onBlack[i] = static_cast<std::uint8_t>(qRed(b[v]));
      tables->premultiplied[i] = static_cast<std::uint8_t>(qRed(p[v]));
      if (a == 255) unchanged = unchanged && qRed(r[v]) == v && qRed(b[v]) == v && qRed(p[v]) == v;
    }
    tables->renderAlpha[a] = static_cast<std::uint8_t>(qAlpha(r[255]));
    tables->premultipliedAlpha[a] = static_cast<std::uint8_t>(qAlpha(p[255]));
  }
  tables->opaqueUnchanged =
      unchanged && tables->renderAlpha[255] == 255 && tables->premultipliedAlpha[255] == 255;
  return tables;
}

// Measured once, on the first use of each kind (a run mostly meets one), and only read after.
const ChannelTables* TablesFor(OriginKind kind) {
  switch (kind) {
    case kStraight: {
      static const std::unique_ptr<ChannelTables> straight = MeasureTables(kStraight);
      return straight.get();
    }
    case kPremultiplied: {
      static const std::unique_ptr<ChannelTables> premultiplied = MeasureTables(kPremultiplied);
      return premultiplied.get();
    }
    default: {
      static const std::unique_ptr<ChannelTables> opaque = MeasureTables(kOpaque);
      return opaque.get();
    }
  }
}

// Which table a step takes a channel through.
enum class Stage { Render, OnBlack, Premultiplied };

// A pixel through the tables: its three channels, each looked up at (alpha, value).
template <Stage stage>
inline QRgb ThroughTables(const ChannelTables& t, std::uint32_t a, QRgb pixel) {
  const std::uint8_t* table = stage == Stage::Render    ? t.render
                              : stage == Stage::OnBlack ? t.onBlack
                                                        : t.premultiplied;
  const std::uint32_t alpha = stage == Stage::Render    ? t.renderAlpha[a]
                              : stage == Stage::OnBlack ? 255u
                                                        : t.premultipliedAlpha[a];
  const std::size_t row = static_cast<std::size_t>(a) << 8;
  return alpha << 24 | std::uint32_t{table[row | ((pixel >> 16) & 0xFF)]} << 16 |
         std::uint32_t{table[row | ((pixel >> 8) & 0xFF)]} << 8 | table[row | (pixel & 0xFF)];
}

// Pixels of an origin of `kind` through one stage, then `then`, a row at a time: first every
// pixel as an opaque one (a pass the compiler can vectorise), then the pixels with alpha
// again through the tables.
template <Stage stage, typename Then>
void Through(const ChannelTables& t, OriginKind kind, const QRgb* __restrict in,
             QRgb* __restrict out, int count, Then&& then) {
  if (!t.opaqueUnchanged) {
    const std::uint32_t forced = kind == kOpaque ? 0xFF000000u : 0;
    for (int x = 0; x < count; ++x) {
      const QRgb p = in[x] | forced;
      out[x] = then(ThroughTables<stage>(t, p >> 24, p));
    }
    return;
  }
  // Blocks of a fixed size, which the compiler turns into vector code at every optimisation
  // level that vectorises at all.
  constexpr int kBlock = 8;
  int x = 0;
  for (; x + kBlock <= count; x += kBlock) {
    std::uint32_t clear = 0;
    for (int i = 0; i < kBlock; ++i) {
      out[x + i] = then(in[x + i] | 0xFF000000u);
      clear |= ~in[x + i];
    }
    if (kind != kOpaque && clear >> 24 != 0) {
      for (int i = 0; i < kBlock; ++i) {
        const QRgb p = in[x + i];
        if (p < 0xFF000000u) out[x + i] = then(ThroughTables<stage>(t, p >> 24, p));
      }
    }
  }
  for (; x < count; ++x) {
    const QRgb p = in[x];
    out[x] = kind == kOpaque || p >= 0xFF000000u ? then(p | 0xFF000000u)
                                                 : then(ThroughTables<stage>(t, p >> 24, p));
  }
}

// Qt's RGB32 to RGB16 keeps the top bits of each channel; RGB16 to RGB32 repeats them.
inline std::uint16_t To565(QRgb pixel) {
  return static_cast<std::uint16_t>(((pixel >> 8) & 0xF800) | ((pixel >> 5) & 0x07E0) |
                                    ((pixel >> 3) & 0x001F));
}

// A pixel to RGB16 and back: each channel's kept top bits, repeated into the bits it lost, on
// the packed pixel at once.
inline QRgb Through565(QRgb pixel) {
  const std::uint32_t kept = pixel & 0x00F8FCF8u;
  return 0xFF000000u | kept | ((kept >> 5) & 0x00070007u) | ((kept >> 6) & 0x00000300u);
}

// An opaque row through RGB16 and back, where the tables change no opaque value (the
// commonest case: a photo stretched for an rgb565 panel). A loop of its own, in the widest
// vectors the machine has: the pass touches every pixel of the picture once.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void OpaqueThrough565(const QRgb* __restrict in, QRgb* __restrict out, int count) {
  for (int x = 0; x < count; ++x) out[x] = Through565(in[x]);
}

// A new image of origin's size in `format`, row y filled by mapRow(in, out, width); a large
// one in bands side by side, as many as `threads` and its size allow.
template <typename MapRow>
QImage MapRows(const QImage& origin, unsigned threads, QImage::Format format, MapRow&& mapRow) {
  constexpr qint64 kMinBandPixels = qint64{1} << 20;
  // Every pixel is written below, so a reused block needs no clearing.
  QImage out = LargeImage(origin.width(), origin.height(), format);
  if (out.isNull()) return {};
  const int width = origin.width();
  const int height = origin.height();
  std::uint8_t* const bits = out.bits();
  const qsizetype bytesPerLine = out.bytesPerLine();
  const int bands = static_cast<int>(std::clamp<qint64>(qint64{width} * height / kMinBandPixels, 1,
                                                        std::min<qint64>(threads, height)));
  ForEachBand(bands, [&](int band) {
    const int last = static_cast<int>(qint64{height} * (band + 1) / bands);
    for (int y = static_cast<int>(qint64{height} * band / bands); y < last; ++y) {
      mapRow(reinterpret_cast<const QRgb*>(origin.constScanLine(y)),
             reinterpret_cast<QRgb*>(bits + y * bytesPerLine), width);
    }
  });
  return out;
}

constexpr auto kAsItIs = [](QRgb p) { return p; };

inline void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

QImage OriginOf(const QImage& image) {
  if (image.isNull() || IsOriginFormat(image.format())) return image;
  return ToWorking(image);
}

QImage Materialise(const DerivedPixels& pixels) {
  QImage image = ToWorking(pixels.origin);
  for (int i = 0; i < pixels.stepCount && !image.isNull(); ++i)
    image = ConvertTo(std::move(image), pixels.steps[i]);
  return image;
}

QImage WorkingOf(const DerivedPixels& pixels) {
  const QImage& origin = pixels.origin;
  if (origin.isNull() || !IsOriginFormat(origin.format())) return {};
  const OriginKind kind = KindOf(origin.format());
  const ChannelTables* tables = TablesFor(kind);
  if (tables == nullptr) return {};
  const ChannelTables& t = *tables;

  // Drawn onto a new ARGB bitmap (and cloned again with alpha): premultiplied for stretching.
  const bool rendered = pixels.stepCount >= 1 && pixels.steps[0] == QImage::Format_ARGB32;
  const QImage::Format clone = pixels.stepCount == 2 ? pixels.steps[1] : QImage::Format_ARGB32;
  if (!rendered) return {};
  switch (clone) {
    case QImage::Format_ARGB32:
      return MapRows(origin, pixels.threads, QImage::Format_ARGB32_Premultiplied,
                     [&](const QRgb* in, QRgb* out, int count) {
                       Through<Stage::Premultiplied>(t, kind, in, out, count, kAsItIs);
                     });
    case QImage::Format_RGB888:  // to 24 bits and back loses nothing
      return MapRows(origin, pixels.threads, QImage::Format_RGB32,
                     [&](const QRgb* in, QRgb* out, int count) {
                       Through<Stage::OnBlack>(t, kind, in, out, count, kAsItIs);
                     });
    case QImage::Format_RGB16:
      return MapRows(origin, pixels.threads, QImage::Format_RGB32,
                     [&](const QRgb* in, QRgb* out, int count) {
                       if (kind == kOpaque && t.opaqueUnchanged)
                         OpaqueThrough565(in, out, count);
                       else
                         Through<Stage::OnBlack>(t, kind, in, out, count, Through565);
                     });
    default:
      return {};
  }
}

BmpRowWriter BmpRowsOf(const DerivedPixels& pixels, PixelFormat fileFormat) {
  const QImage origin = pixels.origin;
  if (origin.isNull() || !IsOriginFormat(origin.format()) || pixels.stepCount != 1) return {};
  const OriginKind kind = KindOf(origin.format());
  const QImage::Format step = pixels.steps[0];
  const int width = origin.width();
  const auto line = [origin](int y) {
    return reinterpret_cast<const QRgb*>(origin.constScanLine(y));
  };

  if (fileFormat == PixelFormat16bppRGB565 && step == QImage::Format_RGB16 && kind == kOpaque) {
    return [line, width](int y, std::uint8_t* row) {
      const QRgb* in = line(y);
      int x = 0;
      if constexpr (std::endian::native == std::endian::little) {
        // Blocks of eight words, formed in vector registers and stored at once.
        for (; x + 8 <= width; x += 8) {
          std::uint16_t words[8];
          for (int i = 0; i < 8; ++i) words[i] = To565(in[x + i]);
          std::memcpy(row + 2 * x, words, sizeof words);
        }
      }
      for (; x < width; ++x) PutLe16(row + 2 * x, To565(in[x]));
    };
  }
  if (fileFormat == PixelFormat24bppRGB && step == QImage::Format_RGB888 && kind == kOpaque) {
    return [line, width](int y, std::uint8_t* row) {
      const QRgb* in = line(y);
      for (int x = 0; x < width; ++x, row += 3) {
        row[0] = static_cast<std::uint8_t>(qBlue(in[x]));
        row[1] = static_cast<std::uint8_t>(qGreen(in[x]));
        row[2] = static_cast<std::uint8_t>(qRed(in[x]));
      }
    };
  }
  const bool to32 = fileFormat != PixelFormat16bppRGB565 && fileFormat != PixelFormat24bppRGB;
  if (to32 && step == QImage::Format_ARGB32) {
    const ChannelTables* tables = TablesFor(kind);
    if (tables == nullptr) return {};
    // B, G, R, A: an ARGB word in little-endian order.
    return [line, width, tables, kind, buffer = std::vector<QRgb>(std::size_t(width))](
               int y, std::uint8_t* row) mutable {
      Through<Stage::Render>(*tables, kind, line(y), buffer.data(), width, kAsItIs);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(row, buffer.data(), buffer.size() * 4);
      } else {
        for (QRgb p : buffer) {
          row[0] = static_cast<std::uint8_t>(qBlue(p));
          row[1] = static_cast<std::uint8_t>(qGreen(p));
          row[2] = static_cast<std::uint8_t>(qRed(p));
          row[3] = static_cast<std::uint8_t>(qAlpha(p));
          row += 4;
        }
      }
    };
  }
  return {};
}

}  // namespace tessarin::imaging
