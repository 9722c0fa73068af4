// JPEGs decoded in bands against Qt's reader, pixel for pixel: the bands must give exactly what
// the reader gives, whatever the make-up of the file and wherever the bands meet.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cstring>

#include "engine/core/FrameThreads.h"
#include "engine/decode/DecoderCache.h"
#include "engine/decode/JpegBands.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tools/JpegWriter.h"

namespace tessarin::testing {
namespace {

using imaging::DecodeJpegInBands;

constexpr std::int64_t kNoLimit = std::int64_t{1} << 40;

// Gradients under scattered colours: upsampling and the transforms have something to round,
// and a seam between bands would show.
QImage Scene(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const unsigned noise =
          (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u);
      row[x] = qRgb((x * 255 / width + static_cast<int>(noise % 61)) & 255,
                    (y * 255 / height) ^ static_cast<int>((noise >> 8) % 37), (x + y) & 255);
    }
  }
  return image;
}

QImage QtsDecode(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer, "jpeg").read();
}

// Every byte of every row, the fourth byte of each pixel too.
::testing::AssertionResult SamePixels(const QImage& expected, const QImage& actual) {
  if (expected.format() != actual.format() || expected.size() != actual.size())
    return ::testing::AssertionFailure() << "format or size differs";
  const auto rowBytes = static_cast<std::size_t>(expected.width()) * 4;
  for (int y = 0; y < expected.height(); ++y) {
    if (std::memcmp(expected.constScanLine(y), actual.constScanLine(y), rowBytes) != 0)
      return ::testing::AssertionFailure() << "row " << y << " differs";
  }
  return ::testing::AssertionSuccess();
}

struct BandCase {
  const char* name;
  JpegMakeUp makeUp;
  int width;
  int height;
  bool taken;  // decoded in bands; otherwise left to Qt's reader
};

const BandCase kBandCases[] = {
    {"ycc420", {}, 333, 701, true},
    {"ycc422", {2, 1}, 333, 701, true},
    {"ycc440", {1, 2}, 333, 701, true},
    {"ycc444", {1, 1}, 333, 701, true},
    {"ycc411", {4, 1}, 333, 701, true},
    {"restart_markers", {2, 2, 3}, 333, 701, true},
    {"rows_not_filling_the_last_group", {2, 2}, 97, 515, true},
    {"progressive", {2, 2, 0, true}, 333, 701, true},
    {"rgb_untransformed", {1, 1, 0, false, JpegColours::Rgb}, 333, 701, true},
    {"grey", {1, 1, 0, false, JpegColours::Grey}, 333, 701, false},
    {"cmyk", {1, 1, 0, false, JpegColours::Cmyk}, 333, 701, false},
};

class JpegBandsTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(JpegBandsTest, GiveQtsPixelsWhereverTheBandsMeet) {
  const BandCase& c = GetParam();
  const QByteArray bytes = JpegOf(Scene(c.width, c.height), c.makeUp);
  ASSERT_FALSE(bytes.isEmpty());
  const QImage expected = QtsDecode(bytes);
  ASSERT_FALSE(expected.isNull());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    QImage banded;
    ASSERT_EQ(
        DecodeJpegInBands(data, static_cast<std::size_t>(bytes.size()), threads, kNoLimit, banded),
        c.taken);
    if (c.taken)
      EXPECT_TRUE(SamePixels(expected, banded));
    else
      EXPECT_TRUE(banded.isNull());
  }
}

INSTANTIATE_TEST_SUITE_P(MakeUps, JpegBandsTest, ::testing::ValuesIn(kBandCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(JpegBands, LeaveToQtWhatTheyCannotDecodeWhole) {
  const QByteArray whole = JpegOf(Scene(200, 600));
  const auto* data = reinterpret_cast<const std::uint8_t*>(whole.constData());
  const auto size = static_cast<std::size_t>(whole.size());
  QImage image;
  // Cut short: libjpeg warns and makes up the rest, which is Qt's reader's to make.
  EXPECT_FALSE(DecodeJpegInBands(data, size / 2, 4, kNoLimit, image));
  EXPECT_TRUE(image.isNull());
  // Beyond the allocation limit: Qt's reader refuses it in its own words.
  EXPECT_FALSE(DecodeJpegInBands(data, size, 4, 200 * 600 * 4 - 1, image));
  EXPECT_TRUE(DecodeJpegInBands(data, size, 4, 200 * 600 * 4, image));
  // Not a JPEG at all, or only its first bytes.
  const std::uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J'};
  EXPECT_FALSE(DecodeJpegInBands(junk, sizeof junk, 4, kNoLimit, image));
  EXPECT_FALSE(DecodeJpegInBands(data, 0, 4, kNoLimit, image));
}

// Through the decoder a run uses, with the run's threads: whole files in bands, a file cut
// short as Qt's reader gives it, with its damage told.
TEST(JpegBands, TheRunsDecoderGivesQtsFramesWholeOrCutShort) {
  TempFolder folder;
  const QByteArray whole = JpegOf(Scene(333, 701));
  for (const qsizetype length : {whole.size(), whole.size() * 2 / 3}) {
    SCOPED_TRACE(length);
    const QByteArray bytes = whole.left(length);
    const QString path = folder.File(QStringLiteral("picture%1.jpg").arg(length));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(threads);
      const std::uint64_t bandsBefore = imaging::JpegBandsDecoded();
      std::shared_ptr<imaging::Decoder> decoder;
      ASSERT_EQ(imaging::Decoder::Open(path, threads, decoder), Ok);
      EXPECT_TRUE(SamePixels(QImageReader(path).read(), decoder->FirstFrame()));
      EXPECT_EQ(decoder->FirstFrameDamage().isEmpty(), length == whole.size());
      // A whole file goes in as many bands as the threads and its 701 rows allow (5 of 128
      // rows, so 4 at 4 threads); one cut short goes to Qt's reader alone.
      EXPECT_EQ(imaging::JpegBandsDecoded() - bandsBefore, length == whole.size() ? threads : 0u);
    }
  }
}

}  // namespace
}  // namespace tessarin::testing
