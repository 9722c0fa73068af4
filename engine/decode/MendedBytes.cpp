/*
 * Lays BMP and WebP bytes out anew in memory without decoding a pixel. KindOf sorts a BMP by its
 * header fields, and MendBmp passes it to the palette mender or the row mender, either of which
 * may still decline. The menders build their result in an array of their own and move it into
 * `mended` just before returning true, so a false return leaves the caller's bytes alone. Size and
 * offset fields are patched last, when the final length is known.
 */
#include "engine/decode/MendedBytes.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>

namespace tessarin::imaging {
namespace {

// Bounds are the caller's to check: four bytes must exist from `at` on, as the size tests in
// KindOf and in the WebP chunk loop see to.
std::uint32_t Le32(const QByteArray& bytes, qsizetype at) {
  return qFromLittleEndian<std::uint32_t>(bytes.constData() + at);
}
std::uint16_t Le16(const QByteArray& bytes, qsizetype at) {
  return qFromLittleEndian<std::uint16_t>(bytes.constData() + at);
}
void PutLe32(QByteArray& bytes, qsizetype at, std::uint32_t value) {
  qToLittleEndian(value, bytes.data() + at);
}
// The low `bytes` bytes of `value`, lowest first: Le(40, 4) gives 40, 0, 0, 0.
QByteArray Le(std::uint32_t value, int bytes) {
  QByteArray out(bytes, '\0');
  for (int i = 0; i < bytes; ++i) out[i] = char(value >> (8 * i));
  return out;
}

constexpr qsizetype kFileHeader = 14;

// Palette entries grow from 3 to 4 bytes and the info header from 12 to 40. At 4 bits with offBits
// 50, the palette holds (50 - 26) / 3 = 8 of 16 colours, and the new pixels start at 14 + 40 + 8 *
// 4 = 86.
bool MendOs2Palette(const QByteArray& file, QByteArray& mended) {
  const std::uint32_t offBits = Le32(file, 10);
  const int bitCount = Le16(file, 14 + 10);
  if (bitCount != 1 && bitCount != 4 && bitCount != 8) return false;
  const qsizetype paletteAt = kFileHeader + 12;
  if (offBits < paletteAt || offBits > std::uint32_t(file.size())) return false;
  const qsizetype entries = (qsizetype(offBits) - paletteAt) / 3;
  if (entries >= (qsizetype{1} << bitCount)) return false;  // Qt reads a full palette right
  QByteArray out = file.left(kFileHeader);
  out += Le(40, 4) + Le(Le16(file, 18), 4) + Le(Le16(file, 20), 4) + Le(1, 2) + Le(bitCount, 2) +
         Le(0, 4) + Le(0, 4) + Le(2835, 4) + Le(2835, 4) + Le(std::uint32_t(entries), 4) + Le(0, 4);
  for (qsizetype i = 0; i < entries; ++i) out += file.mid(paletteAt + 3 * i, 3) + '\0';
  const auto pixelsAt = std::uint32_t(out.size());
  out += file.mid(offBits);
  PutLe32(out, 2, std::uint32_t(out.size()));
  PutLe32(out, 10, pixelsAt);
  mended = std::move(out);
  return true;
}

// The RLE8 codes with every run cut at the end of its row: what reaches past it is dropped
// until the row's end-of-line code. True when a run had to be cut.
bool ClipRle8Runs(const QByteArray& in, qsizetype at, std::int64_t width, QByteArray& out) {
  bool clipped = false;
  // The column the codes have reached, counted on past `width`: room() is then 0, and no index is
  // written until an end-of-line code sets it back.
  std::int64_t x = 0;
  const auto room = [&] { return std::max<std::int64_t>(0, width - x); };
  while (at + 1 < in.size()) {
    const auto count = std::uint8_t(in[at]);
    const auto code = std::uint8_t(in[at + 1]);
    at += 2;
    if (count > 0) {  // a run of one index
      // With width 10 and x at 8, a run of 5 keeps 2 and takes x to 13.
      const auto kept = std::min<std::int64_t>(count, room());
      if (kept > 0) out += Le(std::uint32_t(kept), 1) + char(code);
      clipped |= kept < count;
      x += count;
    } else if (code == 0) {  // end of line
      out += QByteArray(2, '\0');
      x = 0;
    } else if (code == 1) {  // end of bitmap
      out += QByteArray("\0\1", 2);
      return clipped;
    } else if (code == 2) {  // move by (dx, dy)
      if (at + 1 >= in.size()) break;
      out += QByteArray("\0\2", 2) + in.mid(at, 2);
      // The move is copied whole, but dy leaves the column as it is, so x takes dx alone.
      x += std::uint8_t(in[at]);
      at += 2;
    } else {  // `code` indices as they are, padded to an even count
      const QByteArray indices = in.mid(at, code);
      at += code + (code & 1);
      const auto kept = std::min<std::int64_t>(indices.size(), room());
      // After a zero byte, the values 0, 1 and 2 are the codes handled above, so one or two kept
      // indices cannot be written as a literal; they become runs of length one.
      if (kept >= 3) {
        out += QByteArray(1, '\0') + char(kept) + indices.left(kept);
        if (kept & 1) out += '\0';
      } else {
        for (qsizetype i = 0; i < kept; ++i) out += QByteArray(1, '\1') + indices[i];
      }
      clipped |= kept < code;
      x += code;
    }
  }
  return clipped;
}

// The headers keep their length, so offBits still holds and just the file size and the image data
// size are patched.
bool MendRle8Rows(const QByteArray& file, QByteArray& mended) {
  const std::uint32_t offBits = Le32(file, 10);
  // The codes start after the headers, or the file is none to lay out anew.
  if (offBits < kFileHeader + 40 || offBits > std::uint32_t(file.size())) return false;
  const auto width = std::int64_t(std::int32_t(Le32(file, 18)));
  QByteArray codes;
  if (width <= 0 || !ClipRle8Runs(file, offBits, width, codes)) return false;
  QByteArray out = file.left(offBits) + codes;
  PutLe32(out, 2, std::uint32_t(out.size()));
  PutLe32(out, 14 + 20, std::uint32_t(codes.size()));
  mended = std::move(out);
  return true;
}

enum class BmpKind { Other, Os2Indexed, Rle8 };

BmpKind KindOf(const QByteArray& file) {
  if (file.size() < kFileHeader + 12 || !file.startsWith("BM")) return BmpKind::Other;
  const std::uint32_t infoSize = Le32(file, 14);
  if (infoSize == 12) return Le16(file, 14 + 10) <= 8 ? BmpKind::Os2Indexed : BmpKind::Other;
  // The compression field ends at byte 34, so the size test must come before it is read.
  if (infoSize >= 40 && file.size() >= kBmpHeadBytes && Le16(file, 14 + 14) == 8 &&
      Le32(file, 14 + 16) == 1)
    return BmpKind::Rle8;
  return BmpKind::Other;
}

}  // namespace

// KindOf reads nothing past the head's 34 bytes, so the head and the whole file get the same
// answer.
bool MayMendBmp(const QByteArray& head) { return KindOf(head) != BmpKind::Other; }

bool MendBmp(const QByteArray& file, QByteArray& mended) {
  switch (KindOf(file)) {
    case BmpKind::Os2Indexed:
      return MendOs2Palette(file, mended);
    case BmpKind::Rle8:
      return MendRle8Rows(file, mended);
    case BmpKind::Other:
      break;
  }
  return false;
}

bool MendCutWebp(const QByteArray& file, QByteArray& mended, QString& damage) {
  if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WEBP") return false;
  // The RIFF size leaves out the tag and itself, hence the 8.
  if (qint64{Le32(file, 4)} + 8 <= file.size()) return false;  // whole
  QByteArray out = file.left(12);
  bool animated = false;
  int frames = 0;
  qsizetype at = 12;
  bool cutInFrame = false;
  while (at + 8 <= file.size()) {
    const QByteArray type = file.mid(at, 4);
    // Held in 64 bits, so that adding a length near 4 GiB to `at` does not wrap.
    const qint64 length = Le32(file, at + 4);
    if (at + 8 + length > file.size()) {
      cutInFrame = type == "ANMF";
      break;
    }
    if (type == "VP8X" && length >= 1) animated = (file[at + 8] & 0x02) != 0;
    if (type == "ANMF") ++frames;
    // A chunk of odd length is followed by a pad byte: 5 bytes of data take 6. A last chunk whose
    // pad is gone still counts as complete, and the pad is added after the loop.
    const qint64 padded = length + (length & 1);
    out += file.mid(at, 8 + std::min<qint64>(padded, file.size() - at - 8));
    at += 8 + padded;
  }
  if (!animated || frames == 0) return false;
  if (out.size() & 1) out += '\0';
  PutLe32(out, 4, std::uint32_t(out.size() - 8));
  // After 3 complete frames, a cut inside the next ANMF chunk names frame 4; any other end names
  // frame 3.
  damage = cutInFrame ? QStringLiteral("the file ends inside frame %1").arg(frames + 1)
                      : QStringLiteral("the file ends after frame %1").arg(frames);
  mended = std::move(out);
  return true;
}

}  // namespace tessarin::imaging
