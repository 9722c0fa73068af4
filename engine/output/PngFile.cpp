#include "engine/output/PngFile.h"

#include <QFile>
#include <QImageWriter>

#include <algorithm>

namespace tessarin {

bool WritePngFile(const QImage& image, const QString& path, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error = file.errorString();
    return false;
  }
  QImageWriter writer(&file, "PNG");
  const bool written = writer.write(image);
  // What the writer handed over but the file system refused shows only when it is flushed.
  const bool flushed = file.flush();
  file.close();
  if (!written) {
    error = file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
    return false;
  }
  if (!flushed || file.error() != QFileDevice::NoError) {
    error = file.errorString();
    return false;
  }
  return true;
}

std::uint64_t PngSizeBound(QSize size) {
  const std::uint64_t raw = std::uint64_t(std::max(size.height(), 0)) *
                            (1 + 4 * std::uint64_t(std::max(size.width(), 0)));
  // Stored deflate blocks cost 5 bytes in 65,535, chunks 12 in 8,192: an eighth covers both.
  return raw + raw / 8 + 4096;
}

}  // namespace tessarin
