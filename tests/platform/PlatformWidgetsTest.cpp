// The stand-in for the window system, its part for the dialogs: the widget that shows a
// window's surface, and dialog units.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

#include "platform/DeviceContext.h"
#include "platform/widgets/DialogTemplate.h"
#include "platform/widgets/SurfaceWidget.h"

namespace tessarin {
namespace {

// --- the widget that shows a surface ---------------------------------------------------------

TEST(SurfaceWidgetShows, DrawnPixelsSurviveRepaintsAndResizes) {
  SurfaceWidget widget;
  widget.resize(120, 90);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  const QPoint origin = widget.contentsRect().topLeft();
  EXPECT_EQ(widget.GetClientSize(), widget.contentsRect().size());

  HDC dc = GetDC(&widget);
  for (int x = 0; x < 10; ++x) SetPixel(dc, x, 3, RGB(255, 0, 0));
  SetPixel(dc, 0, 0, RGB(0, 0, 255));
  EXPECT_EQ(ReleaseDC(&widget, dc), 1);

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "after drawing" : "after a repaint and a resize");
    const QImage shown = widget.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(origin + QPoint(0, 0))), QColor(0, 0, 255));
    EXPECT_EQ(QColor(shown.pixel(origin + QPoint(9, 3))), QColor(255, 0, 0));
    EXPECT_NE(QColor(shown.pixel(origin + QPoint(10, 3))), QColor(255, 0, 0));
    widget.resize(160, 120);
    widget.repaint();
  }
  EXPECT_EQ(widget.GetClientSize(), widget.contentsRect().size());
}

// --- dialog units ----------------------------------------------------------------------------
// Every test of a dialog's geometry maps the template's dialog units with these two; here they
// are held to figures worked out by hand.

// Fonts at a pixel size, so that the screen's resolution does not matter, with what the font
// measures on this system; a different font file shows as such, not as wrong units.
struct BaseUnitsCase {
  const char* family;
  int pixelSize;
  bool bold;
  int alphabetAdvance;  // of "A".."Z" followed by "a".."z"
  int height;
  QSize units;  // the advance averaged over the 52 letters and rounded, and the height
  friend void PrintTo(const BaseUnitsCase& c, std::ostream* os) {
    *os << c.family << " " << c.pixelSize << "px" << (c.bold ? " bold" : "");
  }
};

class DialogBaseUnitsOf : public ::testing::TestWithParam<BaseUnitsCase> {};

TEST_P(DialogBaseUnitsOf, AFontOfKnownMetrics) {
  const BaseUnitsCase& c = GetParam();
  QFont font(QString::fromLatin1(c.family));
  font.setPixelSize(c.pixelSize);
  font.setBold(c.bold);
  ASSERT_EQ(QFontInfo(font).family(), QLatin1String(c.family)) << "the font is not installed";
  const QFontMetrics metrics(font);
  ASSERT_EQ(metrics.horizontalAdvance(
                QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
            c.alphabetAdvance)
      << "the font measures differently here";
  ASSERT_EQ(metrics.height(), c.height) << "the font measures differently here";
  EXPECT_EQ(DialogBaseUnits(font), c.units);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, DialogBaseUnitsOf,
    ::testing::Values(BaseUnitsCase{"DejaVu Sans", 11, false, 353, 13, {7, 13}},   // 6.79
                      BaseUnitsCase{"DejaVu Sans", 12, false, 385, 14, {7, 14}},   // 7.40
                      BaseUnitsCase{"DejaVu Sans", 12, true, 434, 14, {8, 14}},    // 8.35
                      BaseUnitsCase{"DejaVu Sans", 16, false, 514, 19, {10, 19}},  // 9.88
                      BaseUnitsCase{"DejaVu Serif", 13, true, 483, 15, {9, 15}},   // 9.29
                      BaseUnitsCase{"DejaVu Sans Mono", 12, false, 375, 14, {7, 14}}),
    [](const auto& p) {
      std::string name = QString::fromLatin1(p.param.family).remove(u' ').toStdString();
      return name + std::to_string(p.param.pixelSize) + (p.param.bold ? "Bold" : "");
    });

struct MapCase {
  QSize units;
  QRect dialogUnits;
  QRect pixels;  // x and width times units.width / 4, y and height times units.height / 8,
                 // fractions dropped
  friend void PrintTo(const MapCase& c, std::ostream* os) {
    *os << c.units.width() << "x" << c.units.height() << " (" << c.dialogUnits.x() << ", "
        << c.dialogUnits.y() << ", " << c.dialogUnits.width() << ", " << c.dialogUnits.height()
        << ")";
  }
};

class MapDialogRectTo : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapDialogRectTo, Pixels) {
  EXPECT_EQ(MapDialogRect(GetParam().dialogUnits, GetParam().units), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(Cases, MapDialogRectTo,
                         ::testing::Values(MapCase{{4, 8}, {1, 2, 3, 4}, {1, 2, 3, 4}},
                                           MapCase{{8, 16}, {7, 49, 448, 184}, {14, 98, 896, 368}},
                                           MapCase{{7, 14}, {7, 49, 448, 184}, {12, 85, 784, 322}},
                                           MapCase{{7, 14}, {346, 20, 50, 14}, {605, 35, 87, 24}},
                                           MapCase{{7, 13}, {4, 68, 95, 82}, {7, 110, 166, 133}},
                                           MapCase{{6, 13}, {0, 0, 0, 0}, {0, 0, 0, 0}}));

struct FontCase {
  const char* name;
  const char* fontName;  // as the template names it
  int pointSize;
  int weight;
  bool italic;
  const char* family;  // empty: the application's
  bool bold;
  friend void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }
};

class DialogFontOf : public ::testing::TestWithParam<FontCase> {};

TEST_P(DialogFontOf, ATemplate) {
  const FontCase& c = GetParam();
  DialogTemplate dialogTemplate{};
  dialogTemplate.fontName = QString::fromLatin1(c.fontName);
  dialogTemplate.pointSize = c.pointSize;
  dialogTemplate.weight = c.weight;
  dialogTemplate.italic = c.italic;
  const QFont font = DialogFont(dialogTemplate);
  EXPECT_EQ(font.family(),
            *c.family == '\0' ? QApplication::font().family() : QString::fromLatin1(c.family));
  EXPECT_EQ(font.pointSize(), c.pointSize);
  EXPECT_EQ(font.bold(), c.bold);
  EXPECT_EQ(font.italic(), c.italic);
}

INSTANTIATE_TEST_SUITE_P(Templates, DialogFontOf,
                         ::testing::Values(FontCase{"ShellDialogFont", "MS Shell Dlg", 9, 0, false,
                                                    "", false},
                                           FontCase{"ShellDialogFontNormalWeight", "MS Shell Dlg",
                                                    8, 400, false, "", false},
                                           FontCase{"NamedBoldItalic", "DejaVu Serif", 10, 700,
                                                    true, "DejaVu Serif", true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tessarin
