/*
 * Makes small pictures in memory and damages copies of them for the tests. GIF and APNG bytes come
 * from the writers under tools, PNG and JPEG bytes from the test support's encoder. The patching
 * functions encode a valid picture, then overwrite header fields at fixed or computed offsets; two
 * GIFs are spelled out byte by byte instead. Nothing is cached, so an offset from ValidGifFrameAt
 * fits the bytes of another ValidGif call only while encoding gives the same bytes each time.
 */
#include "tests/hostile/HostileFiles.h"

#include <QImage>

#include "tests/support/TestSupport.h"
#include "tools/GifFrames.h"
#include "tools/GifWriter.h"
#include "tools/PngWriter.h"

namespace tessarin::testing {

namespace {

// At the 64 x 48 used here no channel wraps: red ends at 63 * 4 = 252, green at 47 * 5 = 235.
QImage Picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
  return image;
}

QByteArray Encoded(const QImage& image, const char* format) {
  // The QByteArray makes this a comparison of text; two bare char pointers would compare
  // addresses.
  return testing::EncodedImage(image, format, format == QByteArray("JPEG") ? 90 : -1);
}

GifFrame Frame(int left, int top, int width, int height, int shade) {
  return FrameOf(left, top, width, height, [=](int x, int y) {
    // At most 200 colours, so a frame fits a GIF table of 256: the 16 x 12 frame has 192, the 10 x
    // 6 one 60.
    const int i = y * width + x;
    return qRgb(i % 200, shade, 255 - i % 200);
  });
}

// The CRC of PNG chunks (ISO 3309), over the chunk type and data.
std::uint32_t PngCrc(const char* data, qsizetype size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (qsizetype i = 0; i < size; ++i) {
    crc ^= static_cast<std::uint8_t>(data[i]);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Highest byte first, as PNG stores numbers. It overwrites in place, so bytes must already reach
// at + 4.
void PutBe32(QByteArray& bytes, qsizetype at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

}  // namespace

QByteArray ValidPng() { return Encoded(Picture(64, 48), "PNG"); }
QByteArray ValidJpeg() { return Encoded(Picture(64, 48), "JPEG"); }

GifPicture ValidGifPicture() {
  return GifOf({16, 12}, {Frame(0, 0, 16, 12, 40), Frame(2, 3, 10, 6, 200)});
}

QByteArray ValidGif() { return WriteGif(ValidGifPicture()); }

qsizetype ValidGifFrameAt(int n) {
  // Frame n follows the bytes a GIF of the frames before it holds without its trailer.
  GifPicture before = ValidGifPicture();
  if (n == 0) return ValidGif().indexOf("\x21\xf9\x04");
  before.frames.resize(static_cast<std::size_t>(n));
  // Less the one-byte trailer. This holds only while the writer's bytes for a frame do not depend
  // on the frames after it.
  return WriteGif(before).size() - 1;
}

// An n past the end gives the whole file back, uncut.
QByteArray Cut(const QByteArray& bytes, qsizetype n) { return bytes.left(n); }

qsizetype Find(const QByteArray& bytes, const QByteArray& marker, qsizetype from) {
  return bytes.indexOf(marker, from);
}

void PutLe32(QByteArray& bytes, qsizetype at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void PutLe16(QByteArray& bytes, qsizetype at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

QByteArray PngDeclaring(std::uint32_t width, std::uint32_t height) {
  // Signature (8), then IHDR: length (4), "IHDR" (4), width, height, 5 bytes, CRC.
  QByteArray png = ValidPng();
  PutBe32(png, 16, width);
  PutBe32(png, 20, height);
  // Must follow both size writes: the CRC covers the 17 bytes from offset 12 (type and 13 of data)
  // and is stored at 12 + 17 = 29.
  PutBe32(png, 29, PngCrc(png.constData() + 12, 17));
  return png;
}

QByteArray GifWithoutFrames() {
  QByteArray gif("GIF89a");
  gif.append(QByteArray::fromHex("10000c00"));  // 16 x 12
  gif.append(QByteArray::fromHex("800000"));    // global colour table of 2, background 0
  gif.append(QByteArray::fromHex("000000ffffff"));
  gif.append(';');
  return gif;
}

QByteArray GifWithScreen(std::uint16_t width, std::uint16_t height) {
  QByteArray gif = ValidGif();
  PutLe16(gif, 6, width);
  PutLe16(gif, 8, height);
  return gif;
}

QByteArray GifWithFrameOutsideScreen() {
  return WriteGif(GifOf({16, 12}, {Frame(100, 200, 8, 8, 90)}));
}

QByteArray GifWithVastScreenAndNoPixels() {
  QByteArray gif("GIF89a");
  // Little-endian: 7e 2c is 0x2c7e = 11390. At 4 bytes a pixel, a canvas of this size would take
  // 573,828,200 bytes.
  gif.append(QByteArray::fromHex("7e2c3331000000"));  // 11390 x 12595, no global table
  gif.append(
      QByteArray::fromHex("2c0000000001000100"
                          "00"));           // a 1 x 1 image, no local table
  gif.append(QByteArray::fromHex("0800"));  // LZW minimum code size, no data
  gif.append(';');
  return gif;
}

QByteArray GifWithCodeSize(int bits) {
  QByteArray gif = ValidGif();
  // The first frame: graphic control (8 bytes), descriptor (10), local table of 256 colours.
  const qsizetype codeSize = ValidGifFrameAt(0) + 8 + 10 + 3 * 256;
  // The pixel codes that follow stay as they were written for the former size.
  gif[codeSize] = static_cast<char>(bits);
  return gif;
}

namespace {

ApngPicture ValidApngPicture() {
  ApngPicture apng;
  apng.width = 16;
  apng.height = 12;
  for (int f = 0; f < 3; ++f) {
    ApngFrame frame;
    frame.image.width = f == 0 ? 16 : 12;
    frame.image.height = f == 0 ? 12 : 10;
    for (std::uint32_t i = 0; i < frame.image.width * frame.image.height; ++i)
      frame.image.samples.insert(frame.image.samples.end(),
                                 {std::uint16_t(i * 7 % 256), std::uint16_t(40 * f),
                                  std::uint16_t(i * i % 251), std::uint16_t(i % 5 == 0 ? 0 : 255)});
    // Later frames cover part of the canvas only: 12 x 10 at (2, 1) ends at column 14 and row 11,
    // inside 16 x 12.
    frame.left = f == 0 ? 0 : 2;
    frame.top = f == 0 ? 0 : 1;
    frame.dispose = f;
    frame.blend = f == 2 ? 1 : 0;
    apng.frames.push_back(frame);
  }
  return apng;
}

}  // namespace

QByteArray ValidApng() { return WriteApng(ValidApngPicture()); }

// A chunk's four-byte length stands before its type, so the chunk starts 4 bytes ahead of the
// name.
qsizetype ValidApngLastFrameAt() { return ValidApng().lastIndexOf("fcTL") - 4; }

}  // namespace tessarin::testing
