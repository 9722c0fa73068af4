// PNG through libspng, and APNG as an animation: the frames of acTL/fcTL/fdAT are composed by
// their dispose and blend operations. Each frame's data is handed to libspng as the image data
// of a PNG stream of its own, made in memory; libspng does all unfiltering, and all inflating
// but a whole still's where there are threads for it (PngInflating.h).

#include <spng.h>
#include <zlib.h>

#include <QColorSpace>
#include <QRect>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/core/FailureReason.h"
#include "engine/decode/FrameSource.h"
#include "engine/decode/PngInflating.h"

namespace tessarin::imaging {
namespace {

constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;
// The largest colour profile an animation's frames carry.
constexpr std::uint32_t kMaxProfileBytes = 1u << 20;
// What ancillary chunks (text, profiles) may hold in memory at once.
constexpr std::size_t kChunkCacheBytes = std::size_t{64} << 20;

constexpr std::uint32_t Tag(const char (&name)[5]) {
  return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
         std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

void PutBe32(QByteArray& out, std::uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  out.append(bytes, 4);
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};
using SpngPtr = std::unique_ptr<spng_ctx, SpngFree>;

QString SpngWords(int error) { return QString::fromLatin1(spng_strerror(error)); }

int ReadFromFile(spng_ctx*, void* user, void* into, std::size_t length) {
  auto* file = static_cast<ParkedFile*>(user);
  if (file->Read(into, length) == length) return 0;
  return file->Failed() ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

struct Chunk {
  std::uint32_t length = 0;
  std::uint32_t type = 0;
  std::int64_t dataAt = 0;
};

// The header of the chunk at the file's position; false at the end of the file, where the
// header is cut, or where it declares a length no chunk may have.
bool ReadChunkHeader(ParkedFile& file, Chunk& chunk) {
  std::uint8_t header[8];
  if (file.Read(header, sizeof header) != sizeof header) return false;
  chunk.length = qFromBigEndian<std::uint32_t>(header);
  chunk.type = qFromBigEndian<std::uint32_t>(header + 4);
  chunk.dataAt = file.Position();
  return chunk.length <= kMaxChunkLength;
}

void SkipChunk(ParkedFile& file, const Chunk& chunk) {
  file.Seek(chunk.dataAt + std::int64_t{chunk.length} + 4);
}

std::uint32_t CrcOf(std::uint32_t type, const std::uint8_t* data, std::size_t length,
                    std::uint32_t crc = 0) {
  const std::uint8_t name[4] = {std::uint8_t(type >> 24), std::uint8_t(type >> 16),
                                std::uint8_t(type >> 8), std::uint8_t(type)};
  crc = static_cast<std::uint32_t>(::crc32(crc, name, 4));
  // zlib takes lengths as uInt: feed long chunks in parts.
  while (length > 0) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(length, 1u << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, data, part));
    data += part;
    length -= part;
  }
  return crc;
}

// The chunk's data appended to `data` (less its first `skip` bytes); false when the file cuts
// it off (then what there is of it is appended) or its checksum is wrong (then nothing is);
// `problem` says which.
bool AppendChunkData(ParkedFile& file, const Chunk& chunk, std::size_t skip, QByteArray& data,
                     QString& problem) {
  const std::int64_t left = std::max<std::int64_t>(file.Size() - chunk.dataAt, 0);
  const bool cut = std::int64_t{chunk.length} + 4 > left;
  const auto available = static_cast<std::size_t>(std::min<std::int64_t>(chunk.length + 4, left));
  std::vector<std::uint8_t> bytes(available);
  file.Seek(chunk.dataAt);
  if (file.Read(bytes.data(), bytes.size()) != bytes.size()) {
    problem = QStringLiteral("the file cannot be read");
    return false;
  }
  if (!cut && CrcOf(chunk.type, bytes.data(), chunk.length) !=
                  qFromBigEndian<std::uint32_t>(bytes.data() + chunk.length)) {
    problem = QStringLiteral("a chunk of its data has a wrong checksum");
    return false;
  }
  const std::size_t dataBytes = std::min<std::size_t>(available, chunk.length);
  if (dataBytes > skip)
    data.append(reinterpret_cast<const char*>(bytes.data() + skip), qsizetype(dataBytes - skip));
  if (cut) problem = QStringLiteral("the file ends inside its data");
  return !cut;
}

// A chunk read whole, for the small ones the animation is described by; false when cut off or
// damaged.
bool ReadSmallChunk(ParkedFile& file, const Chunk& chunk, QByteArray& data) {
  data.clear();
  QString problem;
  return chunk.length <= 4096 && AppendChunkData(file, chunk, 0, data, problem);
}

// One frame of an animation, as its fcTL chunk has it.
struct AnimationFrame {
  std::uint32_t width = 0, height = 0, left = 0, top = 0;
  std::uint8_t dispose = 0;     // 0 none, 1 background, 2 previous
  std::uint8_t blend = 0;       // 0 source, 1 over
  bool isDefaultImage = false;  // its data is the IDAT chunks
  std::int64_t dataFrom = 0;    // the first chunk after its fcTL
};

// The format a still PNG is decoded in, and the image that holds it: what Qt's reader gives
// for each kind, so that frames are the same whichever decoder read them.
struct Layout {
  int spngFormat = SPNG_FMT_RGBA8;
  QImage::Format decodedIn = QImage::Format_RGBA8888;  // rows as libspng writes them
  QImage::Format shownIn = QImage::Format_ARGB32;
  bool packedIndices = false;  // palette or grey of 1, 2 or 4 bits, unpacked to Indexed8
};

Layout LayoutOf(const spng_ihdr& ihdr, bool hasTrns) {
  Layout layout;
  const bool deep = ihdr.bit_depth == 16;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_INDEXED:
      layout.spngFormat = SPNG_FMT_PNG;
      layout.decodedIn = layout.shownIn = QImage::Format_Indexed8;
      layout.packedIndices = ihdr.bit_depth < 8;
      return layout;
    case SPNG_COLOR_TYPE_GRAYSCALE:
      if (!hasTrns) {
        layout.spngFormat = deep ? SPNG_FMT_PNG : SPNG_FMT_G8;
        layout.decodedIn = layout.shownIn =
            deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
        return layout;
      }
      break;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      if (!hasTrns) {
        layout.spngFormat = deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
        layout.decodedIn = deep ? QImage::Format_RGBX64 : QImage::Format_RGBX8888;
        layout.shownIn = deep ? QImage::Format_RGBX64 : QImage::Format_RGB32;
        return layout;
      }
      break;
    default:
      break;
  }
  layout.spngFormat = deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  layout.decodedIn = deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888;
  layout.shownIn = deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
  return layout;
}

bool FitsLimit(std::uint32_t width, std::uint32_t height, int bytesPerPixel) {
  return width > 0 && height > 0 && width <= std::uint32_t(std::numeric_limits<int>::max() / 8) &&
         height <= std::uint32_t(std::numeric_limits<int>::max()) &&
         std::int64_t{width} * height * bytesPerPixel <= MaxFrameBytes();
}

// The bytes a pixel takes as decoded.
int BytesPerPixel(const Layout& layout) {
  return std::max(1, QImage::toPixelFormat(layout.decodedIn).bitsPerPixel() / 8);
}

SpngPtr NewDecoder(int flags = 0) {
  SpngPtr ctx(spng_ctx_new(flags));
  if (ctx) spng_set_chunk_limits(ctx.get(), kMaxChunkLength, kChunkCacheBytes);
  return ctx;
}

// Decodes rows into `image` (of the frame's size, in the layout's decodedIn format) until the
// image ends or its data does. The number of rows decoded, and the error that stopped it.
int DecodeRows(spng_ctx* ctx, const spng_ihdr& ihdr, const Layout& layout, QImage& image,
               int& error) {
  std::size_t imageBytes = 0;
  error = spng_decoded_image_size(ctx, layout.spngFormat, &imageBytes);
  if (error != 0) return 0;
  const std::size_t rowBytes = imageBytes / ihdr.height;
  // Indices of fewer than 8 bits arrive packed, and interlaced passes fill rows in turn: they
  // are gathered packed and spread out at the end.
  std::vector<std::uint8_t> packed(layout.packedIndices ? imageBytes : 0);
  int rows = 0;
  for (;;) {
    spng_row_info row{};
    if ((error = spng_get_row_info(ctx, &row)) != 0) break;
    void* out = layout.packedIndices ? static_cast<void*>(packed.data() + rowBytes * row.row_num)
                                     : static_cast<void*>(image.scanLine(int(row.row_num)));
    error = spng_decode_row(ctx, out, rowBytes);
    if (error != 0 && error != SPNG_EOI) break;
    ++rows;
    if (error == SPNG_EOI) break;
  }
  if (layout.packedIndices) {
    const int depth = ihdr.bit_depth;
    const int perByte = 8 / depth;
    const int mask = (1 << depth) - 1;
    // Rows of a cut-off image that were never decoded stay as they were.
    const std::uint32_t decoded =
        ihdr.interlace_method == SPNG_INTERLACE_NONE ? std::uint32_t(rows) : ihdr.height;
    for (std::uint32_t y = 0; y < decoded; ++y) {
      const std::uint8_t* in = packed.data() + rowBytes * y;
      uchar* line = image.scanLine(int(y));
      for (std::uint32_t x = 0; x < ihdr.width; ++x) {
        const int shift = 8 - depth * (int(x % perByte) + 1);
        line[x] = uchar((in[x / perByte] >> shift) & mask);
      }
    }
  }
  return rows;
}

QList<QRgb> ColourTableOf(spng_ctx* ctx, const spng_ihdr& ihdr) {
  QList<QRgb> table;
  if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE) {
    const int levels = 1 << ihdr.bit_depth;
    for (int i = 0; i < levels; ++i) {
      const int grey = i * 255 / (levels - 1);
      table.append(qRgb(grey, grey, grey));
    }
    return table;
  }
  spng_plte plte{};
  if (spng_get_plte(ctx, &plte) != 0) return table;
  spng_trns trns{};
  const bool hasTrns = spng_get_trns(ctx, &trns) == 0;
  for (std::uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
    const spng_plte_entry& e = plte.entries[i];
    const int alpha = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
    table.append(qRgba(e.red, e.green, e.blue, alpha));
  }
  return table;
}

class PngSource final : public FrameSource {
 public:
  static Status Open(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source);

  Status Next(QImage& frame, QString& damage) override;
  Status Rewind() override;
  void Park() override { m_file->Park(); }

 private:
  void ScanAnimation();
  bool MayInflateAhead() const;
  Status NextStill(QImage& frame, QString& damage);
  // libspng's source for the still; `whole` holds the file when it is read from memory.
  Status SetStillStream(spng_ctx* ctx, InflatingStill* inflating, QByteArray& whole);
  // From the file as it stands, or as `inflating` remakes it.
  Status DecodeStill(QImage& frame, QString& damage, InflatingStill* inflating);
  Status NextAnimationFrame(QImage& frame, QString& damage);
  // The colour space of the stream's ICC profile, when colour management is asked for.
  void TakeColourSpace(spng_ctx* ctx, QImage& frame) const;
  // The frame's own PNG stream: the file's header chunks, its data as one IDAT chunk.
  bool FrameStream(const AnimationFrame& frame, QByteArray& stream, QString& problem);

  std::unique_ptr<ParkedFile> m_file;
  std::uint32_t m_next = 0;

  // An animation, when the file holds a valid one.
  bool m_animation = false;
  QByteArray m_ihdr, m_plte, m_trns, m_iccp;  // chunk data
  std::uint32_t m_width = 0, m_height = 0;
  std::vector<AnimationFrame> m_frames;
  QString m_fewerFrames;            // the file declares more frames than it holds
  std::optional<Chunk> m_cutChunk;  // the chunk the end of the file cuts off
  bool m_complete = false;          // it reaches its IEND chunk
  AnimationCanvas m_canvas;
};

Status PngSource::Open(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source) {
  std::unique_ptr<PngSource> png(new PngSource);
  png->m_file = std::move(file);
  png->ScanAnimation();
  if (png->m_file->Failed())
    return Fail(Win32Error, QStringLiteral("%1: cannot be read").arg(png->m_file->Path()));
  if (png->m_animation) {
    png->m_info.animated = true;
    png->m_info.frameCount = static_cast<std::uint32_t>(png->m_frames.size());
  }
  source = std::move(png);
  return Ok;
}

// Walks the chunks once, reading only the small ones, for the animation the file declares.
// A file whose animation control is broken (a second acTL, a frame count that is 0 or not that
// of its fcTL chunks, an fcTL chunk of no size or of unknown operations) is what browsers show
// of it: its image. Only a file that ends before its
// IEND may hold fewer frames than it declares: those are its frames.
void PngSource::ScanAnimation() {
  ParkedFile& file = *m_file;
  file.Seek(8);
  Chunk chunk;
  if (!ReadChunkHeader(file, chunk) || chunk.type != Tag("IHDR") ||
      !ReadSmallChunk(file, chunk, m_ihdr) || m_ihdr.size() != 13)
    return;
  m_width =
      qFromBigEndian<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(m_ihdr.constData()));
  m_height =
      qFromBigEndian<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(m_ihdr.constData()) + 4);
  bool seenImageData = false;
  int controls = 0;     // acTL chunks
  bool broken = false;  // an fcTL chunk that no frame can have
  std::uint32_t declared = 0;
  std::uint32_t plays = 0;
  QByteArray data;
  while (ReadChunkHeader(file, chunk)) {
    const std::uint32_t type = chunk.type;
    if (type == Tag("IEND")) {
      m_complete = true;
      break;
    }
    if (std::int64_t{chunk.length} + 4 > file.Size() - chunk.dataAt) {
      m_cutChunk = chunk;
      break;
    }
    if (type == Tag("IDAT")) {
      seenImageData = true;
    } else if (!seenImageData && (type == Tag("PLTE") || type == Tag("tRNS"))) {
      if (!ReadSmallChunk(file, chunk, type == Tag("PLTE") ? m_plte : m_trns)) return;
      continue;
    } else if (!seenImageData && type == Tag("iCCP") && chunk.length <= kMaxProfileBytes) {
      // Every frame's stream carries the profile, for the colour space it is shown in.
      QString problem;
      if (!AppendChunkData(file, chunk, 0, m_iccp, problem)) m_iccp.clear();
      continue;
    } else if (type == Tag("acTL")) {
      // One control only, and before the image data.
      if (++controls > 1) break;
      if (!seenImageData) {
        if (!ReadSmallChunk(file, chunk, data) || data.size() != 8) break;
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData());
        declared = qFromBigEndian<std::uint32_t>(p);
        plays = qFromBigEndian<std::uint32_t>(p + 4);
        continue;
      }
    } else if (type == Tag("fcTL")) {
      // Counted wherever it stands, also before the acTL chunk.
      if (!ReadSmallChunk(file, chunk, data) || data.size() != 26) {
        broken = true;
        break;
      }
      const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData());
      AnimationFrame frame;
      frame.width = qFromBigEndian<std::uint32_t>(p + 4);
      frame.height = qFromBigEndian<std::uint32_t>(p + 8);
      frame.left = qFromBigEndian<std::uint32_t>(p + 12);
      frame.top = qFromBigEndian<std::uint32_t>(p + 16);
      const std::uint16_t delayNumerator = qFromBigEndian<std::uint16_t>(p + 20);
      const std::uint16_t delayDenominator = qFromBigEndian<std::uint16_t>(p + 22);
      frame.dispose = p[24];
      frame.blend = p[25];
      frame.isDefaultImage = !seenImageData;
      frame.dataFrom = file.Position();
      if (frame.width == 0 || frame.height == 0 || frame.dispose > 2 || frame.blend > 1) {
        broken = true;
        break;
      }
      // The first frame has nothing before it to go back to.
      if (m_frames.empty() && frame.dispose == 2) frame.dispose = 1;
      m_frames.push_back(frame);
      const std::uint32_t denominator = delayDenominator == 0 ? 100 : delayDenominator;
      m_info.delays.push_back((std::uint32_t{delayNumerator} * 100 + denominator / 2) /
                              denominator);
      continue;
    }
    SkipChunk(file, chunk);
  }
  if (file.Failed() || broken || controls != 1 || declared == 0 || m_frames.empty() ||
      m_frames.size() > declared || (m_complete && m_frames.size() != declared)) {
    m_frames.clear();
    m_info.delays.clear();
    return;
  }
  if (m_frames.size() < declared) {
    m_fewerFrames = QStringLiteral("the file holds %1 of the %2 frames it declares")
                        .arg(m_frames.size())
                        .arg(declared);
  }
  m_animation = true;
  m_info.loopCount = plays;
}

Status PngSource::Rewind() {
  m_next = 0;
  m_canvas.Reset();
  return Ok;
}

Status PngSource::Next(QImage& frame, QString& damage) {
  frame = QImage();
  damage.clear();
  if (m_next >= m_info.frameCount) return InvalidParameter;
  if (!m_file->Resume()) {
    return Fail(
        Win32Error,
        QStringLiteral("%1: changed or vanished while its frames were read").arg(m_file->Path()));
  }
  const Status status = m_animation ? NextAnimationFrame(frame, damage) : NextStill(frame, damage);
  ++m_next;
  if (status == Ok && m_file->Failed())
    return Fail(Win32Error, QStringLiteral("%1: cannot be read").arg(m_file->Path()));
  return status;
}

// The image data may be inflated ahead only of a whole file whose header passed the limit a
// decode from the file as it stands applies, at either layout a tRNS chunk would give it:
// nothing is held for a picture that is never to be decoded.
bool PngSource::MayInflateAhead() const {
  if (m_threads <= 1 || m_cutChunk || m_ihdr.size() != 13) return false;
  spng_ihdr ihdr{};
  const auto* p = reinterpret_cast<const std::uint8_t*>(m_ihdr.constData());
  ihdr.width = m_width;
  ihdr.height = m_height;
  ihdr.bit_depth = p[8];
  ihdr.color_type = p[9];
  for (const bool hasTrns : {false, true}) {
    const Layout layout = LayoutOf(ihdr, hasTrns);
    if (!FitsLimit(m_width, m_height, BytesPerPixel(layout))) return false;
  }
  return true;
}

Status PngSource::NextStill(QImage& frame, QString& damage) {
  if (MayInflateAhead()) {
    if (const std::unique_ptr<InflatingStill> inflating = InflatingStill::Open(*m_file)) {
      const Status status = DecodeStill(frame, damage, inflating.get());
      // Only a clean decode of sound data is taken; anything else is decoded again from the
      // file as it stands, so that what a damaged file gives stays what it gave.
      if (status == Ok && damage.isEmpty() && inflating->Sound()) {
        inflating->Kept();
        return Ok;
      }
      if (status != Ok) TakeFailureReason(status);
      frame = QImage();
      damage.clear();
    }
  }
  return DecodeStill(frame, damage, nullptr);
}

// Where libspng reads the still from: the remade file, or the file itself; a file cut inside a
// chunk from memory as `whole`, since libspng takes no part of a read it cannot have whole: the
// chunk as long as what is left of it, so that its pixel data decodes as far as it reaches.
Status PngSource::SetStillStream(spng_ctx* ctx, InflatingStill* inflating, QByteArray& whole) {
  if (inflating != nullptr) {
    spng_set_png_stream(ctx, InflatingStill::Read, inflating);
    // Ancillary chunks come as the file has them: checked as they are read from it.
    spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_DISCARD);
  } else if (m_cutChunk) {
    const std::int64_t at = m_cutChunk->dataAt - 8;
    whole.resize(qsizetype(at));
    m_file->Seek(0);
    if (m_file->Read(whole.data(), std::size_t(at)) != std::size_t(at))
      return Fail(Win32Error, QStringLiteral("%1: cannot be read").arg(m_file->Path()));
    QByteArray rest;
    QString problem;
    AppendChunkData(*m_file, *m_cutChunk, 0, rest, problem);
    PutBe32(whole, std::uint32_t(rest.size()));
    PutBe32(whole, m_cutChunk->type);
    whole.append(rest);
    PutBe32(whole, CrcOf(m_cutChunk->type, reinterpret_cast<const std::uint8_t*>(rest.constData()),
                         std::size_t(rest.size())));
    spng_set_png_buffer(ctx, whole.constData(), std::size_t(whole.size()));
  } else {
    m_file->Seek(0);
    spng_set_png_stream(ctx, ReadFromFile, m_file.get());
  }
  return Ok;
}

Status PngSource::DecodeStill(QImage& frame, QString& damage, InflatingStill* inflating) {
  const QString& path = m_file->Path();
  // The remade file's image data checksums are the inflater's to check, against the file's
  // own.
  SpngPtr ctx = NewDecoder(inflating != nullptr ? SPNG_CTX_IGNORE_ADLER32 : 0);
  if (!ctx) return Fail(OutOfMemory, QStringLiteral("%1: out of memory").arg(path));
  QByteArray whole;
  if (const Status status = SetStillStream(ctx.get(), inflating, whole); status != Ok)
    return status;
  spng_ihdr ihdr{};
  if (const int error = spng_get_ihdr(ctx.get(), &ihdr); error != 0) {
    return Undecodable(path, m_cutChunk || m_file->AtEnd()
                                 ? QStringLiteral("the file ends inside its header")
                                 : SpngWords(error));
  }
  spng_trns trns{};
  const bool hasTrns = spng_get_trns(ctx.get(), &trns) == 0;
  const Layout layout = LayoutOf(ihdr, hasTrns);
  if (!FitsLimit(ihdr.width, ihdr.height, BytesPerPixel(layout))) {
    return Undecodable(path, QStringLiteral("%1 x %2 pixels are more than a picture may have")
                                 .arg(ihdr.width)
                                 .arg(ihdr.height));
  }
  // Only the conversions to RGBA apply a colour key; palette entries carry their own alpha.
  const bool converts = layout.spngFormat == SPNG_FMT_RGBA8 || layout.spngFormat == SPNG_FMT_RGBA16;
  const int flags = SPNG_DECODE_PROGRESSIVE | (hasTrns && converts ? SPNG_DECODE_TRNS : 0);
  if (const int error = spng_decode_image(ctx.get(), nullptr, 0, layout.spngFormat, flags);
      error != 0)
    return Undecodable(path, SpngWords(error));

  QImage image(int(ihdr.width), int(ihdr.height), layout.decodedIn);
  if (image.isNull()) return Fail(OutOfMemory, QStringLiteral("%1: out of memory").arg(path));
  // Pixels never decoded (of a file cut short) stay transparent, or black where the picture
  // has no alpha: not colours the picture does not have.
  image.fill(0);
  if (layout.decodedIn == QImage::Format_Indexed8) {
    QList<QRgb> table = ColourTableOf(ctx.get(), ihdr);
    if (table.size() < 256) {
      image.fill(uint(table.size()));
      table.append(0);
    }
    image.setColorTable(table);
  }
  int error = 0;
  const int rows = DecodeRows(ctx.get(), ihdr, layout, image, error);
  if (rows == 0) {
    return Undecodable(path, m_cutChunk || m_file->AtEnd()
                                 ? QStringLiteral("the file ends before its pixels")
                                 : SpngWords(error));
  }
  if (error != SPNG_EOI) {
    const QString words = m_cutChunk || m_file->AtEnd()
                              ? QStringLiteral("the file ends inside its data")
                              : SpngWords(error);
    damage =
        ihdr.interlace_method == SPNG_INTERLACE_NONE
            ? QStringLiteral("%1 of its %2 rows decoded; %3").arg(rows).arg(ihdr.height).arg(words)
            : words;
  } else if (const int after = spng_decode_chunks(ctx.get()); after == SPNG_ECHUNK_CRC) {
    // libspng checks a chunk's CRC as it reads the next chunk's header, which for the last
    // image data chunk is only past the last row; what comes after it else goes unread.
    damage = SpngWords(after);
  }
  frame = layout.shownIn == layout.decodedIn ? std::move(image)
                                             : std::move(image).convertToFormat(layout.shownIn);
  if (frame.isNull()) return Fail(OutOfMemory, QStringLiteral("%1: out of memory").arg(path));
  TakeColourSpace(ctx.get(), frame);
  return Ok;
}

void PngSource::TakeColourSpace(spng_ctx* ctx, QImage& frame) const {
  spng_iccp iccp{};
  if (!m_options.colourManaged || spng_get_iccp(ctx, &iccp) != 0) return;
  const QColorSpace space =
      QColorSpace::fromIccProfile(QByteArray(iccp.profile, qsizetype(iccp.profile_len)));
  if (space.isValid()) frame.setColorSpace(space);
}

bool PngSource::FrameStream(const AnimationFrame& frame, QByteArray& stream, QString& problem) {
  stream.clear();
  stream.append(kPngSignature, 8);
  QByteArray ihdr = m_ihdr;
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = char(frame.width >> (24 - 8 * i));
    ihdr[4 + i] = char(frame.height >> (24 - 8 * i));
  }
  const auto putChunk = [&](std::uint32_t type, const QByteArray& data) {
    PutBe32(stream, std::uint32_t(data.size()));
    PutBe32(stream, type);
    stream.append(data);
    PutBe32(stream, CrcOf(type, reinterpret_cast<const std::uint8_t*>(data.constData()),
                          std::size_t(data.size())));
  };
  putChunk(Tag("IHDR"), ihdr);
  if (!m_iccp.isEmpty() && m_options.colourManaged) putChunk(Tag("iCCP"), m_iccp);
  if (!m_plte.isEmpty()) putChunk(Tag("PLTE"), m_plte);
  if (!m_trns.isEmpty()) putChunk(Tag("tRNS"), m_trns);

  // The frame's data: the IDAT chunks for the default image, else the fdAT chunks after its
  // fcTL, each less its sequence number.
  QByteArray data;
  const std::uint32_t dataType = frame.isDefaultImage ? Tag("IDAT") : Tag("fdAT");
  const std::size_t skip = frame.isDefaultImage ? 0 : 4;
  bool whole = false;
  bool seen = false;
  m_file->Seek(frame.dataFrom);
  Chunk chunk;
  for (;;) {
    // The end of the file between chunks ends the data; the end marker adds nothing to it.
    if (m_file->Left() == 0) {
      whole = true;
      break;
    }
    if (!ReadChunkHeader(*m_file, chunk)) {
      problem = QStringLiteral("the file ends inside its data");
      break;
    }
    if (chunk.type == dataType) {
      seen = true;
      if (!AppendChunkData(*m_file, chunk, skip, data, problem)) break;
      continue;
    }
    if ((seen && frame.isDefaultImage) || chunk.type == Tag("fcTL") || chunk.type == Tag("IEND")) {
      whole = true;
      break;
    }
    SkipChunk(*m_file, chunk);
  }
  PutBe32(stream, std::uint32_t(data.size()));
  PutBe32(stream, Tag("IDAT"));
  stream.append(data);
  PutBe32(stream, CrcOf(Tag("IDAT"), reinterpret_cast<const std::uint8_t*>(data.constData()),
                        std::size_t(data.size())));
  putChunk(Tag("IEND"), {});
  return whole;
}

// Source over destination, neither premultiplied.
QRgb Over(QRgb below, int r, int g, int b, int a) {
  const int belowAlpha = qAlpha(below);
  const int outAlpha255 = a * 255 + belowAlpha * (255 - a);  // alpha times 255
  if (outAlpha255 == 0) return 0;
  const auto mix = [&](int top, int under) {
    return (top * a * 255 + under * belowAlpha * (255 - a) + outAlpha255 / 2) / outAlpha255;
  };
  return qRgba(mix(r, qRed(below)), mix(g, qGreen(below)), mix(b, qBlue(below)),
               (outAlpha255 + 127) / 255);
}

Status PngSource::NextAnimationFrame(QImage& frame, QString& damage) {
  const QString& path = m_file->Path();
  const AnimationFrame& animation = m_frames[m_next];
  if (m_canvas.IsNull()) {
    if (!FitsLimit(m_width, m_height, 4)) {
      return Undecodable(path, QStringLiteral("%1 x %2 pixels are more than a picture may have")
                                   .arg(m_width)
                                   .arg(m_height));
    }
  }
  if (!m_canvas.Begin(int(m_width), int(m_height)))
    return Fail(OutOfMemory, QStringLiteral("%1: out of memory").arg(path));
  // The frame's region, clipped to the canvas: what its dispose operation applies to.
  m_canvas.Place(QRect(int(std::min<std::uint32_t>(animation.left, m_width)),
                       int(std::min<std::uint32_t>(animation.top, m_height)),
                       int(std::min<std::uint32_t>(animation.width, m_width)),
                       int(std::min<std::uint32_t>(animation.height, m_height))),
                 animation.dispose == 1   ? AnimationCanvas::Disposal::Clear
                 : animation.dispose == 2 ? AnimationCanvas::Disposal::Restore
                                          : AnimationCanvas::Disposal::Keep);

  if (!FitsLimit(animation.width, animation.height, 4)) {
    damage = QStringLiteral("its %1 x %2 pixels are more than a frame may have")
                 .arg(animation.width)
                 .arg(animation.height);
    return Ok;
  }
  QByteArray stream;
  QString problem;
  const bool whole = FrameStream(animation, stream, problem);
  SpngPtr ctx = NewDecoder();
  if (!ctx) return Fail(OutOfMemory, QStringLiteral("%1: out of memory").arg(path));
  spng_set_png_buffer(ctx.get(), stream.constData(), std::size_t(stream.size()));
  spng_ihdr ihdr{};
  Layout layout;  // every frame in 8-bit RGBA, as it is composed
  int error = spng_get_ihdr(ctx.get(), &ihdr);
  if (error == 0)
    error = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8,
                              SPNG_DECODE_PROGRESSIVE | SPNG_DECODE_TRNS);
  QImage pixels;
  int rows = 0;
  if (error == 0) {
    pixels = QImage(int(ihdr.width), int(ihdr.height), QImage::Format_RGBA8888);
    if (pixels.isNull()) return Fail(OutOfMemory, QStringLiteral("%1: out of memory").arg(path));
    pixels.fill(0);
    rows = DecodeRows(ctx.get(), ihdr, layout, pixels, error);
  }
  if (rows == 0) {
    damage = !problem.isEmpty() ? problem : SpngWords(error);
    // The frame the end of the file cuts off before any of its rows shows what the frames
    // before it left, as a cut anywhere else shows the rows there are; data that is there but
    // cannot be decoded makes no frame.
    if (m_complete || m_next + 1 != m_frames.size()) return Ok;
    if (problem.isEmpty()) damage = QStringLiteral("the file ends before its data");
    return FrameOfCanvas(m_canvas.Image(), path, frame);
  }
  if (error != SPNG_EOI || !whole) {
    const QString words = !problem.isEmpty() ? problem : SpngWords(error);
    damage =
        error != SPNG_EOI && ihdr.interlace_method == SPNG_INTERLACE_NONE
            ? QStringLiteral("%1 of its %2 rows decoded; %3").arg(rows).arg(ihdr.height).arg(words)
            : words;
  } else if (m_next + 1 == m_frames.size()) {
    damage = m_fewerFrames;
  }
  // Rows never decoded are left as the canvas has them.
  const int shownRows =
      error != SPNG_EOI && ihdr.interlace_method == SPNG_INTERLACE_NONE ? rows : pixels.height();

  const QRect placed(int(std::min<std::uint32_t>(animation.left, m_width)),
                     int(std::min<std::uint32_t>(animation.top, m_height)), pixels.width(),
                     shownRows);
  const QRect rect = placed & m_canvas.Image().rect();
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    const uchar* in = pixels.constScanLine(y - placed.top()) + 4 * (rect.left() - placed.left());
    auto* out = reinterpret_cast<QRgb*>(m_canvas.Image().scanLine(y)) + rect.left();
    for (int x = 0; x < rect.width(); ++x, in += 4) {
      if (animation.blend == 0) {
        out[x] = qRgba(in[0], in[1], in[2], in[3]);
      } else if (in[3] == 255) {
        out[x] = qRgb(in[0], in[1], in[2]);
      } else if (in[3] != 0) {
        out[x] = Over(out[x], in[0], in[1], in[2], in[3]);
      }
    }
  }
  const Status status = FrameOfCanvas(m_canvas.Image(), path, frame);
  if (status == Ok) TakeColourSpace(ctx.get(), frame);
  return status;
}

}  // namespace

Status OpenPngSource(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source) {
  return PngSource::Open(std::move(file), source);
}

}  // namespace tessarin::imaging
