// Several picture files as one picture of the imaging layer, and the run over it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "engine/run/Conversion.h"
#include "engine/decode/DecoderCache.h"
#include "engine/core/FailureReason.h"
#include "engine/output/OutputStream.h"
#include "engine/decode/Picture.h"
#include "engine/decode/PictureFiles.h"
#include "engine/decode/SequencePicture.h"
#include "tests/support/TestSupport.h"
#include "tools/GifWriter.h"

namespace tessarin {
namespace {

using imaging::Picture;
using imaging::SequencePicture;

class SequenceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString Still(const QString& name, QRgb colour, QSize size = {3, 2}) const {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = m_dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  QString Animation(const QString& name, const std::vector<QRgb>& colours) const {
    GifPicture picture;
    picture.screenWidth = 3;
    picture.screenHeight = 2;
    for (QRgb c : colours) {
      GifFrame frame;
      frame.width = 3;
      frame.height = 2;
      frame.disposal = 1;
      frame.pixels.assign(6, c);
      picture.frames.push_back(frame);
    }
    const QString path = m_dir.filePath(name);
    EXPECT_TRUE(WriteGifFile(path, picture));
    return path;
  }

  QTemporaryDir m_dir;
};

QRgb Colour(GpImage* image) { return ToQImage(image).pixel(0, 0) | 0xFF000000u; }

TEST_F(SequenceTest, FramesAreTheFilesFramesOneAfterAnother) {
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
             white = qRgb(255, 255, 255);
  std::shared_ptr<SequencePicture> sequence;
  ASSERT_EQ(SequencePicture::Open({Still(QStringLiteral("a.png"), red),
                                   Animation(QStringLiteral("b.gif"), {green, white, green}),
                                   Still(QStringLiteral("c.png"), blue, {5, 4})},
                                  1, sequence),
            Ok);
  const Picture picture(sequence);
  imaging::DecoderCache cache;

  BitmapPtr image;
  ASSERT_EQ(imaging::LoadPicture(picture, cache, image), Ok);
  GUID dimension{};
  ASSERT_EQ(GdipImageGetFrameDimensionsList(image.get(), &dimension, 1), Ok);
  EXPECT_EQ(dimension, FrameDimensionTime);
  std::uint32_t count = 0;
  ASSERT_EQ(GdipImageGetFrameCount(image.get(), &dimension, &count), Ok);
  EXPECT_EQ(count, 5u);

  const std::vector<QRgb> expected = {red, green, white, green, blue};
  // In order as a run takes them, then backwards, each from a fresh load.
  for (const std::uint32_t n : {0u, 1u, 2u, 3u, 4u, 3u, 2u, 0u, 1u}) {
    SCOPED_TRACE(n);
    BitmapPtr loaded;
    ASSERT_EQ(imaging::LoadPicture(picture, cache, loaded), Ok);
    ASSERT_EQ(GdipImageSelectActiveFrame(loaded.get(), &FrameDimensionTime, n), Ok);
    EXPECT_EQ(Colour(loaded.get()), expected[n]);
    std::uint32_t width = 0;
    GdipGetImageWidth(loaded.get(), &width);
    EXPECT_EQ(width, n == 4 ? 5u : 3u);
  }
  EXPECT_EQ(GdipImageSelectActiveFrame(image.get(), &FrameDimensionTime, 5), InvalidParameter);
}

// More files than are decoded ahead, an animation among them: frames asked for in order, then
// jumps past what was decoded ahead and back.
TEST_F(SequenceTest, FilesDecodedAheadGiveTheirFramesInAnyOrder) {
  QStringList files;
  std::vector<QRgb> expected;
  for (int i = 0; i < 10; ++i) {
    const QRgb colour = qRgb(20 * i, 255 - 20 * i, (i * 97) % 256);
    if (i == 4) {
      const std::vector<QRgb> frames = {colour, qRgb(1, 2, 3), colour};
      files << Animation(QStringLiteral("%1.gif").arg(i), frames);
      expected.insert(expected.end(), frames.begin(), frames.end());
    } else {
      files << Still(QStringLiteral("%1.png").arg(i), colour);
      expected.push_back(colour);
    }
  }
  std::shared_ptr<SequencePicture> sequence;
  ASSERT_EQ(SequencePicture::Open(files, 4, sequence), Ok);
  ASSERT_EQ(sequence->FrameCount(), expected.size());
  const Picture picture(sequence);
  imaging::DecoderCache cache;

  std::vector<std::uint32_t> order(expected.size());
  std::iota(order.begin(), order.end(), 0u);
  order.insert(order.end(), {11u, 1u, 5u, 6u, 0u, 7u, 11u, 2u, 3u});
  for (const std::uint32_t n : order) {
    SCOPED_TRACE(n);
    BitmapPtr loaded;
    ASSERT_EQ(imaging::LoadPicture(picture, cache, loaded), Ok);
    ASSERT_EQ(GdipImageSelectActiveFrame(loaded.get(), &FrameDimensionTime, n), Ok);
    EXPECT_EQ(Colour(loaded.get()), expected[n]);
  }
}

TEST_F(SequenceTest, OpeningFailsAsTheFirstUnreadableFileDoes) {
  const QString good = Still(QStringLiteral("good.png"), 0);
  const QString missing = m_dir.filePath(QStringLiteral("missing.png"));
  BitmapPtr alone;
  const Status aloneStatus = GdipCreateBitmapFromFile(missing, alone);
  const QString aloneReason = imaging::TakeFailureReason(aloneStatus);

  std::shared_ptr<SequencePicture> sequence;
  const Status status = SequencePicture::Open({good, missing, good}, 1, sequence);
  EXPECT_EQ(status, aloneStatus);
  EXPECT_EQ(imaging::TakeFailureReason(status), aloneReason);
  EXPECT_EQ(sequence, nullptr);
}

class RunHost final : public ConversionHost {
 public:
  explicit RunHost(QString dir) : m_dir(std::move(dir)) {}
  QString GetWorkDirectory() const override { return m_dir; }
  HWND GetEchoWindow() override { return &m_window; }
  void OnFrameDone(std::uint32_t n, FrameResult result, const QString& reason) override {
    frames.push_back({n, result, reason});
  }
  struct Done {
    std::uint32_t n;
    FrameResult result;
    QString reason;
  };
  std::vector<Done> frames;
  const MemoryWindow& Echo() const { return m_window; }

 private:
  QString m_dir;
  MemoryWindow m_window{QSize(8, 8)};
};

TEST_F(SequenceTest, FileThatVanishesAfterOpeningLosesOnlyItsFrame) {
  const QString vanishing = Still(QStringLiteral("b.png"), qRgb(0, 255, 0));
  std::shared_ptr<SequencePicture> sequence;
  ASSERT_EQ(SequencePicture::Open({Still(QStringLiteral("a.png"), qRgb(255, 0, 0)),
                                   Still(QStringLiteral("c.png"), qRgb(0, 0, 255)), vanishing,
                                   Still(QStringLiteral("d.png"), qRgb(255, 255, 255))},
                                  1, sequence),
            Ok);
  ASSERT_TRUE(QFile::remove(vanishing));

  RunHost host(m_dir.filePath(QStringLiteral("work")));
  RunConversion(host, Picture(std::move(sequence)), 3, 2, 0);
  ASSERT_TRUE(CloseOutputStream());
  ASSERT_EQ(host.frames.size(), 4u);
  for (const RunHost::Done& done : host.frames) {
    SCOPED_TRACE(done.n);
    EXPECT_EQ(done.result, done.n == 3 ? FrameResult::NotSaved : FrameResult::Saved);
    EXPECT_EQ(done.reason.contains(vanishing), done.n == 3) << done.reason.toStdString();
  }
  // The last frame echoed is the last file's, white (as 5-6-5 holds it); with a frame missing,
  // the run puts no file in place.
  EXPECT_EQ(host.Echo().Snapshot().pixel(0, 0) & 0xF8FCF8, 0xF8FCF8u);
  EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("work/0004.bmp"))));
}

TEST(NaturalOrderTest, DigitsCompareAsNumbersAndEveryNameHasOnePlace) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"2.png", "10.png"},  {"frame9.png", "frame10.png"}, {"a.png", "b.png"},
      {"B1.png", "b2.png"}, {"a02.png", "a2.png"},         {"shot 1 b.png", "shot 1 c.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    EXPECT_TRUE(imaging::NaturalLess(QString::fromUtf8(c.before), QString::fromUtf8(c.after)));
    EXPECT_FALSE(imaging::NaturalLess(QString::fromUtf8(c.after), QString::fromUtf8(c.before)));
  }
}

TEST_F(SequenceTest, FolderGivesItsPictureFilesInNaturalOrder) {
  for (const char* name : {"10.png", "2.jpg", "1.gif", "notes.txt", ".hidden.png", "README"})
    ASSERT_TRUE(testing::WriteWholeFile(m_dir.filePath(QString::fromLatin1(name)), "x"));
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("3.png")));
  QStringList names;
  for (const QString& path : imaging::PictureFilesIn(m_dir.path()))
    names << QFileInfo(path).fileName();
  EXPECT_EQ(names, (QStringList{QStringLiteral("1.gif"), QStringLiteral("2.jpg"),
                                QStringLiteral("10.png")}));
}

}  // namespace
}  // namespace tessarin
