// Animations through the whole run: GIF and APNG frames as their composition rules make them,
// word for word in logo.c; frames that cannot be decoded; a picture that changes under the run;
// the delays and loop count a picture gives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <functional>
#include <optional>

#include "cli/ExitStatus.h"
#include "engine/output/OutputStream.h"
#include "engine/run/Conversion.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/Process.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "tools/GifFrames.h"
#include "tools/GifWriter.h"
#include "tools/PngWriter.h"

namespace tessarin {
namespace {

using testing::ComposeGif;
using testing::ReadWholeFile;
using testing::TempFolder;
using testing::Words565;
using testing::WriteWholeFile;

// Red and blue are multiples of 8 and green of 4, so these colours lose nothing when cut to
// RGB565.
constexpr QRgb kRed = qRgb(248, 0, 0), kGreen = qRgb(0, 252, 0), kBlue = qRgb(0, 0, 248);
constexpr QRgb kWhite = qRgb(248, 252, 248), kYellow = qRgb(248, 252, 0);
constexpr QRgb kCyan = qRgb(0, 252, 248), kGrey = qRgb(120, 124, 128);

using RunHost = testing::RecordingHost;

// The words of every frame block of logo.c, in order.
std::vector<std::vector<quint16>> LogoBlocks(const QByteArray& text) {
  const QByteArray separator = "/" + QByteArray(109, '*') + "/\n";
  std::vector<std::vector<quint16>> blocks;
  // Text before the first separator is skipped, and text without any separator gives no blocks,
  // which the tests of failed runs expect.
  for (qsizetype at = text.indexOf(separator); at >= 0;) {
    const qsizetype from = at + separator.size();
    at = text.indexOf(separator, from);
    // A length of -1 takes the rest of the text, so the last block also holds whatever closes the
    // file; that does no harm as long as it contains no "0x".
    const QByteArray block = text.mid(from, at < 0 ? -1 : at - from);
    std::vector<quint16> words;
    // Takes the four hex digits after each prefix, so "0xF800" gives 63488, then searches on from
    // just past that prefix.
    for (qsizetype w = block.indexOf("0x"); w >= 0; w = block.indexOf("0x", w + 2))
      words.push_back(quint16(block.mid(w + 2, 4).toUInt(nullptr, 16)));
    blocks.push_back(std::move(words));
  }
  return blocks;
}

// The run at the picture's own size, in RGB565, as the File button makes it.
std::vector<std::vector<quint16>> Convert(RunHost& host, const QString& picture, int width,
                                          int height) {
  RunConversion(host, picture, width, height, 0);
  // The stream is closed before logo.c is read back, so that the text compared is the finished
  // file.
  CloseOutputStream();
  return LogoBlocks(ReadWholeFile(host.m_workDir + QStringLiteral("/logo.c")));
}

void ExpectFramesAre(const std::vector<std::vector<quint16>>& blocks,
                     const std::vector<QImage>& expected) {
  // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves just this
  // helper, and the calling test goes on.
  ASSERT_EQ(blocks.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k)
    EXPECT_EQ(blocks[k], Words565(expected[k])) << "frame " << k + 1;
}

// ---------------------------------------------------------------------------------------------
// GIF: each picture's frames against the rules written out plainly (ComposeGif).

GifFrame Indexed(int left, int top, int width, int height, std::vector<std::uint8_t> indices,
                 std::vector<QRgb> palette, int transparentIndex = -1) {
  // The indices run row by row, width times height of them. An empty palette leaves the frame to
  // the picture's global colour table, and disposal 1 keeps the frame on the screen unless the
  // caller changes it.
  GifFrame frame;
  frame.left = left;
  frame.top = top;
  frame.width = width;
  frame.height = height;
  frame.disposal = 1;
  frame.indices = std::move(indices);
  frame.palette = std::move(palette);
  frame.transparentIndex = transparentIndex;
  return frame;
}

// A frame of many colours: every row and column differs.
GifFrame Pattern(int left, int top, int width, int height, int disposal, int seed) {
  GifFrame frame = SolidFrame(left, top, width, height, 0, disposal);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      frame.pixels[std::size_t(y) * width + x] = qRgb(
          (40 * x + seed) % 256 & 0xF8, (30 * y + 3 * seed) % 256 & 0xFC, (x * y * 8) % 256 & 0xF8);
  return frame;
}

// Leaves the global palette empty; a case that needs one fills it in afterwards.
GifPicture Screen(int width, int height, std::vector<GifFrame> frames) {
  GifPicture gif;
  gif.screenWidth = width;
  gif.screenHeight = height;
  gif.frames = std::move(frames);
  return gif;
}

// The picture is built by a plain function pointer when the test runs, so the lambdas in the table
// cannot capture anything.
struct CompositionCase {
  const char* name;
  GifPicture (*make)();
};

const CompositionCase kCompositionCases[] = {
    // A sprite moving over a plain screen, no transparent colour, its colour the background
    // colour of the global table: no trails.
    {"Disposal2WithoutTransparentColourClearsToTransparent",
     [] {
       // Index 1 paints the screen grey and index 0 the sprite blue. Once the sprite moves from
       // column 1 to column 3, its old place must be transparent, neither blue nor grey.
       GifPicture gif = Screen(6, 4, {});
       gif.globalPalette = {kBlue, kGrey};
       GifFrame sprite = Indexed(1, 1, 2, 2, {0, 0, 0, 0}, {});
       sprite.disposal = 2;
       GifFrame moved = sprite;
       moved.left = 3;
       // The last frame, a single white pixel, is there to show the screen after the moved sprite
       // has been cleared too.
       gif.frames = {Indexed(0, 0, 6, 4, std::vector<std::uint8_t>(24, 1), {}), sprite, moved,
                     SolidFrame(0, 3, 1, 1, kWhite, 1)};
       return gif;
     }},
    {"Disposal3PutsBackWhatTheFrameCovered",
     [] {
       // Frames 2 and 3 overlap, and each must be undone before the next is drawn. Frame 4
       // therefore shows the pattern of frame 1 with just the pixel at 5,3 turned white.
       return Screen(6, 4,
                     {Pattern(0, 0, 6, 4, 1, 7), SolidFrame(1, 1, 3, 2, kBlue, 3),
                      SolidFrame(2, 0, 3, 3, kGreen, 3), SolidFrame(5, 3, 1, 1, kWhite, 0)});
     }},
    // Not the background colour of the global table either.
    {"ScreenNoFrameDrewIsTransparent",
     [] {
       GifPicture gif =
           Screen(6, 4, {SolidFrame(2, 1, 2, 2, kRed, 1), SolidFrame(0, 0, 1, 1, kBlue, 1)});
       gif.globalPalette = {kYellow, kCyan};
       return gif;
     }},
    {"InterlacedRowsLandInTheirRows",
     [] {
       // Eleven rows are stored in the order 0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9. The pattern differs
       // from row to row, so a row put in the wrong place shows up.
       GifFrame first = Pattern(0, 0, 5, 11, 1, 3);
       first.interlaced = true;
       GifFrame second = Pattern(1, 2, 3, 7, 0, 9);
       // Makes the frame's middle column transparent, so that frame 1 has to show through at
       // screen column 2 while the rows are interlaced.
       for (int y = 0; y < 7; ++y) second.pixels[std::size_t(y) * 3 + 1] = 0;
       second.interlaced = true;
       return Screen(5, 11, {first, second});
     }},
    {"FramesOutsideTheScreenAreCutOff",
     [] {
       // Of the 4 by 3 blue frame at 4,2 just the 2 by 2 corner lies on the screen. The green
       // frame lies wholly outside, yet still counts as a frame and must be saved.
       return Screen(6, 4,
                     {Pattern(0, 0, 6, 4, 1, 1), SolidFrame(4, 2, 4, 3, kBlue, 1),
                      SolidFrame(10, 10, 3, 3, kGreen, 1), SolidFrame(0, 0, 1, 1, kWhite, 2)});
     }},
    {"LocalAndGlobalColourTables",
     [] {
       // The first frame has no table of its own and uses the global one. In the second, index 0
       // means yellow from its local table, not red.
       GifPicture gif = Screen(4, 3, {});
       gif.globalPalette = {kRed, kGreen, kBlue, kWhite};
       gif.frames = {Indexed(0, 0, 4, 3, {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2}, {}),
                     Indexed(1, 1, 2, 2, {0, 1, 1, 0}, {kYellow, kCyan})};
       return gif;
     }},
    {"IndicesPastTheColourTableAreTransparent",
     [] {
       // The table holds two colours and index 1 is the transparent one, so indices 1, 2 and 3
       // leave the grey below. Yellow appears just at the first pixel of the top row and the last
       // of the bottom row.
       GifFrame over = Indexed(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}, {kYellow, kCyan}, 1);
       return Screen(4, 2, {SolidFrame(0, 0, 4, 2, kGrey, 1), over});
     }},
    {"JunkBetweenBlocksIsSkipped",
     [] {
       GifFrame second = SolidFrame(1, 1, 2, 2, kBlue, 1);
       // The length is given because the junk begins with a zero byte, which would otherwise end
       // the string at once.
       second.junkBefore = QByteArray("\x00\x7fjunk\xfe", 7);
       GifFrame third = SolidFrame(0, 0, 1, 1, kGreen, 1);
       third.junkBefore = QByteArray(40, '\x10');
       return Screen(4, 3, {Pattern(0, 0, 4, 3, 1, 2), second, third});
     }},
    {"ImageOfNoPixelsShowsTheScreenAsItStands",
     [] {
       // A frame of no width or height draws nothing and has nothing to clear, but it still needs
       // its own block, equal to frame 1.
       GifFrame empty = SolidFrame(1, 1, 0, 0, kBlue, 2);
       return Screen(4, 3, {Pattern(0, 0, 4, 3, 1, 5), empty, SolidFrame(3, 2, 1, 1, kWhite, 1)});
     }},
};

void PrintTo(const CompositionCase& c, std::ostream* os) { *os << c.name; }

class GifComposition : public ::testing::TestWithParam<CompositionCase> {};

TEST_P(GifComposition, FramesAreWhatTheRulesCompose) {
  const GifPicture gif = GetParam().make();
  TempFolder folder;
  // Kept where a person can hold it against other decoders.
  const QString path =
      testing::TestOutputDir() + QStringLiteral("/%1.gif").arg(QLatin1String(GetParam().name));
  ASSERT_TRUE(WriteGifFile(path, gif));
  RunHost host(folder.File("work"), QSize(64, 64));
  // Converting at the picture's own size avoids scaling, so the words can be compared pixel for
  // pixel with the composed frames.
  const auto blocks = Convert(host, path, gif.screenWidth, gif.screenHeight);
  EXPECT_EQ(host.m_runs, std::vector<RunResult>{RunResult::Completed});
  // One Saved is expected for each frame in the picture, including those that draw nothing on the
  // screen.
  EXPECT_EQ(host.m_frames, std::vector<FrameResult>(gif.frames.size(), FrameResult::Saved));
  ExpectFramesAre(blocks, ComposeGif(gif));
}

// The case name becomes part of the test name and of the picture's file name, so it must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pictures, GifComposition, ::testing::ValuesIn(kCompositionCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------
// APNG: frames composed by their dispose and blend operations.

PngPicture Rgba(std::uint32_t width, std::uint32_t height, const std::vector<QRgb>& pixels) {
  // Stores four samples a pixel, red, green, blue, alpha, row by row, the layout ComposeApng
  // indexes. The caller must pass exactly width times height pixels, since nothing here checks it.
  PngPicture png;
  png.width = width;
  png.height = height;
  for (QRgb p : pixels)
    png.samples.insert(png.samples.end(), {std::uint16_t(qRed(p)), std::uint16_t(qGreen(p)),
                                           std::uint16_t(qBlue(p)), std::uint16_t(qAlpha(p))});
  return png;
}

// The frame's size is that of its image. The delay fields keep their defaults, and the test of
// delays sets them itself.
ApngFrame Frame(PngPicture image, std::uint32_t left, std::uint32_t top, int dispose, int blend) {
  ApngFrame frame;
  frame.image = std::move(image);
  frame.left = left;
  frame.top = top;
  frame.dispose = dispose;
  frame.blend = blend;
  return frame;
}

// The rules written out plainly: the canvas starts transparent; dispose 1 clears the frame's
// region, 2 puts back what was there before it (1 for the first frame); blend 0 replaces the
// region's pixels, 1 lays the frame over them.
std::vector<QImage> ComposeApng(const ApngPicture& apng) {
  // ARGB32 holds colours not multiplied by alpha, which is the form the blending arithmetic below
  // works on.
  QImage canvas(int(apng.width), int(apng.height), QImage::Format_ARGB32);
  canvas.fill(0);
  std::vector<QImage> frames;
  QImage before;
  const ApngFrame* previous = nullptr;
  for (const ApngFrame& frame : apng.frames) {
    const QRect region(int(frame.left), int(frame.top), int(frame.image.width),
                       int(frame.image.height));
    // A frame's disposal is carried out just before the next frame is drawn, so each stored frame
    // still shows its own pixels.
    if (previous != nullptr) {
      const QRect last(int(previous->left), int(previous->top), int(previous->image.width),
                       int(previous->image.height));
      // The first frame is recognised by its address, so the loop must go over the picture's own
      // frames by reference and not over copies.
      const int dispose =
          previous == &apng.frames[0] && previous->dispose == 2 ? 1 : previous->dispose;
      if (dispose == 1) {
        // The bottom and right of a QRect are the last row and column inside it, hence the <=: top
        // 1 and height 2 give rows 1 and 2.
        for (int y = last.top(); y <= last.bottom(); ++y)
          for (int x = last.left(); x <= last.right(); ++x) canvas.setPixel(x, y, 0);
      } else if (dispose == 2) {
        canvas = before;
      }
    }
    // Taken after the previous frame's disposal and before this frame is drawn; taken at any other
    // moment, dispose 2 would put back the wrong picture.
    before = canvas.copy();
    for (int y = 0; y < region.height(); ++y) {
      for (int x = 0; x < region.width(); ++x) {
        const std::uint16_t* s = &frame.image.samples[(std::size_t(y) * region.width() + x) * 4];
        // The region must lie inside the canvas, as nothing here clips it.
        const QRgb under = canvas.pixel(region.left() + x, region.top() + y);
        QRgb out = qRgba(s[0], s[1], s[2], s[3]);
        // An opaque pixel simply replaces what is below, so just the others need mixing.
        if (frame.blend == 1 && s[3] < 255) {
          // Red 255 with alpha 128 over opaque green 252 gives a = 0.502, b = 0.498 and alpha 1,
          // so the result is red 128, green 126, alpha 255.
          const double a = s[3] / 255.0, b = qAlpha(under) / 255.0 * (1 - a), alpha = a + b;
          const auto mix = [&](int top, int low) {
            return int(std::lround((top * a + low * b) / alpha));
          };
          // The total alpha is zero when both pixels are fully transparent; testing for it first
          // keeps mix from dividing by zero.
          out = alpha == 0 ? 0
                           : qRgba(mix(s[0], qRed(under)), mix(s[1], qGreen(under)),
                                   mix(s[2], qBlue(under)), int(std::lround(alpha * 255)));
        }
        canvas.setPixel(region.left() + x, region.top() + y, out);
      }
    }
    frames.push_back(testing::Normalised(canvas));
    previous = &frame;
  }
  return frames;
}

struct ApngCase {
  const char* name;
  ApngPicture (*make)();
};

// Laid over with blend 1 it leaves the canvas as it was, while with blend 0 it makes a hole.
const QRgb kClear = qRgba(0, 0, 0, 0);

const ApngCase kApngCases[] = {
    {"DisposeAndBlendOperations",
     [] {
       ApngPicture apng;
       apng.width = 4;
       apng.height = 3;
       // Frame 2 mixes a half-transparent red into the picture and its region is cleared
       // afterwards. Frame 3 replaces the white pixel at 3,0 with a hole, and its dispose 2 must
       // bring the white back in frame 4.
       apng.frames = {
           Frame(Rgba(4, 3,
                      {kRed, kGreen, kBlue, kWhite, kYellow, kCyan, kGrey, kRed, kBlue, kGreen,
                       kWhite, kYellow}),
                 0, 0, 0, 0),
           Frame(Rgba(2, 2, {kGreen, kClear, qRgba(255, 0, 0, 128), kBlue}), 1, 1, 1, 1),
           Frame(Rgba(2, 1, {kBlue, kClear}), 2, 0, 2, 0),
           Frame(Rgba(1, 1, {kWhite}), 3, 2, 0, 1),
       };
       return apng;
     }},
    {"FirstFrameDisposedToPreviousClearsToTransparent",
     [] {
       ApngPicture apng;
       apng.width = 3;
       apng.height = 2;
       // Nothing came before the first frame, so its dispose 2 clears instead: the second frame is
       // one red pixel at 1,1 with no cyan left around it.
       apng.frames = {Frame(Rgba(3, 2, std::vector<QRgb>(6, kCyan)), 0, 0, 2, 0),
                      Frame(Rgba(1, 1, {kRed}), 1, 1, 0, 1)};
       return apng;
     }},
    {"DefaultImageOutsideTheAnimationIsNoFrame",
     [] {
       ApngPicture apng;
       apng.width = 3;
       apng.height = 2;
       // The grey must appear in no frame. The first frame covers columns 1 and 2, so its column 0
       // has to be transparent, and a default image counted as a frame would make three results
       // instead of two.
       apng.defaultImage = Rgba(3, 2, std::vector<QRgb>(6, kGrey));
       apng.frames = {Frame(Rgba(2, 2, {kRed, kGreen, kBlue, kWhite}), 1, 0, 0, 0),
                      Frame(Rgba(1, 1, {kYellow}), 0, 1, 0, 1)};
       return apng;
     }},
};

void PrintTo(const ApngCase& c, std::ostream* os) { *os << c.name; }

class ApngComposition : public ::testing::TestWithParam<ApngCase> {};

TEST_P(ApngComposition, FramesAreWhatTheirOperationsCompose) {
  const ApngPicture apng = GetParam().make();
  TempFolder folder;
  const QString path =
      testing::TestOutputDir() + QStringLiteral("/%1.png").arg(QLatin1String(GetParam().name));
  ASSERT_TRUE(WriteWholeFile(path, WriteApng(apng)));
  RunHost host(folder.File("work"), QSize(64, 64));
  const auto blocks = Convert(host, path, int(apng.width), int(apng.height));
  EXPECT_EQ(host.m_runs, std::vector<RunResult>{RunResult::Completed});
  EXPECT_EQ(host.m_frames, std::vector<FrameResult>(apng.frames.size(), FrameResult::Saved));
  ExpectFramesAre(blocks, ComposeApng(apng));
}

INSTANTIATE_TEST_SUITE_P(Pictures, ApngComposition, ::testing::ValuesIn(kApngCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------
// A frame that cannot be decoded is a frame not saved, never a copy of another.

// The first sub-block of frame `n`'s pixel data in a file of GifWriter's, filled with ones:
// LZW codes no table holds yet.
QByteArray WithFrameDataBroken(QByteArray gif, int n) {
  // Finds the start of the frame's graphic control extension: introducer, label and a length of 4.
  // Frames count from 0 here, so n = 2 breaks the one reported as frame 3. Each frame needs such
  // an extension directly before its image descriptor.
  qsizetype at = gif.indexOf("\x21\xf9\x04");
  for (int k = 0; k < n; ++k) at = gif.indexOf("\x21\xf9\x04", at + 1);
  at += 8;  // the graphic control extension
  // The descriptor is ten bytes long, and the last of them, at offset 9, tells whether a local
  // colour table follows and how large it is.
  const auto packed = static_cast<std::uint8_t>(gif.at(at + 9));
  // With low bits of 2 the table has 2 << 2 = 8 colours and takes 24 bytes. The position then
  // rests on the length byte of the first sub-block.
  at += 10 + ((packed & 0x80) ? 3 * (2 << (packed & 7)) : 0) + 1;  // descriptor, table, code size
  const int blockSize = static_cast<std::uint8_t>(gif.at(at));
  // Overwrites the data but not the length byte, so the file keeps its size and the frames after
  // this one can still be found.
  for (int i = 1; i <= blockSize; ++i) gif[at + i] = '\xff';
  return gif;
}

TEST(UndecodableFrame, IsNotSavedAndTheFramesAfterItAre) {
  const GifPicture gif = Screen(8, 6,
                                {Pattern(0, 0, 8, 6, 1, 0), Pattern(0, 0, 8, 6, 1, 40),
                                 Pattern(0, 0, 8, 6, 1, 80), Pattern(2, 2, 3, 3, 1, 120)});
  // Composed from the unbroken picture, as the source of the expected pixels for the echo check
  // below.
  const std::vector<QImage> composed = ComposeGif(gif);
  TempFolder folder;
  const QString path = folder.File("broken.gif");
  ASSERT_TRUE(WriteWholeFile(path, WithFrameDataBroken(WriteGif(gif), 2)));

  RunHost host(folder.File("work"), QSize(64, 64));
  const auto blocks = Convert(host, path, 8, 6);
  // A frame missing from logo.c would let firmware read past its array: nothing is replaced.
  EXPECT_EQ(host.m_runs, std::vector<RunResult>{RunResult::FramesMissing});
  EXPECT_TRUE(blocks.empty());
  // The run goes on past the broken frame, so frame 4 is still decoded and reported as saved.
  ASSERT_EQ(host.m_frames, (std::vector<FrameResult>{FrameResult::Saved, FrameResult::Saved,
                                                     FrameResult::NotSaved, FrameResult::Saved}));
  EXPECT_TRUE(
      host.m_frameLog[2].reason.startsWith(path + QStringLiteral(": frame 3 cannot be decoded (")))
      << host.m_frameLog[2].reason.toStdString();
  EXPECT_FALSE(QFile::exists(FrameBmpPath(host.m_workDir + u'/', 3)));
  // Frame 4, the last echoed, is drawn over what frame 3 would have left had it drawn
  // anything: frame 2.
  QImage fourth = composed[1].copy();
  // Frame 4 covers columns and rows 2 to 4; everywhere else the expected picture is frame 2, not
  // the lost frame 3.
  for (int y = 2; y < 5; ++y)
    for (int x = 2; x < 5; ++x) fourth.setPixel(x, y, composed[3].pixel(x, y));
  const QImage echo = host.m_window.Snapshot().copy(0, 0, 8, 6);
  // The mask compares the five, six and five bits RGB565 keeps and leaves alpha out.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(echo.pixel(x, y) & 0xF8FCF8, fourth.pixel(x, y) & 0xF8FCF8) << x << ',' << y;

  // The same broken file goes through the command line into a folder of its own, so files from the
  // run above cannot affect the outcome.
  const testing::CliRun convert = testing::RunConverter(
      {QStringLiteral("-W"), QStringLiteral("200"), QStringLiteral("-H"), QStringLiteral("100"),
       QStringLiteral("-o"), folder.File("cli"), path});
  EXPECT_EQ(convert.status, 4);
  const QString& err = convert.err;
  EXPECT_TRUE(err.startsWith(QStringLiteral("tessarin-convert: 1 of 4 frames could not be saved: "
                                            "%1/0003.bmp (%2: frame 3 cannot be decoded (")
                                 .arg(folder.File("cli"), path)))
      << err.toStdString();
}

// ---------------------------------------------------------------------------------------------
// A picture that changes under the run ends it as a failed reload, whatever became of it.

struct ChangeCase {
  // The change is made from inside the run, between two frames. An ASSERT that fails in it ends
  // just the change, and the run goes on.
  const char* name;
  std::function<void(const QString& path)> change;
};

const ChangeCase kChangeCases[] = {
    {"ReplacedByAnotherPicture",
     [](const QString& path) {
       // The new picture has the same size and number of frames as the old one, so neither can
       // give the change away.
       ASSERT_TRUE(WriteGifFile(path + ".new", testing::SolidFrames(4, 6, 4)));
       // Replaces the file in one step; QFile::rename would refuse because the target already
       // exists.
       ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(),
                          QFile::encodeName(path).constData()),
                 0);
     }},
    {"RewrittenWithFewerFrames",
     [](const QString& path) {
       // Rewrites the same file in place. Two frames remain, so frame 2 still exists and the
       // change has to be noticed by something other than a missing frame.
       QFile file(path);
       ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
       ASSERT_GT(file.write(WriteGif(testing::NoisyFrames(2, 6, 4))), 0);
     }},
    {"CutShort",
     [](const QString& path) { ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() / 2)); }},
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangedUnderTheRun : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedUnderTheRun, EndsTheRunAsAReloadFailure) {
  TempFolder folder;
  const QString path = folder.File("picture.gif");
  ASSERT_TRUE(WriteGifFile(path, testing::NoisyFrames(4, 6, 4)));
  RunHost host(folder.File("work"), QSize(64, 64));
  // Frame 2 is loaded only after frame 1 is told: no frames in flight.
  host.m_threads = 1;
  // Must be set before Convert, which performs the whole run. The check on the frame number makes
  // the change happen after frame 1 alone.
  host.m_onFrame = [&](std::uint32_t frameNumber, FrameResult) {
    if (frameNumber == 1) GetParam().change(path);
  };
  const auto blocks = Convert(host, path, 6, 4);
  // The run stops at the failed load: frames 3 and 4 are not reported at all.
  EXPECT_EQ(host.m_frames, (std::vector<FrameResult>{FrameResult::Saved, FrameResult::LoadFailed}));
  EXPECT_EQ(host.m_runs, std::vector<RunResult>{RunResult::ReloadFailed});
  EXPECT_EQ(host.m_runReasons.front(),
            path + QStringLiteral(": changed while it was being converted"));
  // Nothing of the run is put in place.
  EXPECT_TRUE(blocks.empty());
  // tessarin-convert says so and exits 4.
  cli::Outcome outcome;
  // The outcome is filled in by hand, so this checks just how a run result maps to an exit status,
  // without starting the program.
  outcome.run = RunResult::ReloadFailed;
  EXPECT_EQ(cli::StatusOf(outcome), cli::ExitStatus::FramesNotSaved);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedUnderTheRun, ::testing::ValuesIn(kChangeCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------
// Frame delays and the loop count, as properties of the picture.

std::optional<std::vector<std::uint32_t>> Property(GpImage* image, PROPID id) {
  std::uint32_t size = 0;
  // A failure to give the size counts as the property being absent, whatever the status was.
  if (GdipGetPropertyItemSize(image, id, &size) != Ok) return std::nullopt;
  // Whole 64-bit units keep the item aligned for its pointer member, and the size is rounded up:
  // 20 bytes take three units, or 24 bytes.
  std::vector<std::uint64_t> buffer((size + 7) / 8);
  auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
  // A buffer even one byte too small must be refused before the call with the right size is tried.
  EXPECT_EQ(GdipGetPropertyItem(image, id, size - 1, item), InvalidParameter);
  EXPECT_EQ(GdipGetPropertyItem(image, id, size, item), Ok);
  EXPECT_EQ(item->id, id);
  std::vector<std::uint32_t> values;
  const bool shorts = item->type == PropertyTagTypeShort;
  EXPECT_EQ(item->type, id == PropertyTagLoopCount ? PropertyTagTypeShort : PropertyTagTypeLong);
  // The length is in bytes, not values: three delays make 12 bytes, read at 0, 4 and 8, while a
  // loop count is a single 2-byte value. Each value is put together low byte first.
  for (std::uint32_t at = 0; at < item->length; at += shorts ? 2 : 4) {
    const auto* bytes = static_cast<const std::uint8_t*>(item->value) + at;
    values.push_back(
        shorts ? std::uint32_t(bytes[0] | bytes[1] << 8)
               : std::uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24));
  }
  return values;
}

TEST(PictureProperties, AnimationsGiveTheirDelaysAndLoopCount) {
  TempFolder folder;
  GifPicture looping = testing::SolidFrames(3, 4, 2);
  looping.frames[0].delayCentiseconds = 4;
  // A delay of zero must be reported as zero and not replaced by a default.
  looping.frames[1].delayCentiseconds = 0;
  looping.frames[2].delayCentiseconds = 250;
  // Three repeats after the first play are reported as 3 + 1 = 4 plays.
  looping.loopCount = 3;
  GifPicture once = testing::SolidFrames(2, 4, 2);
  once.loop = false;
  ApngPicture apng;
  apng.width = 2;
  apng.height = 1;
  // This count already includes the first play, so it is reported unchanged as 2, unlike the
  // GIF's.
  apng.plays = 2;
  apng.frames = {Frame(Rgba(2, 1, {kRed, kBlue}), 0, 0, 0, 0),
                 Frame(Rgba(1, 1, {kGreen}), 0, 0, 0, 0), Frame(Rgba(1, 1, {kWhite}), 1, 0, 0, 0)};
  // The delays are fractions of a second reported in hundredths: 1/3 becomes 33, 7 over 0 is read
  // as 7/100 and gives 7, and 2/1 gives 200.
  apng.frames[0].delayNumerator = 1;
  apng.frames[0].delayDenominator = 3;
  apng.frames[1].delayNumerator = 7;
  apng.frames[1].delayDenominator = 0;  // hundredths
  apng.frames[2].delayNumerator = 2;
  apng.frames[2].delayDenominator = 1;

  // An empty optional means the picture must not have the property at all, which differs from
  // having it with a value of zero.
  const struct {
    const char* name;
    QByteArray bytes;
    std::optional<std::vector<std::uint32_t>> delays, loops;
  } cases[] = {
      // A GIF's loop extension counts the repeats after the first play.
      {"looping.gif", WriteGif(looping), {{4, 0, 250}}, {{4}}},
      {"once.gif", WriteGif(once), {{10, 10}}, std::nullopt},
      {"anim.png", WriteApng(apng), {{33, 7, 200}}, {{2}}},
      {"still.png", WritePng(Rgba(1, 1, {kRed})), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder.File(c.name);
    ASSERT_TRUE(WriteWholeFile(path, c.bytes));
    BitmapPtr image;
    ASSERT_EQ(GdipCreateBitmapFromFile(path, image), Ok);
    EXPECT_EQ(Property(image.get(), PropertyTagFrameDelay), c.delays);
    EXPECT_EQ(Property(image.get(), PropertyTagLoopCount), c.loops);
  }
  // A bitmap made in memory has no delays either. The exact status is checked here because
  // Property turns each failure into the same empty result.
  BitmapPtr made;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat32bppARGB, nullptr, made), Ok);
  std::uint32_t size = 0;
  EXPECT_EQ(GdipGetPropertyItemSize(made.get(), PropertyTagFrameDelay, &size), PropertyNotFound);
}

}  // namespace
}  // namespace tessarin
