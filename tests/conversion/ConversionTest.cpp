// The conversion run end to end, over the real imaging layer, frame reader and output stream:
// pictures made in code, a memory window for the echo, a temporary work directory.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/decode/DecoderCache.h"
#include "engine/decode/PictureFiles.h"
#include "engine/decode/SequencePicture.h"
#include "engine/output/OutputStream.h"
#include "engine/run/Conversion.h"
#include "engine/run/FramePipeline.h"
#include "tests/support/BmpFixture.h"
#include "tests/support/CCompile.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebpFixture.h"
#include "tools/GifFrames.h"

namespace tessarin {
namespace {

using testing::AnimatedWebp;
using testing::BitCountOf;
using testing::FilesIn;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

using testing::RecordingHost;

// Every host here echoes onto a window of the largest target size.
constexpr QSize kEchoWindow(800, 600);

using Frames = std::vector<std::pair<std::uint32_t, FrameResult>>;

Frames AllSaved(std::uint32_t count) {
  Frames frames;
  for (std::uint32_t n = 1; n <= count; ++n) frames.emplace_back(n, FrameResult::Saved);
  return frames;
}

const QByteArray kSeparator = testing::SeparatorLine();

QByteArray HeaderText(int width, int height, int frameCount) {
  return QStringLiteral(
             "#define LOGO_W\t%1\n#define LOGO_H\t%2\n#define FRAME_COUT\t\t%3\n"
             "uint16_t __devinitconst orb_animation_mask[] = {\n")
      .arg(width)
      .arg(height)
      .arg(frameCount)
      .toLatin1();
}

// logo.c cut at its separator lines: what stands before the first, and every frame block's
// words. `wellFormed` says the blocks hold only words and line ends and the file ends with
// the closing line.
struct Logo {
  QByteArray header;
  std::vector<std::vector<std::uint16_t>> blocks;
  bool wellFormed = false;
};

// The words of one frame block; false unless it holds nothing but "0xHHHH," words with a
// line end straight after every 16th.
bool ParseBlock(const QByteArray& block, std::vector<std::uint16_t>& words) {
  qsizetype at = 0;
  while (at < block.size()) {
    bool ok = block.mid(at, 2) == "0x" && at + 7 <= block.size() && block.at(at + 6) == ',';
    const std::uint16_t word =
        ok ? static_cast<std::uint16_t>(block.mid(at + 2, 4).toUInt(&ok, 16)) : 0;
    if (!ok || block.mid(at + 2, 4).toUpper() != block.mid(at + 2, 4)) return false;
    words.push_back(word);
    at += 7;
    const bool lineEnd = at < block.size() && block.at(at) == '\n';
    if (lineEnd != (words.size() % 16 == 0 && at < block.size())) return false;
    if (lineEnd) ++at;
  }
  return words.empty() || words.size() % 16 != 0 || block.endsWith('\n');
}

Logo ParseLogo(const QByteArray& text) {
  Logo logo;
  QByteArray body = text;
  logo.wellFormed = body.endsWith("};\n");
  if (logo.wellFormed) body.chop(3);
  qsizetype start = body.indexOf(kSeparator);
  logo.header = start < 0 ? body : body.left(start);
  while (start >= 0) {
    const qsizetype from = start + kSeparator.size();
    const qsizetype next = body.indexOf(kSeparator, from);
    std::vector<std::uint16_t> words;
    if (!ParseBlock(body.mid(from, next < 0 ? -1 : next - from), words)) logo.wellFormed = false;
    logo.blocks.push_back(std::move(words));
    start = next;
  }
  return logo;
}

std::uint32_t Le(const QByteArray& bytes, qsizetype at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
  return value;
}

// The words of a 16-bit frame file, top row first: a reading of our own, independent of the
// frame reader under test.
std::vector<std::uint16_t> WordsOfBmp(const QString& bmpPath) {
  const QByteArray bytes = ReadWholeFile(bmpPath);
  if (bytes.size() < 54 || Le(bytes, 28, 2) != 16) return {};
  const auto offBits = static_cast<qsizetype>(Le(bytes, 10, 4));
  const auto width = static_cast<std::int32_t>(Le(bytes, 18, 4));
  const auto height = static_cast<std::int32_t>(Le(bytes, 22, 4));
  const int rows = height < 0 ? -height : height;
  const qsizetype stride = ((16 * qsizetype{width} + 31) & ~qsizetype{31}) / 8;
  if (offBits + stride * rows > bytes.size()) return {};
  std::vector<std::uint16_t> words;
  for (int y = 0; y < rows; ++y) {
    const int stored = height > 0 ? rows - 1 - y : y;
    for (int x = 0; x < width; ++x)
      words.push_back(static_cast<std::uint16_t>(Le(bytes, offBits + stored * stride + 2 * x, 2)));
  }
  return words;
}

bool Near(QRgb a, QRgb b, int tolerance) {
  return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
         qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Four quadrants of colours that survive 5-6-5 unchanged.
constexpr QRgb kQuadrants[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                qRgb(255, 255, 255)};

QImage QuadrantPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  const int w = width / 2;
  const int h = height / 2;
  painter.fillRect(0, 0, w, h, QColor(kQuadrants[0]));
  painter.fillRect(w, 0, width - w, h, QColor(kQuadrants[1]));
  painter.fillRect(0, h, w, height - h, QColor(kQuadrants[2]));
  painter.fillRect(w, h, width - w, height - h, QColor(kQuadrants[3]));
  return image;
}

// Checks the quadrant colours at points away from the borders between them, and at the
// four corners (which a letterboxed or aspect-keeping stretch would leave black).
void ExpectQuadrants(const QImage& frame, int tolerance) {
  const int w = frame.width();
  const int h = frame.height();
  const QPoint points[4][2] = {{{w / 4, h / 4}, {0, 0}},
                               {{3 * w / 4, h / 4}, {w - 1, 0}},
                               {{w / 4, 3 * h / 4}, {0, h - 1}},
                               {{3 * w / 4, 3 * h / 4}, {w - 1, h - 1}}};
  for (int q = 0; q < 4; ++q) {
    for (const QPoint& p : points[q]) {
      EXPECT_TRUE(Near(frame.pixel(p), kQuadrants[q], tolerance))
          << "quadrant " << q << " at " << p.x() << "," << p.y() << ": " << std::hex
          << frame.pixel(p);
    }
  }
}

// Frame k of an animation: a background colour of its own and a white square that moves.
GifPicture MovingSquare(int frames, int width, int height, int seed = 0) {
  GifPicture gif = GifOf({width, height}, {});
  for (int k = 0; k < frames; ++k) {
    const QRgb background =
        qRgb((40 + 20 * k + seed) % 256, (200 - 15 * k) & 0xff, (90 + 37 * k + 3 * seed) % 256);
    GifFrame frame = SolidFrame(0, 0, width, height, background, 1);
    for (int y = 2; y < 10; ++y)
      for (int x = 0; x < 8; ++x)
        frame.pixels[y * width + (3 * k + x) % width] = qRgb(255, 255, 255);
    gif.frames.push_back(std::move(frame));
  }
  return gif;
}

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    host_.m_workDir = temp_.filePath(QStringLiteral("work"));
  }
  void TearDown() override { CloseOutputStream(); }

  QString Input(const QString& name) const { return temp_.filePath(name); }
  QString Frame(std::uint32_t n) const { return FrameBmpPath(host_.m_workDir + u'/', n); }
  QString LogoPath() const { return host_.m_workDir + QStringLiteral("/logo.c"); }

  QString WriteGif(const QString& name, const GifPicture& gif) const {
    const QString path = Input(name);
    EXPECT_TRUE(WriteGifFile(path, gif));
    return path;
  }

  // One conversion as the File button makes it: the run, then the closing line.
  Logo Convert(const QString& picture, int width, int height, std::uint8_t choice) {
    RunConversion(host_, picture, width, height, choice);
    CloseOutputStream();
    return ParseLogo(ReadWholeFile(LogoPath()));
  }

  QTemporaryDir temp_;
  RecordingHost host_{QString(), kEchoWindow};
};

TEST(FrameBmpPathTest, NumbersHaveAtLeastFourDigits) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {1, "w/0001.bmp"},    {12, "w/0012.bmp"},     {999, "w/0999.bmp"},
      {9999, "w/9999.bmp"}, {10000, "w/10000.bmp"}, {123456, "w/123456.bmp"}};
  for (const auto& [number, name] : cases)
    EXPECT_EQ(FrameBmpPath(QStringLiteral("w/"), number), QString::fromLatin1(name));
}

TEST(PixelFormatOfChoiceTest, ZeroAndOneAreTheirOwnEverythingElseIsArgb) {
  EXPECT_EQ(PixelFormatOfChoice(0), PixelFormat16bppRGB565);
  EXPECT_EQ(PixelFormatOfChoice(1), PixelFormat24bppRGB);
  for (int choice : {2, 3, 7, 128, 255})
    EXPECT_EQ(PixelFormatOfChoice(static_cast<std::uint8_t>(choice)), PixelFormat32bppARGB);
}

// Still pictures of each kind Qt writes, in each pixel format choice.
struct StillCase {
  const char* format;
  int tolerance;  // JPEG is lossy
};

class StillPictureTest : public ConversionTest,
                         public ::testing::WithParamInterface<std::tuple<StillCase, std::uint8_t>> {
};

TEST_P(StillPictureTest, GivesOneFrameInTheChosenFormat) {
  const auto [still, choice] = GetParam();
  const QString picture = Input(QStringLiteral("still.") + QString::fromLatin1(still.format));
  ASSERT_TRUE(QuadrantPicture(64, 32).save(picture, still.format, 95));
  constexpr int kWidth = 200;
  constexpr int kHeight = 100;

  const Logo logo = Convert(picture, kWidth, kHeight, choice);

  EXPECT_EQ(host_.m_runs, std::vector<RunResult>{RunResult::Completed});
  EXPECT_EQ(host_.NumberedFrames(), AllSaved(1));
  EXPECT_FALSE(QFileInfo::exists(Frame(2)));
  const int bits = choice == 0 ? 16 : choice == 1 ? 24 : 32;
  EXPECT_EQ(BitCountOf(Frame(1)), bits);

  // Qt's own BMP reader as the oracle for the file's pixels.
  const QImage frame(Frame(1));
  ASSERT_EQ(frame.size(), QSize(kWidth, kHeight));
  ExpectQuadrants(frame, still.tolerance);

  // The echo shows the file's pixels at the top left of the window; a 5-6-5 pixel in some
  // widening of its fields to 8 bits, so its top bits give the word back.
  const QImage echo = host_.m_window.Snapshot();
  const std::vector<std::uint16_t> words =
      bits == 16 ? WordsOfBmp(Frame(1)) : std::vector<std::uint16_t>{};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const QRgb shown = echo.pixel(x, y);
      if (bits == 16) {
        const auto asWord = static_cast<std::uint16_t>(
            (qRed(shown) >> 3) << 11 | (qGreen(shown) >> 2) << 5 | qBlue(shown) >> 3);
        ASSERT_EQ(asWord, words[y * kWidth + x]) << x << "," << y;
      } else {
        ASSERT_TRUE(Near(shown, frame.pixel(x, y), 0)) << x << "," << y;
      }
    }
  }

  EXPECT_TRUE(logo.wellFormed);
  EXPECT_EQ(logo.header, HeaderText(kWidth, kHeight, 1));
  ASSERT_EQ(logo.blocks.size(), 1u);
  EXPECT_EQ(logo.blocks[0].size(), bits == 16 ? std::size_t{kWidth * kHeight} : 0u);
  if (bits == 16) {
    EXPECT_EQ(logo.blocks[0], WordsOfBmp(Frame(1)));
  }

  // The run leaves the last frame converted, at its own size.
  ASSERT_NE(host_.m_conversion.m_pImage, nullptr);
  PixelFormat format = PixelFormatUndefined;
  GdipGetImagePixelFormat(host_.m_conversion.m_pImage.get(), &format);
  EXPECT_EQ(format, PixelFormatOfChoice(choice));
  EXPECT_EQ(host_.m_conversion.m_nFrameWidth, 64u);
  EXPECT_EQ(host_.m_conversion.m_nFrameHeight, 32u);
}

INSTANTIATE_TEST_SUITE_P(KindsTimesChoices, StillPictureTest,
                         ::testing::Combine(::testing::Values(StillCase{"png", 8},
                                                              StillCase{"jpg", 40},
                                                              StillCase{"bmp", 8}),
                                            ::testing::Values<std::uint8_t>(0, 1, 2, 7)),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).format) + "_choice" +
                                  std::to_string(std::get<1>(param.param));
                         });

TEST_F(ConversionTest, SmallPictureIsStretchedToFillTheTargetSize) {
  const QString picture = Input(QStringLiteral("small.png"));
  ASSERT_TRUE(QuadrantPicture(100, 50).save(picture));

  const Logo logo = Convert(picture, 800, 600, 0);

  EXPECT_EQ(logo.header, HeaderText(800, 600, 1));
  ASSERT_EQ(logo.blocks.size(), 1u);
  EXPECT_EQ(logo.blocks[0].size(), 800u * 600u);
  const QImage frame(Frame(1));
  ASSERT_EQ(frame.size(), QSize(800, 600));
  ExpectQuadrants(frame, 8);
}

TEST_F(ConversionTest, AnimatedGifGivesEveryFrameInOrder) {
  constexpr int kFrames = 12;
  const GifPicture gif = MovingSquare(kFrames, 48, 32);
  const QString picture = WriteGif(QStringLiteral("twelve.gif"), gif);

  const Logo logo = Convert(picture, 48, 32, 1);

  EXPECT_EQ(host_.m_runs, std::vector<RunResult>{RunResult::Completed});
  EXPECT_EQ(host_.NumberedFrames(), AllSaved(kFrames));
  EXPECT_EQ(logo.header, HeaderText(48, 32, kFrames));
  EXPECT_EQ(logo.blocks, std::vector<std::vector<std::uint16_t>>(kFrames));
  EXPECT_TRUE(logo.wellFormed);
  EXPECT_FALSE(QFileInfo::exists(Frame(kFrames + 1)));
  for (int k = 0; k < kFrames; ++k) {
    const QImage frame(Frame(k + 1));
    ASSERT_EQ(frame.size(), QSize(48, 32)) << "frame " << k + 1;
    const QRgb background = gif.frames[k].pixels[20 * 48 + 24];
    EXPECT_TRUE(Near(frame.pixel(24, 20), background, 2)) << "frame " << k + 1;
    EXPECT_TRUE(Near(frame.pixel((3 * k + 4) % 48, 6), qRgb(255, 255, 255), 2))
        << "frame " << k + 1;
  }
}

// The run loads the picture once per frame and once more to count; still every frame is
// decoded once, whether the picture is a large still or an animation.
TEST_F(ConversionTest, EveryFrameIsDecodedOncePerRun) {
  const QString still = Input(QStringLiteral("large.png"));
  // A still of over 16 megapixels, as cameras make them.
  ASSERT_TRUE(QuadrantPicture(4200, 4100).save(still));
  const QString animation = WriteGif(QStringLiteral("thirty.gif"), MovingSquare(30, 48, 32));
  const std::pair<QString, std::uint64_t> cases[] = {{still, 1}, {animation, 30}};
  for (const auto& [picture, frames] : cases) {
    const std::uint64_t before = imaging::DecodedFrameCount();
    Convert(picture, 40, 30, 0);
    EXPECT_EQ(imaging::DecodedFrameCount() - before, frames) << picture.toStdString();
  }
}

// The frames as a viewer shows them: each frame drawn over what its predecessor left, after
// that predecessor's disposal. Transparent pixels show what lies below; the screen starts
// transparent.
std::vector<QImage> ComposedFrames(const GifPicture& gif) {
  QImage canvas(gif.screenWidth, gif.screenHeight, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  std::vector<QImage> result;
  QImage beforePrevious;
  const GifFrame* previous = nullptr;
  for (const GifFrame& frame : gif.frames) {
    if (previous != nullptr && previous->disposal == 2) {
      for (int y = 0; y < previous->height; ++y)
        for (int x = 0; x < previous->width; ++x)
          canvas.setPixel(previous->left + x, previous->top + y, 0);
    } else if (previous != nullptr && previous->disposal == 3) {
      canvas = beforePrevious;
    }
    beforePrevious = canvas.copy();
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const QRgb pixel = frame.pixels[y * frame.width + x];
        if (qAlpha(pixel) != 0) canvas.setPixel(frame.left + x, frame.top + y, pixel);
      }
    }
    result.push_back(canvas.copy());
    previous = &frame;
  }
  return result;
}

TEST_F(ConversionTest, GifFramesAreComposedAsTheirDisposalSays) {
  // Every frame has a transparent pixel, so decoders agree on what "background" is.
  GifFrame keep = SolidFrame(0, 0, 24, 16, qRgb(200, 30, 30), 1);
  keep.pixels[0] = 0;
  GifFrame clear = SolidFrame(4, 2, 8, 6, qRgb(30, 200, 30), 2);
  for (int y = 0; y < 6; ++y) clear.pixels[y * 8] = 0;  // its left column shows the red
  GifFrame restore = SolidFrame(10, 6, 10, 8, qRgb(30, 30, 200), 3);
  restore.pixels[0] = 0;
  GifFrame over = SolidFrame(8, 4, 6, 6, qRgb(220, 220, 40), 1);
  over.pixels[7] = 0;
  GifFrame strip = SolidFrame(0, 12, 24, 4, 0, 0);
  for (int i = 0; i < 24 * 4; ++i)
    strip.pixels[i] = i % 5 == 0 ? 0 : qRgb(10 * (i % 24), 100 + i, 250 - 2 * i);
  const GifPicture gif = GifOf({24, 16}, {keep, clear, restore, over, strip});
  const QString picture = WriteGif(QStringLiteral("disposal.gif"), gif);

  const Logo logo = Convert(picture, 24, 16, 1);

  EXPECT_EQ(host_.NumberedFrames(), AllSaved(5));
  EXPECT_EQ(logo.blocks.size(), 5u);
  const std::vector<QImage> expected = ComposedFrames(gif);
  for (int k = 0; k < 5; ++k) {
    const QImage frame(Frame(k + 1));
    ASSERT_EQ(frame.size(), QSize(24, 16)) << "frame " << k + 1;
    int wrong = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 24; ++x) {
        // 24-bit frames: what is transparent becomes black.
        const QRgb want = expected[k].pixel(x, y);
        const QRgb opaque = qAlpha(want) == 0 ? qRgb(0, 0, 0) : want;
        if (!Near(frame.pixel(x, y), opaque, 2)) {
          if (++wrong <= 3)
            ADD_FAILURE() << "frame " << k + 1 << " at " << x << "," << y << ": " << std::hex
                          << frame.pixel(x, y) << " instead of " << opaque;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "frame " << k + 1;
  }
}

// Inputs that cannot be decoded at the start of a run: nothing is touched.
TEST_F(ConversionTest, UndecodablePictureTouchesNothing) {
  const QString broken = Input(QStringLiteral("broken.png"));
  ASSERT_TRUE(WriteWholeFile(broken, QByteArray("\x89PNG\r\n\x1a\n not really", 20)));
  const QString empty = Input(QStringLiteral("empty.gif"));
  ASSERT_TRUE(WriteWholeFile(empty, {}));
  const QString pictures[] = {broken, empty, Input(QStringLiteral("missing.jpg"))};

  for (const QString& picture : pictures) {
    SCOPED_TRACE(picture.toStdString());
    // No work directory yet: none is made.
    RecordingHost fresh(QString(), kEchoWindow);
    fresh.m_workDir = Input(QStringLiteral("never"));
    RunConversion(fresh, picture, 200, 100, 0);
    EXPECT_EQ(OutputStream(), nullptr);
    CloseOutputStream();
    EXPECT_FALSE(QFileInfo::exists(fresh.m_workDir));
    EXPECT_EQ(fresh.m_runs, std::vector<RunResult>{RunResult::PictureUnreadable});
    EXPECT_TRUE(fresh.m_frames.empty());
    EXPECT_EQ(fresh.m_conversion.m_pImage, nullptr);

    // An earlier run's files stay byte for byte.
    ASSERT_TRUE(testing::PlantEarlierRun(host_.m_workDir));
    Convert(picture, 200, 100, 0);
    EXPECT_TRUE(testing::EarlierRunIntact(host_.m_workDir));
  }
}

// A work directory that cannot be made: the run ends before its first frame and the loaded
// picture stays the current image.
TEST_F(ConversionTest, UnwritableWorkDirectoryEndsTheRunBeforeAnyFrame) {
  const QString picture = Input(QStringLiteral("still.png"));
  ASSERT_TRUE(QuadrantPicture(20, 10).save(picture));
  const QString aFile = Input(QStringLiteral("plain-file"));
  ASSERT_TRUE(WriteWholeFile(aFile, "not a folder"));
  // Running as root, permissions would not stop the run; a file in the way does.
  const QString workDirs[] = {aFile, aFile + QStringLiteral("/work"),
                              Input(QStringLiteral("no/such/parent/work"))};

  for (const QString& workDir : workDirs) {
    SCOPED_TRACE(workDir.toStdString());
    RecordingHost host(QString(), kEchoWindow);
    host.m_workDir = workDir;
    RunConversion(host, picture, 200, 100, 0);
    EXPECT_EQ(OutputStream(), nullptr);
    EXPECT_TRUE(CloseOutputStream());
    EXPECT_EQ(host.m_runs, std::vector<RunResult>{RunResult::OutputUnopenable});
    EXPECT_TRUE(host.m_frames.empty());
    EXPECT_NE(host.m_conversion.m_pImage, nullptr);
    EXPECT_EQ(host.m_conversion.m_nFrameCount, 1u);
    EXPECT_EQ(host.m_conversion.m_nFrameIndex, 0u);
  }
  EXPECT_EQ(ReadWholeFile(aFile), "not a folder");
}

TEST_F(ConversionTest, PictureThatVanishesReplacesNothing) {
  Convert(WriteGif(QStringLiteral("earlier.gif"), MovingSquare(2, 40, 20, 7)), 200, 100, 0);
  const auto earlier = FilesIn(host_.m_workDir);
  ASSERT_EQ(earlier.size(), 3u);
  const QString picture = WriteGif(QStringLiteral("vanishing.gif"), MovingSquare(4, 40, 20));
  RecordingHost host(host_.m_workDir, kEchoWindow);
  // Frame 2 is loaded only after frame 1 is told: no frames in flight.
  host.m_threads = 1;
  host.m_onFrame = [&](std::uint32_t frameNumber, FrameResult) {
    if (frameNumber == 1) QFile::remove(picture);
  };

  RunConversion(host, picture, 200, 100, 0);

  EXPECT_EQ(OutputStream(), nullptr) << "the run closes what it opened";
  EXPECT_EQ(host.NumberedFrames(), (Frames{{1, FrameResult::Saved}, {2, FrameResult::LoadFailed}}));
  EXPECT_EQ(host.m_runs, std::vector<RunResult>{RunResult::ReloadFailed});
  EXPECT_EQ(host.m_conversion.m_pImage, nullptr);
  EXPECT_EQ(FilesIn(host_.m_workDir), earlier);
}

TEST_F(ConversionTest, FrameThatCannotBeSavedReplacesNothingAndTheRunGoesOn) {
  const QString picture = WriteGif(QStringLiteral("three.gif"), MovingSquare(3, 40, 20));
  // A folder where frame 2's file should go: the save fails even for root.
  ASSERT_TRUE(QDir().mkpath(Frame(2)));

  Convert(picture, 200, 100, 0);

  EXPECT_EQ(host_.NumberedFrames(),
            (Frames{{1, FrameResult::Saved}, {2, FrameResult::NotSaved}, {3, FrameResult::Saved}}));
  EXPECT_EQ(host_.m_runs, std::vector<RunResult>{RunResult::FramesMissing});
  // A logo.c without frame 2's words would be read past its end.
  EXPECT_EQ(FilesIn(host_.m_workDir), (std::map<QString, QByteArray>{}));
  EXPECT_TRUE(QFileInfo(Frame(2)).isDir());
}

TEST_F(ConversionTest, ShorterRunReplacesItsFramesAndLeavesTheRestOfAnEarlierRun) {
  const QString longer = WriteGif(QStringLiteral("five.gif"), MovingSquare(5, 40, 20));
  const QString shorter = WriteGif(QStringLiteral("two.gif"), MovingSquare(2, 40, 20, 99));
  Convert(longer, 200, 100, 0);
  std::vector<QByteArray> before;
  for (std::uint32_t n = 1; n <= 5; ++n) before.push_back(ReadWholeFile(Frame(n)));

  RecordingHost second(QString(), kEchoWindow);
  second.m_workDir = host_.m_workDir;
  RunConversion(second, shorter, 200, 100, 0);
  CloseOutputStream();

  EXPECT_EQ(second.NumberedFrames(), AllSaved(2));
  const Logo logo = ParseLogo(ReadWholeFile(LogoPath()));
  EXPECT_EQ(logo.header, HeaderText(200, 100, 2));
  ASSERT_EQ(logo.blocks.size(), 2u);
  for (std::uint32_t n = 1; n <= 2; ++n) {
    EXPECT_NE(ReadWholeFile(Frame(n)), before[n - 1]) << "frame " << n;
    EXPECT_EQ(logo.blocks[n - 1], WordsOfBmp(Frame(n))) << "frame " << n;
  }
  for (std::uint32_t n = 3; n <= 5; ++n) EXPECT_EQ(ReadWholeFile(Frame(n)), before[n - 1]);
}

// The real consumer: the C compiler reads logo.c, and what it reads is the frame files'
// pixels. An odd width gives every stored row a padding word and blocks that end mid-line.
TEST_F(ConversionTest, LogoOfAnAnimationCompilesToTheFramesWords) {
  GifPicture gif = MovingSquare(6, 40, 30);
  for (int k = 0; k < 6; ++k)  // a many-coloured stripe per frame
    for (int x = 0; x < 40; ++x)
      gif.frames[k].pixels[25 * 40 + x] = qRgb(6 * x, 255 - 6 * x, 40 * k);
  const QString picture = WriteGif(QStringLiteral("six.gif"), gif);
  constexpr int kWidth = 203;
  constexpr int kHeight = 101;

  const Logo logo = Convert(picture, kWidth, kHeight, 0);
  ASSERT_EQ(host_.NumberedFrames(), AllSaved(6));
  EXPECT_TRUE(logo.wellFormed);

  std::vector<std::uint16_t> frameWords;
  for (std::uint32_t n = 1; n <= 6; ++n) {
    const std::vector<std::uint16_t> words = WordsOfBmp(Frame(n));
    ASSERT_EQ(words.size(), std::size_t{kWidth * kHeight}) << "frame " << n;
    frameWords.insert(frameWords.end(), words.begin(), words.end());
  }

  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const testing::CompileResult compiled = testing::CompileLogo(LogoPath(), scratch.path());
  EXPECT_TRUE(compiled.ok) << compiled.output.toStdString();
  const testing::LogoDump dump = testing::DumpLogo(LogoPath(), scratch.path());
  ASSERT_TRUE(dump.compile.ok) << dump.compile.output.toStdString();
  EXPECT_EQ(dump.width, kWidth);
  EXPECT_EQ(dump.height, kHeight);
  EXPECT_EQ(dump.frameCount, 6);
  EXPECT_TRUE(dump.words == frameWords) << dump.words.size() << " words";
}

// A still whose every row and column differs, so a band or block out of place shows.
QImage DetailedPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x)
      row[x] = qRgb((x * 255) / width, (y * 255) / height, ((x ^ y) * 7 + (x * y) / 97) & 0xff);
  }
  return image;
}

QByteArray Encoded(const QImage& image, const char* format, int quality = -1) {
  return testing::EncodedImage(image, format, quality);
}

// Frames in flight change nothing of what a run gives: its files, its echo, and what its host
// is told in which order are those of a run that does one frame after another.
struct ThreadsCase {
  const char* name;
  // The picture file's bytes; or, for a folder, each of its files by name.
  std::vector<std::pair<QString, QByteArray>> (*files)();
  int width;
  int height;
  std::uint8_t choice;
  bool frame2Blocked = false;  // a folder stands where frame 2's file goes
};

void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }

using NamedFiles = std::vector<std::pair<QString, QByteArray>>;

NamedFiles OneFile(const char* name, QByteArray bytes) {
  return {{QString::fromLatin1(name), std::move(bytes)}};
}

QByteArray Animation() { return WriteGif(MovingSquare(12, 48, 32)); }

const ThreadsCase kThreadsCases[] = {
    {"animation_rgb565", [] { return OneFile("picture.gif", Animation()); }, 200, 100, 0},
    {"animation_rgb888_enlarged", [] { return OneFile("picture.gif", Animation()); }, 800, 600, 1},
    {"animation_argb_shrunk", [] { return OneFile("picture.gif", Animation()); }, 24, 16, 2},
    {"still", [] { return OneFile("picture.gif", WriteGif(MovingSquare(1, 300, 200, 5))); }, 200,
     100, 0},
    {"frame_not_saved", [] { return OneFile("picture.gif", Animation()); }, 200, 100, 0, true},
    {"damaged_last_frame",
     [] {
       const QByteArray gif = Animation();
       return OneFile("picture.gif", gif.left(gif.size() - 10));
     },
     200, 100, 0},
    // Decoded in bands side by side where there are threads.
    {"jpeg_2_megapixels",
     [] { return OneFile("picture.jpg", Encoded(DetailedPicture(1920, 1200), "jpg", 90)); }, 800,
     600, 1},
    // Its image data inflated ahead on a thread of its own.
    {"png_still",
     [] { return OneFile("picture.png", Encoded(DetailedPicture(1500, 1000), "png")); }, 800, 600,
     1},
    {"animated_webp",
     [] {
       std::vector<QImage> frames;
       for (int k = 0; k < 6; ++k) {
         QImage frame(64, 40, QImage::Format_RGB32);
         frame.fill(qRgb(30 * k, 200 - 25 * k, 90));
         QPainter(&frame).fillRect(6 * k, 8, 12, 12, Qt::white);
         frames.push_back(std::move(frame));
       }
       return OneFile("picture.webp", AnimatedWebp(frames));
     },
     200, 100, 0},
    // Stills of several kinds and sizes and an animation, decoded ahead where there are threads.
    {"folder",
     [] {
       NamedFiles files;
       for (int i = 1; i <= 3; ++i) {
         const QImage still = DetailedPicture(40 + 30 * i, 30 + 10 * i).mirrored(i == 2, i == 3);
         files.emplace_back(QStringLiteral("%1.png").arg(i), Encoded(still, "png"));
       }
       files.emplace_back(QStringLiteral("4.gif"), WriteGif(MovingSquare(5, 48, 32, 3)));
       files.emplace_back(QStringLiteral("5.jpg"), Encoded(DetailedPicture(300, 200), "jpg", 90));
       files.emplace_back(QStringLiteral("6.png"), Encoded(QuadrantPicture(20, 10), "png"));
       return files;
     },
     200, 100, 0},
};

class PipelinedRunTest : public ConversionTest, public ::testing::WithParamInterface<ThreadsCase> {
 protected:
  struct Result {
    std::map<QString, QByteArray> files;
    std::vector<std::tuple<std::uint32_t, FrameResult, QString>> frames;
    std::vector<RunResult> runs;
    std::vector<QString> runReasons;
    QImage echo;
  };

  // The picture's files, written once; several make a folder, converted as the command line
  // converts one.
  void WritePicture() {
    const NamedFiles files = GetParam().files();
    const QString dir = files.size() > 1 ? Input(QStringLiteral("folder")) : temp_.path();
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const auto& [name, bytes] : files) {
      ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
      ASSERT_TRUE(WriteWholeFile(dir + u'/' + name, bytes));
    }
    if (files.size() > 1) {
      m_folder = imaging::PictureFilesIn(dir);
      ASSERT_EQ(m_folder.size(), files.size());
    } else {
      m_path = dir + u'/' + files.front().first;
    }
  }

  // failStartsAfter: thread starts fail after this many (never when negative).
  Result RunWith(unsigned threads, int failStartsAfter = -1) {
    const ThreadsCase& c = GetParam();
    QDir(host_.m_workDir).removeRecursively();
    if (c.frame2Blocked) {
      EXPECT_TRUE(QDir().mkpath(Frame(2)));
    }
    imaging::Picture picture(m_path);
    if (!m_folder.isEmpty()) {
      std::shared_ptr<imaging::SequencePicture> sequence;
      EXPECT_EQ(imaging::SequencePicture::Open(m_folder, threads, sequence), Ok);
      picture = imaging::Picture(std::move(sequence));
    }
    RecordingHost host(host_.m_workDir, kEchoWindow);
    host.m_threads = threads;
    imaging::FailThreadStartsAfterForTesting(failStartsAfter);
    RunConversion(host, picture, c.width, c.height, c.choice);
    imaging::FailThreadStartsAfterForTesting(-1);
    CloseOutputStream();
    Result result{
        FilesIn(host_.m_workDir), {}, host.m_runs, host.m_runReasons, host.m_window.Snapshot()};
    for (const auto& frame : host.m_frameLog)
      result.frames.emplace_back(frame.number, frame.result, frame.reason);
    return result;
  }

  QString m_path;
  QStringList m_folder;
};

TEST_P(PipelinedRunTest, GivesWhatOneThreadGives) {
  ASSERT_NO_FATAL_FAILURE(WritePicture());
  const Result one = RunWith(1);
  ASSERT_FALSE(one.frames.empty());
  // Also with workers asked for and none, or only one, to be had.
  const std::pair<unsigned, int> runs[] = {{3, -1}, {16, -1}, {4, 0}, {4, 1}};
  for (const auto& [threads, failStartsAfter] : runs) {
    SCOPED_TRACE(::testing::Message()
                 << threads << " threads, thread starts failing after " << failStartsAfter);
    const Result many = RunWith(threads, failStartsAfter);
    EXPECT_TRUE(many.files == one.files);
    EXPECT_EQ(many.frames, one.frames);
    EXPECT_EQ(many.runs, one.runs);
    EXPECT_EQ(many.runReasons, one.runReasons);
    EXPECT_EQ(many.echo, one.echo);
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PipelinedRunTest, ::testing::ValuesIn(kThreadsCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tessarin
