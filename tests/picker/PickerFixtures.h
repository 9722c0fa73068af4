#pragma once
// Pictures and folders the picker tests browse, written in code.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

namespace tessarin {
class CImagePreviewStatic;
}

namespace tessarin::testing {

// A square of side 2*half: red top left, green top right, blue bottom left, white bottom
// right, so that a stretch shows in every quadrant.
QImage Quadrants(int half);

bool SavePicture(const QImage& image, const QString& path, const char* format);

// Whether this process holds a descriptor open on the file.
bool HeldOpen(const QString& path);

// The test font, so that dialog units come out the same in every locale.
void UseTestFont();

// Success once the preview control has served its last request (at once when it has).
::testing::AssertionResult PreviewSettled(CImagePreviewStatic* preview);

}  // namespace tessarin::testing

#include <ostream>

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
