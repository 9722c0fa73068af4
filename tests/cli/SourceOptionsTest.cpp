// tessarin-convert's options that read the picture truer to its source: --auto-orient (the
// EXIF orientation applied), --colour-managed (an ICC profile into sRGB), --linear (scaling in
// linear light). Each against what the rules give, worked out here; without them, the picture
// as stored.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>

#include "tests/support/Process.h"
#include "tests/support/TestSupport.h"

namespace tessarin {
namespace {

using testing::CliRun;
using testing::RunConverter;
using testing::WithOrientation;
using testing::WriteWholeFile;

class SourceOptions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString Path(const QString& name) const { return m_dir.filePath(name); }

  // The one frame of `picture` at width x height in 24 bits, converted with `options`.
  QImage Converted(const QString& picture, int width, int height, const QStringList& options) {
    const CliRun run =
        RunConverter(QStringList{QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("1"),
                                 QStringLiteral("-W"), QString::number(width), QStringLiteral("-H"),
                                 QString::number(height), QStringLiteral("-o"), Path("work")} +
                         options + QStringList{picture},
                     m_dir.path());
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    return QImage(Path(QStringLiteral("work/0001.bmp"))).convertToFormat(QImage::Format_RGB32);
  }

  QTemporaryDir m_dir;
};

QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format, 100));
  return bytes;
}

bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string Text(QRgb c) {
  return "(" + std::to_string(qRed(c)) + ", " + std::to_string(qGreen(c)) + ", " +
         std::to_string(qBlue(c)) + ")";
}

// ---------------------------------------------------------------------------------------------
// Where the pixel shown at (x, y) is stored in a w x h picture, as EXIF defines orientations
// 1 to 8: as stored; mirrored; turned half way; flipped; transposed; turned a quarter
// clockwise; transversed; turned a quarter anticlockwise.
QPoint StoredAt(int orientation, int x, int y, int w, int h) {
  switch (orientation) {
    case 2:
      return {w - 1 - x, y};
    case 3:
      return {w - 1 - x, h - 1 - y};
    case 4:
      return {x, h - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {y, h - 1 - x};
    case 7:
      return {w - 1 - y, h - 1 - x};
    case 8:
      return {w - 1 - y, x};
    default:
      return {x, y};
  }
}

TEST_F(SourceOptions, HelpListsThemAfterThePanelOptions) {
  const CliRun run = RunConverter({QStringLiteral("--help")}, m_dir.path());
  ASSERT_EQ(run.status, 0);
  qsizetype at = run.out.indexOf(QStringLiteral("--dither <MODE>"));
  for (const char* option : {"--auto-orient", "--colour-managed", "--linear", "--timing"}) {
    const qsizetype next = run.out.indexOf(QLatin1String(option), at);
    EXPECT_GT(next, at) << option;
    at = next;
  }
}

TEST_F(SourceOptions, AutoOrientShowsTheJpegAsItsExifOrientationSays) {
  // Four blocks of 16 x 8, on JPEG's own block grid so that they keep their colours.
  QImage stored(32, 16, QImage::Format_RGB32);
  QPainter painter(&stored);
  painter.fillRect(0, 0, 16, 8, QColor(255, 0, 0));
  painter.fillRect(16, 0, 16, 8, QColor(0, 255, 0));
  painter.fillRect(0, 8, 16, 8, QColor(0, 0, 255));
  painter.fillRect(16, 8, 16, 8, QColor(255, 255, 255));
  painter.end();
  const QByteArray jpeg = Encoded(stored, "jpg");
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const QString path = Path(QStringLiteral("o%1.jpg").arg(orientation));
    ASSERT_TRUE(WriteWholeFile(path, WithOrientation(jpeg, orientation)));
    const bool turned = orientation >= 5;
    const int w = turned ? 16 : 32, h = turned ? 32 : 16;
    const QImage shown = Converted(path, w, h, {QStringLiteral("--auto-orient")});
    ASSERT_EQ(shown.size(), QSize(w, h));
    for (const auto& [x, y] :
         {std::pair{2, 2}, std::pair{w - 3, 2}, std::pair{2, h - 3}, std::pair{w - 3, h - 3}}) {
      const QPoint from = StoredAt(orientation, x, y, 32, 16);
      EXPECT_TRUE(Near(shown.pixel(x, y), stored.pixel(from), 8))
          << "at " << x << ", " << y << ": " << Text(shown.pixel(x, y));
    }
  }
  // Without the option the picture is taken as stored.
  EXPECT_TRUE(Near(Converted(Path(QStringLiteral("o6.jpg")), 32, 16, {}).pixel(2, 2),
                   stored.pixel(2, 2), 8));
}

// ---------------------------------------------------------------------------------------------
// Adobe RGB (1998) into sRGB by the colorimetry: its curve (563/256), its primaries to XYZ
// under D65, XYZ to linear sRGB, out of gamut clipped, the sRGB curve.

QRgb AdobeToSrgb(QRgb adobe) {
  const double gamma = 563.0 / 256.0;
  const double r = std::pow(qRed(adobe) / 255.0, gamma), g = std::pow(qGreen(adobe) / 255.0, gamma),
               b = std::pow(qBlue(adobe) / 255.0, gamma);
  const double x = 0.57667 * r + 0.18556 * g + 0.18823 * b;
  const double y = 0.29734 * r + 0.62736 * g + 0.07529 * b;
  const double z = 0.02703 * r + 0.07069 * g + 0.99134 * b;
  const std::array<double, 3> linear = {3.24097 * x - 1.53738 * y - 0.49861 * z,
                                        -0.96924 * x + 1.87597 * y + 0.04156 * z,
                                        0.05563 * x - 0.20398 * y + 1.05697 * z};
  std::array<int, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const double v = std::clamp(linear[std::size_t(i)], 0.0, 1.0);
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    out[std::size_t(i)] = int(std::lround(encoded * 255));
  }
  return qRgb(out[0], out[1], out[2]);
}

TEST_F(SourceOptions, ColourManagedConvertsAnIccProfileIntoSrgb) {
  const QRgb patch = qRgb(60, 170, 90);
  const QRgb expected = AdobeToSrgb(patch);
  ASSERT_TRUE(Near(expected, qRgb(0, 172, 84), 1)) << Text(expected);
  QImage adobe(16, 16, QImage::Format_RGB32);
  adobe.fill(patch);
  adobe.setColorSpace(QColorSpace::AdobeRgb);  // its profile goes into the file
  for (const char* format : {"png", "jpg"}) {
    SCOPED_TRACE(format);
    const QString path = Path(QStringLiteral("adobe.%1").arg(QLatin1String(format)));
    ASSERT_TRUE(WriteWholeFile(path, Encoded(adobe, format)));
    const QRgb managed = Converted(path, 4, 4, {QStringLiteral("--colour-managed")}).pixel(1, 1);
    EXPECT_TRUE(Near(managed, expected, 2)) << Text(managed) << " for " << Text(expected);
    const QRgb asStored = Converted(path, 4, 4, {}).pixel(1, 1);
    EXPECT_TRUE(Near(asStored, patch, 1)) << Text(asStored);
  }
}

// ---------------------------------------------------------------------------------------------

TEST_F(SourceOptions, LinearScalesFineDetailToTheGreyItShows) {
  // One-pixel black and white squares: half the light, which sRGB writes as 187.5, not 127.5.
  QImage checks(512, 512, QImage::Format_RGB32);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) checks.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : 0);
  const QString path = Path(QStringLiteral("checks.png"));
  ASSERT_TRUE(checks.save(path));
  const double half = 255 * (1.055 * std::pow(0.5, 1 / 2.4) - 0.055);
  for (const auto& [options, grey] :
       {std::pair{QStringList{QStringLiteral("--linear")}, half}, std::pair{QStringList{}, 127.5},
        std::pair{QStringList{QStringLiteral("--linear"), QStringLiteral("--fit=contain")},
                  half}}) {
    SCOPED_TRACE(options.join(u' ').toStdString());
    const QImage shrunk = Converted(path, 32, 32, options);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        ASSERT_NEAR(qGreen(shrunk.pixel(x, y)), grey, 1) << "at " << x << ", " << y;
  }
}

}  // namespace
}  // namespace tessarin
