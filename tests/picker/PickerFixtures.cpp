#include "tests/picker/PickerFixtures.h"

#include <QPainter>
#include <QSignalSpy>

#include "picker/ImagePreviewStatic.h"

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

::testing::AssertionResult PreviewSettled(CImagePreviewStatic* preview) {
  if (preview->IsSettled()) return ::testing::AssertionSuccess();
  QSignalSpy settled(preview, &CImagePreviewStatic::PreviewSettled);
  if (!settled.wait(20000)) return ::testing::AssertionFailure() << "the preview never settled";
  return ::testing::AssertionSuccess();
}

}  // namespace tessarin::testing
