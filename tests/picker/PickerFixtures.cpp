#include "tests/picker/PickerFixtures.h"

#include <QPainter>

namespace tessarin::testing {

QImage Quadrants(int half) {
  QImage image(2 * half, 2 * half, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(0, 0, half, half, Qt::red);
  painter.fillRect(half, 0, half, half, Qt::green);
  painter.fillRect(0, half, half, half, Qt::blue);
  painter.fillRect(half, half, half, half, Qt::white);
  return image;
}

bool SavePicture(const QImage& image, const QString& path, const char* format) {
  return image.save(path, format, 100);
}

}  // namespace tessarin::testing
