// The stand-in for the window system, its part without widgets: paths of the program and
// device contexts drawing into a window's retained surface.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <climits>
#include <filesystem>

#include "platform/DeviceContext.h"
#include "platform/Paths.h"

namespace tessarin {
namespace {

// Runs path splitting and pixel drawing through tables of cases and a few single tests. A drawing
// test builds a window, takes a context with GetDC, draws, hands the context back with ReleaseDC,
// and then compares the window's snapshot with what it expects. SetPixel is first held to an image
// built by hand; the row tests then use SetPixel as their reference, so when both fail, look at
// the single-pixel cases first.
struct ExeDirCase {
  const char* name;
  QString exePath;
  QString directory;
  // googletest finds this by argument-dependent lookup and prints the case name in a failure
  // instead of the raw bytes of the struct.
  friend void PrintTo(const ExeDirCase& c, std::ostream* os) { *os << c.name; }
};

class ExeDirectory : public ::testing::TestWithParam<ExeDirCase> {};

TEST_P(ExeDirectory, EndsAfterTheLastSlash) {
  // The slash itself is kept, so a file name can be appended directly. QString treats null and
  // empty as equal, so the cases without a slash accept either.
  EXPECT_EQ(ExeDirectoryOf(GetParam().exePath), GetParam().directory);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExeDirectory,
    ::testing::Values(ExeDirCase{"Nested", QStringLiteral("/usr/lib/tessarin/tessarin"),
                                 QStringLiteral("/usr/lib/tessarin/")},
                      ExeDirCase{"Root", QStringLiteral("/tessarin"), QStringLiteral("/")},
                      ExeDirCase{"NoSlash", QStringLiteral("tessarin"), QString()},
                      ExeDirCase{"Empty", QString(), QString()},
                      ExeDirCase{"NonAscii", QString::fromUtf8("/home/\xE7\x94\xA8/bin/t"),
                                 QString::fromUtf8("/home/\xE7\x94\xA8/bin/")}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ModuleFileName, IsThisTestBinary) {
  const QString exe = GetModuleFileName();
  ASSERT_FALSE(exe.isEmpty());
  // canonical makes the path absolute and resolves links, so the expected side does not depend on
  // how the tests were started. It throws if the first argument does not name an existing file
  // from the current directory.
  EXPECT_EQ(std::filesystem::path(exe.toStdString()),
            std::filesystem::canonical(QCoreApplication::arguments().at(0).toStdString()));
  EXPECT_TRUE(QFileInfo(exe).isExecutable());
  EXPECT_TRUE(ExeDirectoryOf(exe).endsWith(u'/'));
}

// --- device contexts --------------------------------------------------------------------------

constexpr QRgb kBackground = 0xFF102030;
// Valid x runs from 0 to 4 and y from 0 to 3. The sides differ, so swapped axes show up at (4, 3).
constexpr QSize kClient(5, 4);

struct PixelCase {
  int x;
  int y;
  bool inside;
  friend void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << "(" << c.x << ", " << c.y << ")";
  }
};

class SetPixelClipping : public ::testing::TestWithParam<PixelCase> {};

TEST_P(SetPixelClipping, DrawsInsideTheClientAreaOnly) {
  const PixelCase& c = GetParam();
  MemoryWindow window(kClient, kBackground);
  HDC dc = GetDC(&window);
  ASSERT_NE(dc, nullptr);
  const COLORREF colour = RGB(0xAA, 0x55, 0x11);
  EXPECT_EQ(SetPixel(dc, c.x, c.y, colour), c.inside ? colour : CLR_INVALID);
  EXPECT_EQ(ReleaseDC(&window, dc), 1);

  // The whole image is compared, not one pixel, so a write that lands elsewhere is caught too:
  // unclipped, (5, 0) could spill into (0, 1).
  QImage expected(kClient, QImage::Format_RGB32);
  expected.fill(kBackground);
  if (c.inside) expected.setPixel(c.x, c.y, qRgb(0xAA, 0x55, 0x11));  // red from the low byte
  EXPECT_EQ(window.Snapshot(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetPixelClipping,
                         ::testing::Values(PixelCase{0, 0, true}, PixelCase{4, 3, true},
                                           PixelCase{2, 1, true}, PixelCase{-1, 0, false},
                                           PixelCase{0, -1, false}, PixelCase{5, 0, false},
                                           PixelCase{0, 4, false}, PixelCase{INT_MIN, 0, false},
                                           PixelCase{0, INT_MAX, false},
                                           PixelCase{INT_MAX, INT_MAX, false}));

struct RowCase {
  int x, y, count;
  friend void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.count << " from (" << c.x << ", " << c.y << ")";
  }
};

class SetPixelRowClipping : public ::testing::TestWithParam<RowCase> {};

// A row draws what SetPixel, pixel by pixel, draws.
TEST_P(SetPixelRowClipping, DrawsWhatSetPixelDrawsAndAsksOnlyForVisiblePixels) {
  const RowCase& c = GetParam();
  // The colour depends on the index, so a row clipped on the left must keep its numbering. With x
  // = -2, the pixel at x = 0 has index 2 and red 80, not index 0 and red 0.
  const auto colourOf = [](long long i) {
    return RGB(static_cast<std::uint8_t>(i * 40), static_cast<std::uint8_t>(i + 7), 0x33);
  };
  MemoryWindow byRow(kClient, kBackground), byPixel(kClient, kBackground);
  HDC rowDc = GetDC(&byRow), pixelDc = GetDC(&byPixel);
  int asked = 0;
  const int drawn = SetPixelRow(rowDc, c.x, c.y, c.count, [&](int i) {
    ++asked;
    return colourOf(i);
  });
  int expectedDrawn = 0;
  for (long long i = 0; i < c.count; ++i) {
    // The sum is taken in long long because x may start at INT_MAX, where adding 1 overflows an
    // int. Positions no int can hold are skipped, as SetPixel could not be asked for them.
    const long long x = c.x + i;
    if (x < INT_MIN || x > INT_MAX) continue;
    if (SetPixel(pixelDc, static_cast<int>(x), c.y, colourOf(i)) != CLR_INVALID) ++expectedDrawn;
  }
  ReleaseDC(&byRow, rowDc);
  ReleaseDC(&byPixel, pixelDc);
  EXPECT_EQ(drawn, expectedDrawn);
  // The callback must run once per drawn pixel and not for clipped ones; this keeps a huge count
  // cheap.
  EXPECT_EQ(asked, expectedDrawn);
  EXPECT_EQ(byRow.Snapshot(), byPixel.Snapshot());
}

// For example, 20 pixels from x = -3 on a client 5 wide leave indices 3 to 7 visible, so 5 are
// drawn and 5 asked for.
INSTANTIATE_TEST_SUITE_P(Cases, SetPixelRowClipping,
                         ::testing::Values(RowCase{0, 0, 5}, RowCase{1, 3, 3}, RowCase{-2, 1, 4},
                                           RowCase{3, 2, 9}, RowCase{-3, 0, 20}, RowCase{0, -1, 5},
                                           RowCase{0, 4, 5}, RowCase{2, 2, 0}, RowCase{5, 0, 3},
                                           RowCase{-9, 0, 3}, RowCase{INT_MIN, 0, 100},
                                           RowCase{INT_MAX, 0, 100}, RowCase{INT_MIN, INT_MAX, 5}));

TEST(DeviceContexts, AWindowWithoutClientAreaDrawsNothing) {
  // A default QSize is invalid (-1 by -1), yet the window still hands out a context.
  MemoryWindow window{QSize()};
  HDC dc = GetDC(&window);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(SetPixel(dc, 0, 0, RGB(1, 2, 3)), CLR_INVALID);
  EXPECT_EQ(SetPixelRow(dc, 0, 0, 10, [](int) { return RGB(1, 2, 3); }), 0);
  EXPECT_EQ(ReleaseDC(&window, dc), 1);
  EXPECT_TRUE(window.Snapshot().isNull());
}

TEST(DeviceContexts, OnlyTheirOwnWindowReleasesThem) {
  MemoryWindow a(kClient), b(kClient);
  EXPECT_EQ(GetDC(nullptr), nullptr);
  HDC dc = GetDC(&a);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(ReleaseDC(&b, dc), 0);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
  EXPECT_EQ(ReleaseDC(&a, nullptr), 0);
  // The three refused releases must leave the context held, so that its own window can still
  // release it.
  EXPECT_EQ(a.HeldContextCount(), 1u);
  EXPECT_EQ(ReleaseDC(&a, dc), 1);
  EXPECT_EQ(a.HeldContextCount(), 0u);
}

TEST(DeviceContexts, AHeldContextDrawsIntoTheResizedSurface) {
  MemoryWindow window(kClient, kBackground);
  HDC dc = GetDC(&window);
  SetPixel(dc, 1, 1, RGB(1, 2, 3));
  window.ResizeSurface(QSize(40, 30));
  // The context was taken at 5 by 4, so (39, 29) is reachable only if it follows the window's
  // current surface.
  EXPECT_EQ(SetPixel(dc, 39, 29, RGB(4, 5, 6)), RGB(4, 5, 6));
  window.ResizeSurface(QSize(2, 2));
  EXPECT_EQ(SetPixel(dc, 39, 29, RGB(7, 8, 9)), CLR_INVALID);
  ReleaseDC(&window, dc);
  const QImage surface = window.Snapshot();
  EXPECT_EQ(surface.size(), QSize(2, 2));
  EXPECT_EQ(surface.pixel(1, 1), qRgb(1, 2, 3));
  EXPECT_EQ(surface.pixel(0, 0), kBackground);
}

TEST(DeviceContexts, PaintingThroughOneContextKeepsTheOthersOnTheDrawnSurface) {
  MemoryWindow window(kClient, kBackground);
  HDC pixels = GetDC(&window);
  HDC painter = GetDC(&window);
  const QImage shown = window.Surface();  // a copy shares the pixels, as a widget's paint might
  // Writing while shown shares the pixels makes QImage detach, which moves the window's surface to
  // new memory. A context holding the old address would then draw into shown.
  painter->Surface().setPixel(0, 0, qRgb(9, 9, 9));
  SetPixel(pixels, 1, 0, RGB(1, 2, 3));
  ReleaseDC(&window, painter);
  ReleaseDC(&window, pixels);
  const QImage surface = window.Snapshot();
  EXPECT_EQ(surface.pixel(0, 0), qRgb(9, 9, 9));
  EXPECT_EQ(surface.pixel(1, 0), qRgb(1, 2, 3));
  EXPECT_EQ(shown.pixel(1, 0), kBackground);
}

class CountingWindow : public Window {
 public:
  using Window::Window;
  // Starts at zero and grows by one for each notification from the base class.
  int m_changes = 0;

 protected:
  void OnSurfaceChanged() override { ++m_changes; }
};

TEST(DeviceContexts, ReleasingAContextThatDrewTellsTheWindow) {
  CountingWindow window(kClient);
  ReleaseDC(&window, GetDC(&window));
  EXPECT_EQ(window.m_changes, 0);
  HDC dc = GetDC(&window);
  SetPixel(dc, 0, 0, RGB(1, 1, 1));
  // Drawing alone stays silent; the notice comes at release, so many pixels cost one notification.
  EXPECT_EQ(window.m_changes, 0);
  ReleaseDC(&window, dc);
  EXPECT_EQ(window.m_changes, 1);
}

}  // namespace
}  // namespace tessarin
