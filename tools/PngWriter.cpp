/*
 * Encodes single PNGs with libspng and builds animations by taking such PNGs apart and rearranging
 * their chunks. WritePng packs the samples, sets the header and colour chunks, and lets libspng
 * produce the file. WriteApng runs each frame through WritePng and Split, then writes a new file
 * with PutChunk: header, animation control, shared colour chunks, and the image data of the frames
 * in order. Failure travels as an empty array, which Split rejects, so one bad frame empties the
 * whole result.
 */
#include "tools/PngWriter.h"

#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tessarin {

namespace {

// Lets unique_ptr release the context on each early return of WritePng.
struct SpngFree {
  void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};

int Channels(int colourType) {
  switch (colourType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// The samples as libspng takes them: rows of packed bits below 8, bytes, or host-endian words.
std::vector<std::uint8_t> Packed(const PngPicture& picture) {
  const std::size_t perRow = std::size_t{picture.width} * Channels(picture.colourType);
  // Rows start on a byte boundary, so the bits are rounded up: 10 grey samples of 1 bit give (10 +
  // 7) / 8 = 2 bytes.
  const std::size_t rowBytes = (perRow * picture.bitDepth + 7) / 8;
  std::vector<std::uint8_t> out(rowBytes * picture.height);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    std::uint8_t* row = out.data() + rowBytes * y;
    for (std::size_t i = 0; i < perRow; ++i) {
      const std::uint16_t value = picture.samples[y * perRow + i];
      if (picture.bitDepth == 16) {
        std::memcpy(row + 2 * i, &value, 2);
      } else if (picture.bitDepth == 8) {
        row[i] = static_cast<std::uint8_t>(value);
      } else {
        const std::size_t bit = i * picture.bitDepth;
        // The leftmost sample takes the highest bits. At depth 2, sample 1 starts at bit 2 and is
        // shifted left by 8 - 2 - 2 = 4. The OR relies on the zeroed vector and on values that fit
        // the depth; a larger one would spill into its neighbours.
        row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - picture.bitDepth - bit % 8));
      }
    }
  }
  return out;
}

void PutBe32(QByteArray& out, std::uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  out.append(bytes, 4);
}

std::uint32_t Be32(const QByteArray& bytes, qsizetype at) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData() + at);
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The length counts the data alone, while the CRC covers type and data but not the length.
void PutChunk(QByteArray& out, const char type[4], const QByteArray& data) {
  PutBe32(out, std::uint32_t(data.size()));
  out.append(type, 4);
  out.append(data);
  PutBe32(out, PngChunkCrc(type, data));
}

// The chunks of an encoded PNG: IHDR, PLTE and tRNS data, and the IDAT data joined.
struct Chunks {
  QByteArray ihdr, plte, trns, idat;
};

// Walks the chunks from just after the 8-byte signature. Each takes 12 bytes besides its data
// (length, type, CRC), so an IHDR of 13 bytes at 8 puts the next chunk at 33. CRCs are not
// checked.
bool Split(const QByteArray& png, Chunks& chunks) {
  if (png.size() < 8) return false;
  for (qsizetype at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = Be32(png, at);
    const QByteArray type = png.mid(at + 4, 4);
    const QByteArray data = png.mid(at + 8, length);
    if (type == "IHDR") chunks.ihdr = data;
    if (type == "PLTE") chunks.plte = data;
    if (type == "tRNS") chunks.trns = data;
    // Consecutive IDAT chunks carry pieces of one zlib stream, so joining them in order keeps it
    // intact.
    if (type == "IDAT") chunks.idat += data;
    at += 12 + qsizetype(length);
  }
  return chunks.ihdr.size() == 13;
}

// Builds the 26 bytes of fcTL data: five 32-bit numbers, two 16-bit delay parts and two single
// bytes, high bytes first. The size comes from the frame's own image, not from the whole picture.
QByteArray FrameControl(std::uint32_t sequence, const ApngFrame& frame) {
  QByteArray data;
  PutBe32(data, sequence);
  PutBe32(data, frame.image.width);
  PutBe32(data, frame.image.height);
  PutBe32(data, frame.left);
  PutBe32(data, frame.top);
  data.append(char(frame.delayNumerator >> 8)).append(char(frame.delayNumerator));
  data.append(char(frame.delayDenominator >> 8)).append(char(frame.delayDenominator));
  data.append(char(frame.dispose)).append(char(frame.blend));
  return data;
}

}  // namespace

std::uint32_t PngChunkCrc(const char type[4], const QByteArray& data) {
  uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  // Continuing from the first result gives the CRC of type and data as if they were joined; empty
  // data, as in IEND, leaves that of the type.
  crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
  return static_cast<std::uint32_t>(crc);
}

QByteArray WritePng(const PngPicture& picture) {
  const std::size_t expected =
      std::size_t{picture.width} * picture.height * Channels(picture.colourType);
  // Packed indexes the samples without checking, so their count must match first.
  if (picture.samples.size() != expected) return {};
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return {};
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{picture.width,
                 picture.height,
                 static_cast<std::uint8_t>(picture.bitDepth),
                 static_cast<std::uint8_t>(picture.colourType),
                 0,
                 0,
                 static_cast<std::uint8_t>(picture.interlaced ? 1 : 0)};
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return {};
  if (picture.colourType == 3) {
    spng_plte plte{};
    spng_trns trns{};
    plte.n_entries = static_cast<std::uint32_t>(picture.palette.size());
    for (std::size_t i = 0; i < picture.palette.size(); ++i) {
      const QRgb c = picture.palette[i];
      plte.entries[i] = {std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)),
                         255};
      trns.type3_alpha[i] = std::uint8_t(qAlpha(c));
      // tRNS may stop after the last entry that is not opaque; later ones count as 255. Alphas
      // 255, 0, 255 give 2 entries, and a fully opaque palette gives no tRNS.
      if (qAlpha(c) != 255) trns.n_type3_entries = std::uint32_t(i + 1);
    }
    if (spng_set_plte(ctx.get(), &plte) != 0) return {};
    if (trns.n_type3_entries > 0 && spng_set_trns(ctx.get(), &trns) != 0) return {};
  } else if (picture.colourKey) {
    spng_trns trns{};
    // The first value serves both grey and red; the picture's colour type decides which fields
    // matter.
    trns.gray = (*picture.colourKey)[0];
    trns.red = (*picture.colourKey)[0];
    trns.green = (*picture.colourKey)[1];
    trns.blue = (*picture.colourKey)[2];
    if (spng_set_trns(ctx.get(), &trns) != 0) return {};
  }
  std::vector<std::uint8_t> packed = Packed(picture);
  // SPNG_FMT_PNG says the samples already have the file's channels and depth, and finalizing adds
  // the closing IEND.
  if (spng_encode_image(ctx.get(), packed.data(), packed.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) != 0)
    return {};
  std::size_t length = 0;
  int error = 0;
  // The buffer passes to the caller here, so it is freed separately from the context once copied.
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
  if (buffer == nullptr) return {};
  QByteArray png(static_cast<const char*>(buffer), qsizetype(length));
  std::free(buffer);
  return png;
}

QByteArray WriteApng(const ApngPicture& picture) {
  if (picture.frames.empty()) return {};
  std::vector<Chunks> frames(picture.frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (!Split(WritePng(picture.frames[i].image), frames[i])) return {};
  Chunks fallback;
  if (picture.defaultImage && !Split(WritePng(*picture.defaultImage), fallback)) return {};
  // The source of the one IHDR, PLTE and tRNS in the file. Palettes of other frames are dropped,
  // so their indices are read through this one.
  const Chunks& first = picture.defaultImage ? fallback : frames[0];

  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr = first.ihdr;
  // Cuts the image's own width and height, leaving 5 bytes for depth, colour type, compression,
  // filter and interlacing; the picture's size goes in front.
  ihdr.replace(0, 8, QByteArray());
  QByteArray size;
  PutBe32(size, picture.width);
  PutBe32(size, picture.height);
  PutChunk(out, "IHDR", size + ihdr);
  QByteArray control;
  PutBe32(control, picture.declaredFrames.value_or(std::uint32_t(frames.size())));
  PutBe32(control, picture.plays);
  PutChunk(out, "acTL", control);
  if (!first.plte.isEmpty()) PutChunk(out, "PLTE", first.plte);
  if (!first.trns.isEmpty()) PutChunk(out, "tRNS", first.trns);

  // One counter numbers fcTL and fdAT together. Two frames without a default image give fcTL 0,
  // fcTL 1, fdAT 2; with one they give fcTL 0, fdAT 1, fcTL 2, fdAT 3.
  std::uint32_t sequence = 0;
  std::size_t next = 0;
  if (picture.defaultImage) {
    // With no fcTL before it, this image stays outside the animation, and the loop below starts at
    // frame 0.
    PutChunk(out, "IDAT", fallback.idat);
  } else {
    PutChunk(out, "fcTL", FrameControl(sequence++, picture.frames[0]));
    PutChunk(out, "IDAT", frames[0].idat);
    next = 1;
  }
  for (; next < frames.size(); ++next) {
    PutChunk(out, "fcTL", FrameControl(sequence++, picture.frames[next]));
    QByteArray data;
    // The sequence number is part of the fdAT data, so the chunk's length and CRC include it.
    PutBe32(data, sequence++);
    PutChunk(out, "fdAT", data + frames[next].idat);
  }
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace tessarin
