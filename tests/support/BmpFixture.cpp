/*
 * Turns a BmpFixture, a plain description of a BMP file, into bytes in memory or on disk.
 * Rgb565Bmp and TrueColourBmp encode pictures into fixtures, with StoredRows doing the padding and
 * row order; With alters a copy, and WriteBmp stores what BmpBytes lays out. Header fields go out
 * as the fixture gives them, so they may contradict the data, while the layout itself follows the
 * real sizes of masks, palette, gap and pixels.
 */
#include "tests/support/BmpFixture.h"

#include "tests/support/TestSupport.h"

#include <algorithm>

namespace tessarin::testing {

namespace {

// Low byte first, as BMP stores numbers: 0xF800 becomes 00 F8 whatever the byte order of the host.
void Put16(QByteArray& out, std::uint16_t v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>(v >> 8));
}
void Put32(QByteArray& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.append(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

BmpFixture With(BmpFixture bmp, void (*change)(BmpFixture&)) {
  change(bmp);
  return bmp;
}

QByteArray BmpBytes(const BmpFixture& bmp) {
  // Three masks with no palette or gap give 14 + 40 + 12 = 66. The 40 is fixed and does not follow
  // infoSize, and a negative gap counts as none.
  const qsizetype pixelsAt = 14 + 40 + 4 * static_cast<qsizetype>(bmp.masks.size()) +
                             bmp.palette.size() + std::max<qsizetype>(bmp.gap, 0);
  const qsizetype total = pixelsAt + bmp.pixels.size();

  QByteArray out;
  out.reserve(total);
  out.append(bmp.type.left(2));
  while (out.size() < 2) out.append('\0');
  Put32(out, bmp.fileSize.value_or(static_cast<std::uint32_t>(total)));
  Put32(out, bmp.reserved);
  Put32(out, bmp.offBits.value_or(static_cast<std::uint32_t>(pixelsAt)));

  Put32(out, bmp.infoSize);
  Put32(out, static_cast<std::uint32_t>(bmp.width));
  Put32(out, static_cast<std::uint32_t>(bmp.height));
  Put16(out, bmp.planes);
  Put16(out, bmp.bitCount);
  Put32(out, bmp.compression);
  Put32(out, bmp.imageSize.value_or(static_cast<std::uint32_t>(bmp.pixels.size())));
  Put32(out, static_cast<std::uint32_t>(bmp.xPelsPerMeter));
  Put32(out, static_cast<std::uint32_t>(bmp.yPelsPerMeter));
  Put32(out, bmp.clrUsed);
  Put32(out, bmp.clrImportant);

  for (const std::uint32_t mask : bmp.masks) Put32(out, mask);
  out.append(bmp.palette);
  // Here out is short of pixelsAt by exactly the gap, so the pixels begin at pixelsAt even when
  // offBits says otherwise.
  out.append(QByteArray(pixelsAt - out.size(), '\0'));
  out.append(bmp.pixels);
  // A cutTo at or past the end leaves the file whole, and a negative one empties it.
  if (bmp.cutTo && *bmp.cutTo < out.size()) out.truncate(*bmp.cutTo < 0 ? 0 : *bmp.cutTo);
  return out;
}

int BitCountOf(const QString& bmpPath) {
  const QByteArray bytes = ReadWholeFile(bmpPath);
  if (bytes.size() < 14 + 40 || !bytes.startsWith("BM")) return -1;
  // The bit count sits 14 bytes into the info header, so at 14 + 14 = 28. The casts keep a byte of
  // 0x80 or more from being sign-extended.
  return static_cast<std::uint8_t>(bytes[28]) | (static_cast<std::uint8_t>(bytes[29]) << 8);
}

bool WriteBmp(const QString& path, const BmpFixture& bmp) {
  return WriteWholeFile(path, BmpBytes(bmp));
}

QByteArray StoredRows(const std::vector<QByteArray>& pictureRows, bool bottomUp, char padByte) {
  QByteArray out;
  const auto count = static_cast<qsizetype>(pictureRows.size());
  for (qsizetype i = 0; i < count; ++i) {
    const QByteArray& row = pictureRows[static_cast<std::size_t>(bottomUp ? count - 1 - i : i)];
    out.append(row);
    // The outer % 4 turns a pad of 4 into 0: a row of 6 bytes gets 2, a row of 8 gets none.
    out.append(QByteArray((4 - row.size() % 4) % 4, padByte));
  }
  return out;
}

BmpFixture Rgb565Bmp(int width, int height, const std::vector<std::uint16_t>& words, bool bottomUp,
                     char padByte) {
  std::vector<QByteArray> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Put16(rows[static_cast<std::size_t>(y)],
            words[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)]);
    }
  }
  BmpFixture bmp;
  bmp.width = width;
  // The sign must agree with the row order passed to StoredRows, or the picture reads upside down.
  bmp.height = bottomUp ? height : -height;
  bmp.bitCount = 16;
  bmp.compression = 3;
  bmp.masks = {0xF800, 0x07E0, 0x001F};
  bmp.pixels = StoredRows(rows, bottomUp, padByte);
  return bmp;
}

BmpFixture TrueColourBmp(int width, int height, int bitCount, const std::vector<QRgb>& pixels,
                         bool bottomUp) {
  std::vector<QByteArray> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    QByteArray& row = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      const QRgb c = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)];
      row.append(static_cast<char>(qBlue(c)));
      row.append(static_cast<char>(qGreen(c)));
      row.append(static_cast<char>(qRed(c)));
      if (bitCount == 32) row.append(static_cast<char>(qAlpha(c)));
    }
  }
  BmpFixture bmp;
  bmp.width = width;
  bmp.height = bottomUp ? height : -height;
  bmp.bitCount = static_cast<std::uint16_t>(bitCount);
  bmp.compression = 0;
  bmp.pixels = StoredRows(rows, bottomUp);
  return bmp;
}

std::vector<std::uint16_t> PatternWords(int width, int height) {
  std::vector<std::uint16_t> words;
  words.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The multiplier is odd, so sums that differ modulo 65536 give different words. At x = 1, y
      // = 0 the sum is 8 and the word 324024 modulo 65536 = 61880.
      words.push_back(static_cast<std::uint16_t>((y * 131 + x * 7 + (x ^ y)) * 40503u));
    }
  }
  return words;
}

}  // namespace tessarin::testing
