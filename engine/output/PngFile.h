#pragma once
// A picture written as a PNG file whose every write is checked, so that a full disk fails it
// instead of leaving a short file, and the most room such a file can take.

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

namespace tessarin {

// False, with why, when the file cannot be made or written whole.
bool WritePngFile(const QImage& image, const QString& path, QString& error);

// Bytes a PNG of `size` takes at most, whatever its pixels: every scan line of four bytes a
// pixel and its filter byte stored uncompressed, with room for the blocks and chunks around.
std::uint64_t PngSizeBound(QSize size);

}  // namespace tessarin
