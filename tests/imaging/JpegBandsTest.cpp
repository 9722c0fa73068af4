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

// Where the first scan's entropy-coded data meets the next marker: a restart marker inside
// the scan, or the marker after it.
qsizetype MarkerAfterFirstScan(const QByteArray& jpeg) {
  const qsizetype scan = jpeg.indexOf(QByteArray::fromHex("ffda"));
  const auto header =
      static_cast<qsizetype>(std::uint8_t(jpeg[scan + 2]) << 8 | std::uint8_t(jpeg[scan + 3]));
  for (qsizetype at = scan + 2 + header; at + 1 < jpeg.size(); ++at)
    if (std::uint8_t(jpeg[at]) == 0xFF && jpeg[at + 1] != 0 && std::uint8_t(jpeg[at + 1]) != 0xFF)
      return at;
  return -1;
}

QByteArray WithBytesBeforeAMarker(const QByteArray& jpeg) {
  return QByteArray(jpeg).insert(MarkerAfterFirstScan(jpeg), QByteArray(212, '\x55'));
}

QByteArray CutInItsScan(const QByteArray& jpeg) {
  const qsizetype scan = jpeg.indexOf(QByteArray::fromHex("ffda"));
  return jpeg.left(scan + (jpeg.size() - scan) / 2);
}

struct DamageCase {
  const char* name;
  JpegMakeUp makeUp;
  QByteArray (*damage)(const QByteArray&);
  const char* words;  // libjpeg's, for its first warning
};

const DamageCase kDamageCases[] = {
    {"bytes_before_a_restart_marker", {2, 2, 3}, WithBytesBeforeAMarker, "Corrupt JPEG data: "},
    {"progressive_bytes_before_a_restart_marker",
     {2, 2, 3, true},
     WithBytesBeforeAMarker,
     "Corrupt JPEG data: "},
    {"progressive_bytes_before_the_next_scan",
     {2, 2, 0, true},
     WithBytesBeforeAMarker,
     "Corrupt JPEG data: "},
    {"bytes_before_the_end_marker", {}, WithBytesBeforeAMarker, "Corrupt JPEG data: "},
    // Grey goes to Qt's reader alone: libjpeg reads it through again for its warnings.
    {"grey_bytes_before_the_end_marker",
     {1, 1, 0, false, JpegColours::Grey},
     WithBytesBeforeAMarker,
     "Corrupt JPEG data: "},
    {"cut_in_its_scan", {}, CutInItsScan, "Corrupt JPEG data: premature end of data segment"},
    {"progressive_cut_in_its_scan",
     {2, 2, 0, true},
     CutInItsScan,
     "Corrupt JPEG data: premature end of data segment"},
};

class JpegDamageTest : public ::testing::TestWithParam<DamageCase> {};

// Qt's reader says nothing of what libjpeg warns of; the decoder tells it, in libjpeg's words,
// while the pixels stay the reader's.
TEST_P(JpegDamageTest, IsToldInLibjpegsWordsOverQtsPixels) {
  const DamageCase& c = GetParam();
  const QByteArray whole = JpegOf(Scene(333, 701), c.makeUp);
  ASSERT_FALSE(whole.isEmpty());
  ASSERT_GT(MarkerAfterFirstScan(whole), 0);
  const QByteArray bytes = c.damage(whole);
  TempFolder folder;
  const QString path = folder.File(QStringLiteral("picture.jpg"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
  file.close();
  const QImage expected = QImageReader(path).read();
  ASSERT_FALSE(expected.isNull());
  QString damageAtOne;
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::shared_ptr<imaging::Decoder> decoder;
    ASSERT_EQ(imaging::Decoder::Open(path, threads, decoder), Ok);
    EXPECT_EQ(decoder->FirstFrame().format(), expected.format());
    EXPECT_TRUE(decoder->FirstFrame() == expected);
    const QString damage = decoder->FirstFrameDamage();
    EXPECT_TRUE(damage.contains(QLatin1String(c.words))) << damage.toStdString();
    if (threads == 1) damageAtOne = damage;
    EXPECT_EQ(damage, damageAtOne);
  }
  // The same words whether the bands or a reading of its own found them.
  EXPECT_EQ(damageAtOne.mid(damageAtOne.indexOf(QLatin1String(c.words))),
            imaging::ReadJpegThrough(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size()))
                .damage);
}

INSTANTIATE_TEST_SUITE_P(Damage, JpegDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(JpegDamage, NoneInAWholeFileOfAnyMakeUp) {
  for (const BandCase& c : kBandCases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = JpegOf(Scene(97, 131), c.makeUp);
    const imaging::JpegWarnings warnings =
        imaging::ReadJpegThrough(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                 static_cast<std::size_t>(bytes.size()));
    EXPECT_TRUE(warnings.readThrough);
    EXPECT_EQ(warnings.damage, QString());
  }
}

}  // namespace
}  // namespace tessarin::testing
