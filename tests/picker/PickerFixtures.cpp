/*
 * Makes and saves the test pictures, and waits for a preview control to settle or for its area on
 * screen to turn blank. Both waits run the event loop, so queued repaints and finished loads are
 * handled meanwhile. Their results carry a message, which a failed assertion prints.
 */
#include "tests/picker/PickerFixtures.h"

#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "picker/ImagePreviewStatic.h"

namespace tessarin::testing {

QImage Quadrants(int half) {
  QImage image(2 * half, 2 * half, QImage::Format_RGB32);
  QPainter painter(&image);
  // The image starts uninitialised; these four fills cover every pixel, so with half = 20 the 40 x
  // 40 picture has no undefined ones.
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
  // A control already settled may have no signal left to send, and the spy would wait out its 20
  // seconds.
  if (preview->IsSettled()) return ::testing::AssertionSuccess();
  QSignalSpy settled(preview, &CImagePreviewStatic::PreviewSettled);
  if (!settled.wait(20000)) return ::testing::AssertionFailure() << "the preview never settled";
  return ::testing::AssertionSuccess();
}

QImage PaneOnScreen(const CImagePreviewStatic* preview) {
  const QWidget* window = preview->window();
  const QRect area = preview->contentsRect();
  // The grab takes its offset relative to the window, not to the control.
  const QPoint at = preview->mapTo(window, area.topLeft());
  return preview->screen()
      ->grabWindow(window->winId(), at.x(), at.y(), area.width(), area.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

::testing::AssertionResult BlankOnScreen(const CImagePreviewStatic* preview) {
  const QRgb background = preview->palette().color(QPalette::Window).rgb();
  QImage shown;
  const auto blank = [&] {
    shown = PaneOnScreen(preview);
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        if (shown.pixel(x, y) != background) return false;
      }
    }
    // A null grab has no rows and passes the loops above, so it must not count as blank.
    return !shown.isNull();
  };
  // A repaint asked for is done once the event loop comes round.
  if (QTest::qWaitFor(blank, 1000)) return ::testing::AssertionSuccess();
  if (shown.isNull()) return ::testing::AssertionFailure() << "nothing of the pane is on screen";
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      if (shown.pixel(x, y) != background) {
        return ::testing::AssertionFailure()
               << "the screen shows " << std::hex << shown.pixel(x, y) << " at " << std::dec << x
               << "," << y << " where the empty pane is " << std::hex << background;
      }
    }
  }
  return ::testing::AssertionFailure() << "the pane changed while it was looked at";
}

}  // namespace tessarin::testing
