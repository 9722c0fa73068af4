#pragma once
// A JPEG decoded with libjpeg in bands of rows side by side, each band by a decompressor of its
// own that skips the rows above it. libjpeg is the library Qt's reader decodes with, at the
// same settings, so the pixels are the very ones Qt's reader gives; what this does not take
// (grey, CMYK, 12-bit samples, a warning on the way) is left to Qt's reader.

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace tessarin::imaging {

// What libjpeg warns of as it reads a JPEG's data. Qt's reader keeps libjpeg's warnings to
// itself, and makes up what damaged data lacks: these are the words for that damage.
struct JpegWarnings {
  bool readThrough = false;  // the data was read to its end: `damage` is all there is to tell
  QString damage;  // libjpeg's words for the first damage it found in the data; empty for none
};

// The whole JPEG `data` as Format_RGB32, in up to `threads` bands (progressive files in one,
// since each band would read the whole file). False, `image` null, when the file is not one
// this decodes, its pixels would pass `maxBytes`, or libjpeg warns or fails anywhere: the
// caller then asks Qt's reader, which says what it makes of the file, and finds in `warnings`
// what libjpeg warned of when the bands read the data through.
bool DecodeJpegInBands(const std::uint8_t* data, std::size_t size, unsigned threads,
                       std::int64_t maxBytes, QImage& image, JpegWarnings* warnings = nullptr);

// Reads the JPEG `data` through as a decode does, for what libjpeg warns of: every bit of the
// entropy-coded data decoded, the pixels only at an eighth of their size and thrown away. A
// fatal error's words are damage too (libjpeg gave up where Qt's reader made up the rest).
JpegWarnings ReadJpegThrough(const std::uint8_t* data, std::size_t size);

// Bands decoded since the process started (one per band of each picture decoded here): lets
// tests see which pictures went this way, and in how many bands.
std::uint64_t JpegBandsDecoded();

// Bands below this many rows are not worth a decompressor of their own.
inline constexpr int kMinJpegBandRows = 128;

}  // namespace tessarin::imaging
