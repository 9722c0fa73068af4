#pragma once
// A JPEG decoded with libjpeg in bands of rows side by side, each band by a decompressor of its
// own that skips the rows above it. libjpeg is the library Qt's reader decodes with, at the
// same settings, so the pixels are the very ones Qt's reader gives; what this does not take
// (grey, CMYK, 12-bit samples, a warning on the way) is left to Qt's reader.

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace tessarin::imaging {

// The whole JPEG `data` as Format_RGB32, in up to `threads` bands (progressive files in one,
// since each band would read the whole file). False, `image` null, when the file is not one
// this decodes, its pixels would pass `maxBytes`, or libjpeg warns or fails anywhere: the
// caller then asks Qt's reader, which says what it makes of the file.
bool DecodeJpegInBands(const std::uint8_t* data, std::size_t size, unsigned threads,
                       std::int64_t maxBytes, QImage& image);

// Bands decoded since the process started (one per band of each picture decoded here): lets
// tests see which pictures went this way, and in how many bands.
std::uint64_t JpegBandsDecoded();

// Bands below this many rows are not worth a decompressor of their own.
inline constexpr int kMinJpegBandRows = 128;

}  // namespace tessarin::imaging
