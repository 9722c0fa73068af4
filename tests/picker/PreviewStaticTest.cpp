#include <gtest/gtest.h>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "engine/imaging/Imaging.h"
#include "engine/imaging/PreviewDecode.h"
#include "picker/ImagePreviewStatic.h"
#include "tests/picker/PickerFixtures.h"

namespace tessarin {
namespace {

using testing::ResetCounter;

class CountingPreview : public CImagePreviewStatic {
 public:
  using CImagePreviewStatic::CImagePreviewStatic;
  int draws = 0;
  void DrawItem() override {
    ++draws;
    CImagePreviewStatic::DrawItem();
  }
};

class PreviewStaticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_picture = Path("quadrants.png");
    ASSERT_TRUE(testing::SavePicture(testing::Quadrants(20), m_picture, "PNG"));
    m_preview = new CountingPreview(&m_parent);
    m_preview->setGeometry(0, 0, 202, 102);  // a 200 x 100 client area inside the border
    m_parent.resize(240, 140);
    m_preview->InitGraphics();
  }
  QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
  QImage ClientArea() const { return m_preview->grab(m_preview->contentsRect()).toImage(); }
  void Load(const QString& path) {
    m_preview->LoadPreview(path);
    ASSERT_TRUE(testing::PreviewSettled(m_preview));
  }
  void Refresh() {
    m_preview->RefreshPreview();
    ASSERT_TRUE(testing::PreviewSettled(m_preview));
  }
  void Show() {
    m_parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_parent));
  }

  QTemporaryDir m_dir;
  QString m_picture;
  ResetCounter m_parent;
  CountingPreview* m_preview = nullptr;
};

struct LoadCase {
  const char* name;
  QString (*make)(const QDir& dir);  // the path to load
  bool loads;
  QSize size;
};

QString SaveIn(const QDir& dir, const char* name, const QImage& image, const char* format) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  return testing::SavePicture(image, path, format) ? path : QString();
}

QImage Grey(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::gray);
  return image;
}

const LoadCase kLoadCases[] = {
    {"Jpeg",
     [](const QDir& d) { return SaveIn(d, "photo.jpg", testing::Quadrants(16), "JPEG"); },
     true,
     {32, 32}},
    {"Bmp",
     [](const QDir& d) { return SaveIn(d, "still.bmp", testing::Quadrants(3), "BMP"); },
     true,
     {6, 6}},
    {"Missing", [](const QDir& d) { return d.filePath(QStringLiteral("gone.png")); }, false, {}},
    {"Folder", [](const QDir& d) { return d.absolutePath() + QLatin1Char('/'); }, false, {}},
    {"NotAPicture",
     [](const QDir& d) {
       const QString p = d.filePath(QStringLiteral("notes.png"));
       QFile f(p);
       return f.open(QIODevice::WriteOnly) && f.write("plain text, no picture") > 0 ? p : QString();
     },
     false,
     {}},
    {"Wide65534",
     [](const QDir& d) { return SaveIn(d, "wide.png", Grey(65534, 1), "PNG"); },
     true,
     {65534, 1}},
    {"Wide65535",
     [](const QDir& d) { return SaveIn(d, "wide.png", Grey(65535, 1), "PNG"); },
     false,
     {}},
    {"High65535",
     [](const QDir& d) { return SaveIn(d, "high.png", Grey(1, 65535), "PNG"); },
     false,
     {}},
    {"PathLongerThanBuffer",
     [](const QDir& d) {
       return d.absolutePath() + QLatin1Char('/') +
              QString(static_cast<qsizetype>(MAX_PATH), QLatin1Char('a'));
     },
     false,
     {}},
};

class PreviewLoadTest : public PreviewStaticTest, public ::testing::WithParamInterface<LoadCase> {};

// Each case starts from a picture on show: a failure must drop it, a success replace it.
TEST_P(PreviewLoadTest, LoadOutcome) {
  const LoadCase& c = GetParam();
  Load(m_picture);
  ASSERT_NE(m_preview->Bitmap(), nullptr);
  const QString path = c.make(QDir(m_dir.path()));
  ASSERT_FALSE(path.isEmpty());

  Load(path);

  EXPECT_EQ(m_parent.resets, c.loads ? 0 : 1);
  if (c.loads) {
    ASSERT_NE(m_preview->Bitmap(), nullptr);
    EXPECT_EQ(m_preview->File(), path);
    EXPECT_EQ(m_preview->PictureSize(), c.size);
    // Never more pixels than the pane shows.
    EXPECT_EQ(m_preview->Bitmap()->size(), c.size.boundedTo(QSize(200, 100)));
    EXPECT_EQ(m_preview->Bitmap()->format(), QImage::Format_RGB888);
    EXPECT_FALSE(testing::HeldOpen(path));
  } else {
    EXPECT_EQ(m_preview->Bitmap(), nullptr);
    EXPECT_TRUE(m_preview->File().isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PreviewLoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(PreviewStaticTest, RefreshWithNothingLoadedSendsNothing) {
  Refresh();
  EXPECT_EQ(m_parent.resets, 0);
  // A missing file fails before LoadPreview returns.
  m_preview->LoadPreview(Path("missing.png"));
  ASSERT_EQ(m_parent.resets, 1);
  Refresh();
  EXPECT_EQ(m_parent.resets, 1);
  EXPECT_EQ(m_preview->Bitmap(), nullptr);
}

// The preview is a copy: the file may go while it shows; the next refresh then fails.
TEST_F(PreviewStaticTest, DeletedFileKeepsPreviewUntilRefresh) {
  Show();
  const QString copy = Path("copy.png");
  ASSERT_TRUE(QFile::copy(m_picture, copy));
  Load(copy);
  Refresh();
  ASSERT_NE(m_preview->Bitmap(), nullptr);
  EXPECT_EQ(m_preview->File(), copy);
  EXPECT_FALSE(testing::HeldOpen(copy));
  ASSERT_TRUE(QFile::remove(copy));

  EXPECT_EQ(ClientArea().pixelColor(50, 25), QColor(Qt::red));
  EXPECT_EQ(m_parent.resets, 0);

  Refresh();
  EXPECT_EQ(m_parent.resets, 1);
  EXPECT_EQ(m_preview->Bitmap(), nullptr);
  EXPECT_TRUE(m_preview->File().isEmpty());
}

// A square picture in a control twice as wide as high fills it: the aspect is not kept.
TEST_F(PreviewStaticTest, PaintsStretchedToClientArea) {
  Show();
  ASSERT_EQ(m_preview->contentsRect().size(), QSize(200, 100));
  Load(m_picture);

  const QImage shown = ClientArea();
  ASSERT_EQ(shown.size(), QSize(200, 100));
  const struct {
    QPoint at;
    QColor colour;
  } samples[] = {{{2, 2}, Qt::red},      {{197, 2}, Qt::green}, {{2, 97}, Qt::blue},
                 {{197, 97}, Qt::white}, {{60, 30}, Qt::red},   {{140, 70}, Qt::white}};
  for (const auto& s : samples) {
    EXPECT_EQ(shown.pixelColor(s.at), s.colour) << s.at.x() << "," << s.at.y();
  }
}

// A load asks for a repaint, and so does a failed one: the screen then shows the empty pane,
// not the picture the window system kept.
TEST_F(PreviewStaticTest, FailedLoadRepaintsTheEmptyPane) {
  Show();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  Load(m_picture);
  const int shown = m_preview->draws;
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_preview->draws > shown; }));
  ASSERT_FALSE(testing::BlankOnScreen(m_preview));
  const int draws = m_preview->draws;

  m_preview->LoadPreview(Path("missing.png"));
  EXPECT_TRUE(testing::BlankOnScreen(m_preview));
  EXPECT_GT(m_preview->draws, draws);
}

// Without a drawing surface the picture still loads; nothing is painted.
TEST(PreviewStaticNoSurface, LoadsWithoutGraphics) {
  QTemporaryDir dir;
  const QString picture = dir.filePath(QStringLiteral("p.png"));
  ASSERT_TRUE(testing::SavePicture(testing::Quadrants(4), picture, "PNG"));
  ResetCounter parent;
  auto* preview = new CImagePreviewStatic(&parent);
  preview->resize(50, 50);
  preview->LoadPreview(picture);
  preview->WaitForPreview();
  EXPECT_NE(preview->Bitmap(), nullptr);
  EXPECT_FALSE(preview->HasGraphics());
  const QImage shown = preview->grab(preview->contentsRect()).toImage();
  EXPECT_EQ(shown.pixelColor(10, 10), preview->palette().color(QPalette::Window));
}

// A photo far larger than the pane: decoded off the event loop's thread, which keeps running
// meanwhile, and at the pane's size. Leaving it for a small picture shows the small one, and
// the photo's picture never shows up afterwards.
TEST_F(PreviewStaticTest, LargePhotoLoadsWhileTheEventLoopRunsAndCanBeLeft) {
  Show();
  QImage photo(4000, 3000, QImage::Format_RGB32);
  photo.fill(Qt::darkGreen);
  {
    QPainter painter(&photo);
    for (int x = 0; x < photo.width(); x += 64) painter.fillRect(x, 0, 32, 3000, Qt::yellow);
  }
  const QString large = Path("large.jpg");
  ASSERT_TRUE(photo.save(large, "JPEG", 90));

  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(0);
  m_preview->LoadPreview(large);
  EXPECT_FALSE(m_preview->IsSettled()) << "decoded before LoadPreview returned";
  ASSERT_TRUE(testing::PreviewSettled(m_preview));
  EXPECT_GE(ticks, 3) << "the event loop stood still while the photo was decoded";
  ASSERT_NE(m_preview->Bitmap(), nullptr);
  EXPECT_EQ(m_preview->PictureSize(), QSize(4000, 3000));
  EXPECT_EQ(m_preview->Bitmap()->size(), QSize(200, 100));

  // Off to another picture while a second photo is being decoded.
  const QString other = Path("other.jpg");
  ASSERT_TRUE(photo.save(other, "JPEG", 80));
  m_preview->LoadPreview(other);
  QCoreApplication::processEvents();  // its decoding starts
  m_preview->LoadPreview(m_picture);
  ASSERT_TRUE(testing::PreviewSettled(m_preview));
  ASSERT_TRUE(CImagePreviewStatic::WaitForDecoders(20000));
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(m_preview->File(), m_picture);
  EXPECT_EQ(ClientArea().pixelColor(50, 25), QColor(Qt::red));
  EXPECT_EQ(m_parent.resets, 0);
}

// Each request is decoded once; one made again for an unchanged file shows what was decoded,
// and a file changed since is decoded anew.
TEST_F(PreviewStaticTest, UnchangedFilesAreNotDecodedAgain) {
  const QString second = Path("second.bmp");
  ASSERT_TRUE(testing::SavePicture(testing::Quadrants(5), second, "BMP"));
  const auto decodes = [] { return imaging::PreviewDecodeCount(); };
  const std::uint64_t before = decodes();
  // Several requests in one go, as one selection change makes them: the last is served.
  m_preview->LoadPreview(second);
  m_preview->LoadPreview(m_picture);
  m_preview->LoadPreview(second);
  ASSERT_TRUE(testing::PreviewSettled(m_preview));
  EXPECT_EQ(m_preview->File(), second);
  EXPECT_EQ(decodes() - before, 1u);
  Load(m_picture);
  Load(second);
  Refresh();
  Load(m_picture);
  EXPECT_EQ(decodes() - before, 2u);

  ASSERT_TRUE(testing::SavePicture(testing::Quadrants(7), m_picture, "PNG"));
  Load(m_picture);
  EXPECT_EQ(decodes() - before, 3u);
  EXPECT_EQ(m_preview->PictureSize(), QSize(14, 14));
}

}  // namespace
}  // namespace tessarin
