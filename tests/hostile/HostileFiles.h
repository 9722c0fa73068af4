#pragma once
// Hostile files made in code: valid pictures cut short or patched to lie in their headers.

#include <QByteArray>

#include <cstdint>

namespace tessarin::testing {

// Valid pictures with enough pixels that a cut lands inside their compressed data.
QByteArray ValidPng();   // 64 x 48, one IDAT chunk
QByteArray ValidJpeg();  // 64 x 48, baseline
QByteArray ValidGif();   // 16 x 12, two frames
// Where frame n (0 or 1) of ValidGif begins: its graphic control extension. The pixel data
// of a frame ends just before the next frame (or the trailer).
qsizetype ValidGifFrameAt(int n);

// The first n bytes.
QByteArray Cut(const QByteArray& bytes, qsizetype n);
// The offset of the first byte sequence marker in bytes (at or after from); -1 if none.
qsizetype Find(const QByteArray& bytes, const QByteArray& marker, qsizetype from = 0);

// A PNG whose IHDR declares width x height (CRC made right, so the size is what is judged).
QByteArray PngDeclaring(std::uint32_t width, std::uint32_t height);
// A GIF with a logical screen and a global colour table but no image at all.
QByteArray GifWithoutFrames();
// ValidGif with its logical screen set to width x height.
QByteArray GifWithScreen(std::uint16_t width, std::uint16_t height);
// A 16 x 12 GIF whose only frame lies wholly outside the logical screen.
QByteArray GifWithFrameOutsideScreen();
// 26 bytes: a logical screen of 11390 x 12595 and an image whose data ends at once.
QByteArray GifWithVastScreenAndNoPixels();
// ValidGif with its first frame's LZW minimum code size set to `bits`.
QByteArray GifWithCodeSize(int bits);
// A 16 x 12 APNG of three frames, and where its last frame's data begins.
QByteArray ValidApng();
qsizetype ValidApngLastFrameAt();

void PutLe32(QByteArray& bytes, qsizetype at, std::uint32_t value);
void PutLe16(QByteArray& bytes, qsizetype at, std::uint16_t value);

}  // namespace tessarin::testing
