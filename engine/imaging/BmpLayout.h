#pragma once
// The layout of the BMP files our encoder writes and the frame reader reads back: the header
// sizes, the 5-6-5 masks and the row padding, kept in one place so that the two and the sizes
// a run works out beforehand cannot drift apart.

#include <cstddef>
#include <cstdint>

#include "engine/imaging/Imaging.h"

namespace tessarin::imaging {

inline constexpr std::size_t kBmpFileHeaderSize = 14;   // BITMAPFILEHEADER
inline constexpr std::size_t kBmpInfoHeaderSize = 40;   // BITMAPINFOHEADER
inline constexpr std::size_t kBmpV5HeaderSize = 124;    // BITMAPV5HEADER
inline constexpr std::size_t kBmp565MasksSize = 3 * 4;  // after the info header of 16 bits

inline constexpr std::uint32_t kBmpBiRgb = 0;
inline constexpr std::uint32_t kBmpBiBitfields = 3;

inline constexpr std::uint32_t kBmpRed565Mask = 0xF800;
inline constexpr std::uint32_t kBmpGreen565Mask = 0x07E0;
inline constexpr std::uint32_t kBmpBlue565Mask = 0x001F;

// Bytes of a stored row of `width` pixels of `bits` each, padded to 4 bytes.
constexpr std::uint64_t BmpStride(std::uint64_t width, unsigned bits) {
  return (width * bits + 31) / 32 * 4;
}

// What the encoder makes of `format`: 16bppRGB565 gives 16 bits, 24bppRGB 24, all else 32.
constexpr int BmpBitsOf(PixelFormat format) {
  if (format == PixelFormat16bppRGB565) return 16;
  if (format == PixelFormat24bppRGB) return 24;
  return 32;
}

// The info header the encoder writes for `bits`: a V5 header for 32 bits, for its alpha.
constexpr std::size_t BmpInfoHeaderSizeOf(int bits) {
  return bits == 32 ? kBmpV5HeaderSize : kBmpInfoHeaderSize;
}

// Where the pixels begin in such a file: both headers, then the masks of a 16-bit file (those
// of 32 bits lie inside the V5 header).
constexpr std::size_t BmpPixelOffsetOf(int bits) {
  return kBmpFileHeaderSize + BmpInfoHeaderSizeOf(bits) + (bits == 16 ? kBmp565MasksSize : 0);
}

}  // namespace tessarin::imaging
