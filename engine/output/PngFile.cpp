#include "engine/output/PngFile.h"

#include <QFile>
#include <QImageWriter>

#include <algorithm>

namespace tessarin {

namespace {
// The density written into every PNG: Qt's own without a screen (100 dpi), as the command line
// has always written it. Left to Qt, a program with a screen would write that screen's, and the
// same picture would give other bytes in the dialog.
constexpr int kDotsPerMeter = 3937;
}  // namespace

bool WritePngFile(const QImage& image, const QString& path, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error = file.errorString();
    return false;
  }
  QImage fixedDensity = image;  // shares the pixels
  fixedDensity.setDotsPerMeterX(kDotsPerMeter);
  fixedDensity.setDotsPerMeterY(kDotsPerMeter);
  QImageWriter writer(&file, "PNG");
  const bool written = writer.write(fixedDensity);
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
