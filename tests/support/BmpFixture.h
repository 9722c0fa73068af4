#pragma once
// Small BMP files for tests, written field by field so that any header can be told a lie:
// 16-bit bit-field files with any masks, 24 and 32 bits, other depths, top-down and
// bottom-up, and hostile headers (wrong offsets, sizes, planes, files cut short).

#include <QByteArray>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessarin::testing {

struct BmpFixture {
  // BITMAPFILEHEADER
  QByteArray type = "BM";                 // written as its first two bytes, zero-padded
  std::optional<std::uint32_t> fileSize;  // default: the real size of the file
  std::uint32_t reserved = 0;
  // Default: where the pixels really start. Any other value lies about it: the pixels stay
  // where they are (use gap to move them).
  std::optional<std::uint32_t> offBits;

  // BITMAPINFOHEADER
  std::uint32_t infoSize = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;  // > 0 bottom-up, <= 0 top-down
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 16;
  std::uint32_t compression = 3;           // BI_BITFIELDS
  std::optional<std::uint32_t> imageSize;  // default: the size of pixels
  std::int32_t xPelsPerMeter = 2835;
  std::int32_t yPelsPerMeter = 2835;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;

  std::vector<std::uint32_t> masks;  // directly after the info header (red, green, blue)
  QByteArray palette;                // raw bytes after the masks
  qsizetype gap = 0;                 // zero bytes between the palette and the pixels
  QByteArray pixels;                 // raw pixel data as stored, rows padded by the caller

  // When set, the file is cut to this many bytes (a file shorter than its header promises).
  std::optional<qsizetype> cutTo;
};

// The bit count of a BMP file's info header; -1 when the file is no BMP with a whole header.
int BitCountOf(const QString& bmpPath);

// The fixture after change: one changed field in a table row.
BmpFixture With(BmpFixture bmp, void (*change)(BmpFixture&));

// The bytes of the file the fixture describes.
QByteArray BmpBytes(const BmpFixture& bmp);
bool WriteBmp(const QString& path, const BmpFixture& bmp);

// Stored pixel data: rows given top row first, each padded with padByte to a multiple of 4
// bytes, then stored in file order (bottom row first when bottomUp).
QByteArray StoredRows(const std::vector<QByteArray>& pictureRows, bool bottomUp,
                      char padByte = '\0');

// A 16-bit BI_BITFIELDS 5-6-5 file (masks F800, 07E0, 001F). words: width * height values,
// top row first, each row left to right. Row padding is filled with padByte.
BmpFixture Rgb565Bmp(int width, int height, const std::vector<std::uint16_t>& words,
                     bool bottomUp = true, char padByte = '\0');

// A 24-bit (blue, green, red) or 32-bit (blue, green, red, alpha) BI_RGB file. pixels:
// width * height colours, top row first.
BmpFixture TrueColourBmp(int width, int height, int bitCount, const std::vector<QRgb>& pixels,
                         bool bottomUp = true);

// The words of an RGB565 test picture of width * height that differs at every pixel near
// the corners and row ends (so a row or column mix-up shows).
std::vector<std::uint16_t> PatternWords(int width, int height);

}  // namespace tessarin::testing
