#pragma once
// PNG and APNG files for test fixtures and fuzz seeds: a PNG of any colour type and bit depth,
// encoded by libspng, and animations assembled chunk by chunk from such PNGs. (Qt writes only
// a few kinds of PNG, and no APNG.)

#include <QByteArray>
#include <QRgb>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tessarin {

struct PngPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colourType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  int bitDepth = 8;
  bool interlaced = false;
  // width * height * channels samples of bitDepth bits, row by row; palette indices for type 3.
  std::vector<std::uint16_t> samples;
  std::vector<QRgb> palette;  // type 3; alpha values below 255 go into tRNS
  // The tRNS colour key of types 0 (the first value) and 2.
  std::optional<std::array<std::uint16_t, 3>> colourKey;
};

// The bytes of the PNG file; empty when libspng refuses the picture.
QByteArray WritePng(const PngPicture& picture);

struct ApngFrame {
  PngPicture image;  // of the animation's colour type and depth
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  int dispose = 0;  // 0 none, 1 background, 2 previous
  int blend = 0;    // 0 source, 1 over
  std::uint16_t delayNumerator = 1;
  std::uint16_t delayDenominator = 10;
};

struct ApngPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<ApngFrame> frames;
  // What a decoder without animations shows, apart from the frames; none: the first frame is
  // that image (and must cover the whole picture).
  std::optional<PngPicture> defaultImage;
  std::uint32_t plays = 0;                      // 0: forever
  std::optional<std::uint32_t> declaredFrames;  // an acTL frame count other than the true one
};

// The bytes of the APNG file; empty when a frame cannot be encoded.
QByteArray WriteApng(const ApngPicture& picture);

// The CRC of a PNG chunk over its type and data.
std::uint32_t PngChunkCrc(const char type[4], const QByteArray& data);

}  // namespace tessarin
