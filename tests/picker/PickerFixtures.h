#pragma once
// Pictures and folders the picker tests browse, written in code.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "tests/support/TestSupport.h"
#include "tests/support/Widgets.h"

namespace tessarin {
class CImagePreviewStatic;
}

namespace tessarin::testing {

// A square of side 2*half: red top left, green top right, blue bottom left, white bottom
// right, so that a stretch shows in every quadrant.
QImage Quadrants(int half);

bool SavePicture(const QImage& image, const QString& path, const char* format);

// Success once the preview control has served its last request (at once when it has).
::testing::AssertionResult PreviewSettled(CImagePreviewStatic* preview);

// What the screen shows of the preview's client area: the window system's copy of the window,
// which only a repaint changes (grab() would paint the control anew).
QImage PaneOnScreen(const CImagePreviewStatic* preview);
// Success once the screen shows the preview's client area in its background colour alone.
::testing::AssertionResult BlankOnScreen(const CImagePreviewStatic* preview);

}  // namespace tessarin::testing
