// Reading frame BMP files back: the words they add to logo.c and the echo they draw.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <climits>
#include <cstdio>

#include "engine/output/FrameBmp.h"
#include "engine/output/OutputStream.h"
#include "engine/run/Conversion.h"
#include "platform/NarrowPath.h"
#include "tests/support/BmpFixture.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"

namespace tessarin {
namespace {

using testing::BmpFixture;
using testing::PatternWords;
using testing::Rgb565Bmp;
using testing::TrueColourBmp;
using testing::With;

// The alpha byte is 255 because pixels read back from an RGB32 image are opaque. The colour is not
// black, so a drawn black pixel, as for the word 0x0000, can be told from one that was never
// touched.
constexpr QRgb kBackground = 0xFF010203;
// Larger than the 201x100 frames whose whole echo is compared, so drawing outside the frame would
// show on the background. The 300x150 frame of the clipping test is deliberately larger than this.
constexpr QSize kCanvas(260, 140);

QString Hex(std::uint16_t word) {
  // Seven characters such as "0x07E0," and the terminator fill the array exactly. The high byte is
  // printed first, whatever the byte order in the file.
  char text[8];
  std::snprintf(text, sizeof text, "0x%.2X%.2X,", word >> 8, word & 0xFF);
  return QString::fromLatin1(text);
}

// The frame block that the words give: a line end after every 16th word of the block.
QByteArray BlockOf(const std::vector<std::uint16_t>& words) {
  QByteArray text;
  int onLine = 0;
  for (const std::uint16_t word : words) {
    text += Hex(word).toLatin1();
    // The count runs over the whole block and does not restart at a picture row. A last group of
    // fewer than 16 words gets no line end: 17 words give one full line and then a single word.
    if (++onLine == 16) {
      text += '\n';
      onLine = 0;
    }
  }
  return text;
}

// Repeats the top bits of each channel in the low bits it lacks, so 0 stays 0 and the largest
// value becomes 255. For 0x8410 the channels are 16, 32 and 16: red and blue give 128 | 4 = 132,
// green gives 128 | 2 = 130.
QRgb Widened565(std::uint16_t word) {
  const int r = word >> 11, g = (word >> 5) & 63, b = word & 31;
  return qRgb(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2);
}

// What the echo must equal when nothing was drawn, and the base that CanvasWith paints on.
QImage BlankCanvas() {
  QImage image(kCanvas, QImage::Format_RGB32);
  image.fill(kBackground);
  return image;
}

// The canvas expected after drawing a width x height frame of these colours.
QImage CanvasWith(int width, int height, const std::vector<QRgb>& colours) {
  // The colours are in picture order, top row first, with one entry per pixel. The frame must fit
  // in kCanvas, since setPixel does not draw outside the image.
  QImage image = BlankCanvas();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Alpha is forced to 255 because the true-colour cases pass colours whose alpha varies.
      image.setPixel(x, y, colours[static_cast<std::size_t>(y * width + x)] | 0xFF000000u);
    }
  }
  return image;
}

struct Emitted {
  bool result = false;
  QByteArray text;  // what the call appended to the output stream
  QImage echo;
};

// Emit turns a fixture into bytes, EmitBytes puts them in a file, and EmitPath runs EmitFrameBmp
// on it between opening and closing the output stream. The window is not cleared between calls, so
// a test that compares a second echo has to clear it first.
class FrameBmpTest : public ::testing::Test {
 protected:
  // The file name is the same for each call, so a second frame in a test replaces the first one.
  Emitted EmitBytes(const QByteArray& file) {
    const QString path = m_dir.filePath(QStringLiteral("0001.bmp"));
    EXPECT_TRUE(testing::WriteWholeFile(path, file));
    return EmitPath(path);
  }
  Emitted Emit(const BmpFixture& bmp) { return EmitBytes(testing::BmpBytes(bmp)); }

  Emitted EmitPath(const QString& path) {
    NarrowPath narrow{};
    ToNarrowPath(path, narrow);
    // Opened before the descriptors are counted, so whatever the stream itself holds is in both
    // counts and only a file left open by EmitFrameBmp makes them differ.
    EXPECT_TRUE(OpenOutputStream(m_dir.path() + u'/'));
    const int descriptors = testing::OpenDescriptorCount();
    Emitted out;
    out.result = EmitFrameBmp(narrow.data(), m_host);
    EXPECT_EQ(testing::OpenDescriptorCount(), descriptors) << "a file was left open";
    EXPECT_EQ(m_host.m_window.HeldContextCount(), 0u) << "a device context was left held";
    // Closing has to come before reading: it ends logo.c with "};" and a line end, and the text is
    // complete only then.
    EXPECT_TRUE(CloseOutputStream());
    const QByteArray logo = testing::ReadWholeFile(m_dir.filePath(QStringLiteral("logo.c")));
    EXPECT_TRUE(logo.endsWith("};\n"));
    // Takes off those three closing bytes. What remains is the frame's own words, or an empty text
    // for a frame that adds none.
    out.text = logo.chopped(3);
    out.echo = m_host.m_window.Snapshot();
    return out;
  }

  // Must stay declared before m_host, which is built from this directory's path; members are
  // initialised in order of declaration.
  QTemporaryDir m_dir;
  testing::RecordingHost m_host{m_dir.path(), kCanvas, kBackground};
};

// --- 16-bit 5-6-5 frames: text and echo -------------------------------------------------

struct FrameCase {
  // Also becomes the last part of the test's name, so it must be unique in the list and made of
  // characters GoogleTest accepts there.
  const char* name;
  int width;
  int height;
  // GoogleTest finds this by argument type and prints the name instead of the raw bytes of the
  // struct.
  friend void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
};

class Rgb565Frames : public FrameBmpTest, public ::testing::WithParamInterface<FrameCase> {};

// The same words are stored in both row orders, and both files must give one and the same text and
// echo. This shows that the output follows the picture and not the order of rows in the file.
TEST_P(Rgb565Frames, BottomUpAndTopDownGiveTheWordsInPictureOrderAndTheSameEcho) {
  const FrameCase& c = GetParam();
  const std::vector<std::uint16_t> words = PatternWords(c.width, c.height);
  std::vector<QRgb> colours;
  for (const std::uint16_t word : words) colours.push_back(Widened565(word));
  const QByteArray expectedText = BlockOf(words);
  const QImage expectedEcho = CanvasWith(c.width, c.height, colours);

  for (const bool bottomUp : {true, false}) {
    SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
    // Without this the top-down pass could succeed on the picture left by the bottom-up pass.
    m_host.m_window.ClearSurface();
    // Row padding holds bytes that would show as the word 0xDEDE if it were ever read.
    const Emitted out = Emit(Rgb565Bmp(c.width, c.height, words, bottomUp, '\xDE'));
    EXPECT_TRUE(out.result);
    EXPECT_EQ(out.text, expectedText);
    // Only odd widths have padding to misread: 201 words take 402 bytes, and rows are filled up to
    // a multiple of four, so two bytes follow each row.
    EXPECT_FALSE(out.text.contains("0xDEDE,"));
    EXPECT_EQ(out.echo, expectedEcho);
  }
}

// The small sizes cover the line ends: 17 words give one line end with a word after it, while 3x5
// gives 15 words and no line end at all.
INSTANTIATE_TEST_SUITE_P(Sizes, Rgb565Frames,
                         ::testing::Values(FrameCase{"Still200x100", 200, 100},  // 1,250 full lines
                                           FrameCase{"Odd201x100", 201,
                                                     100},  // a padding word per row
                                           FrameCase{"OnePixel", 1, 1}, FrameCase{"Row17", 17, 1},
                                           FrameCase{"Column3x5", 3, 5}),
                         [](const auto& p) { return std::string(p.param.name); });

// A frame whose block is larger than what is formatted at once (16 MiB) goes out in parts,
// with nothing lost or doubled where one part ends and the next begins.
TEST_F(FrameBmpTest, ABlockLargerThanOneWriteGoesOutWhole) {
  // 2,401,500 words at 7 bytes each are 16,810,500 bytes, just over the 16,777,216 of 16 MiB, even
  // before line ends are counted.
  const int width = 1601, height = 1500;
  const std::vector<std::uint16_t> words = PatternWords(width, height);
  const Emitted out = Emit(Rgb565Bmp(width, height, words));
  EXPECT_TRUE(out.result);
  // The division drops the remainder, as a partial last line has no line end: 2,401,500 / 16 gives
  // 150,093.
  EXPECT_EQ(out.text.size(), qsizetype{width} * height * 7 + qsizetype{width} * height / 16);
  // Compared inside EXPECT_TRUE so that a failure does not print two texts of some 16 MiB.
  EXPECT_TRUE(out.text == BlockOf(words));
}

// A row of 200 words is 12 lines and 8 words, so line ends fall in the middle of rows and a count
// restarted at each row would be noticed.
TEST_F(FrameBmpTest, LineEndsFollowEverySixteenthWordAcrossRowEnds) {
  const Emitted still = Emit(Rgb565Bmp(200, 100, PatternWords(200, 100)));
  EXPECT_EQ(still.text.count('\n'), 1250);
  EXPECT_TRUE(still.text.endsWith('\n'));
  EXPECT_EQ(still.text.size(), 20000 * 7 + 1250);

  const std::vector<std::uint16_t> words = PatternWords(201, 100);
  const Emitted odd = Emit(Rgb565Bmp(201, 100, words));
  // 201 x 100 is 20,100 words: 1,256 full lines, which hold 20,096 words, and 4 words left over.
  EXPECT_EQ(odd.text.count('\n'), 1256);
  const QByteArray lastLine = odd.text.mid(odd.text.lastIndexOf('\n') + 1);
  // The inner braces build a vector from the iterator range of the last four words.
  EXPECT_EQ(lastLine, BlockOf({words.end() - 4, words.end()}));  // 4 words, no line end
  // The first word is the top-left pixel: the first word of the last stored row.
  EXPECT_TRUE(odd.text.startsWith(Hex(words[0]).toLatin1()));
}

struct WordCase {
  std::uint16_t word;
  // Hex digits in file order, low byte first: the word 0xF800 is stored as 00 F8.
  const char* bytes;  // as stored in the file
  const char* text;
  // Written out as a literal, so this table checks the widening without relying on Widened565.
  QRgb echo;
  friend void PrintTo(const WordCase& c, std::ostream* os) { *os << c.text; }
};

class WordTable : public FrameBmpTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(WordTable, TextAndWidenedEchoColour) {
  const WordCase& c = GetParam();
  const BmpFixture bmp = Rgb565Bmp(1, 1, {c.word});
  // Checks the fixture before the reader: if the fixture stored the bytes the wrong way round, a
  // reader with the same mistake would otherwise pass.
  EXPECT_EQ(bmp.pixels.left(2), QByteArray::fromHex(c.bytes));
  const Emitted out = Emit(bmp);
  EXPECT_TRUE(out.result);
  EXPECT_EQ(out.text, QByteArray(c.text));
  EXPECT_EQ(out.echo.pixel(0, 0), c.echo);
  // The neighbouring pixel must keep the background, so a row's padding is not drawn as a second
  // pixel.
  EXPECT_EQ(out.echo.pixel(1, 0), kBackground);
}

// The first five are each channel full, all full and all empty. 0x8410 sets just the top bit of
// each channel and 0x0821 just the lowest, which widens to 8, 4 and 8.
INSTANTIATE_TEST_SUITE_P(Words, WordTable,
                         ::testing::Values(WordCase{0xF800, "00F8", "0xF800,", qRgb(255, 0, 0)},
                                           WordCase{0x07E0, "E007", "0x07E0,", qRgb(0, 255, 0)},
                                           WordCase{0x001F, "1F00", "0x001F,", qRgb(0, 0, 255)},
                                           WordCase{0xFFFF, "FFFF", "0xFFFF,", qRgb(255, 255, 255)},
                                           WordCase{0x0000, "0000", "0x0000,", qRgb(0, 0, 0)},
                                           WordCase{0x8410, "1084", "0x8410,", qRgb(132, 130, 132)},
                                           WordCase{0x0821, "2108", "0x0821,", qRgb(8, 4, 8)}));

// --- frames that are drawn but add no words, or neither ----------------------------------

struct TrueColourCase {
  int bitCount;
  int width;
  int height;
  bool bottomUp;
  friend void PrintTo(const TrueColourCase& c, std::ostream* os) {
    *os << c.bitCount << " bits " << c.width << "x" << c.height
        << (c.bottomUp ? " bottom-up" : " top-down");
  }
};

class TrueColourFrames : public FrameBmpTest,
                         public ::testing::WithParamInterface<TrueColourCase> {};

TEST_P(TrueColourFrames, DrawnInTheirOwnColoursWithNoWords) {
  const TrueColourCase& c = GetParam();
  std::vector<QRgb> colours;
  // Each channel moves at its own pace, so swapped channels or shifted pixels change the picture.
  // Pixel 0 is (0, 0, 255) with alpha 0, pixel 1 is (37, 101, 254) with alpha 53.
  for (int i = 0; i < c.width * c.height; ++i) {
    // Alpha varies and must not matter; 0 included.
    colours.push_back(qRgba(i * 37 % 256, i * 101 % 256, 255 - i % 256, i * 53 % 256));
  }
  const Emitted out = Emit(TrueColourBmp(c.width, c.height, c.bitCount, colours, c.bottomUp));
  EXPECT_TRUE(out.result);
  EXPECT_EQ(out.text, QByteArray());
  EXPECT_EQ(out.echo, CanvasWith(c.width, c.height, colours));
}

// At 24 bits, widths 1, 2, 3 and 4 take 3, 6, 9 and 12 bytes and need 1, 2, 3 and 0 bytes of
// padding. Rows of 32-bit pixels need none.
INSTANTIATE_TEST_SUITE_P(Depths, TrueColourFrames,
                         ::testing::Values(  // 24-bit rows of every padding length
                             TrueColourCase{24, 1, 3, true}, TrueColourCase{24, 2, 3, true},
                             TrueColourCase{24, 3, 3, false}, TrueColourCase{24, 4, 3, true},
                             TrueColourCase{24, 201, 100, true},
                             TrueColourCase{24, 201, 100, false}, TrueColourCase{32, 3, 2, true},
                             TrueColourCase{32, 200, 100, false}));

struct SkippedCase {
  const char* name;
  BmpFixture bmp;
  friend void PrintTo(const SkippedCase& c, std::ostream* os) { *os << c.name; }
};

// This frame and k24 are well formed; the cases below each change a copy of one of them, so the
// change is what keeps the frame from being drawn.
const BmpFixture k565 = Rgb565Bmp(8, 4, PatternWords(8, 4));
const BmpFixture k24 = TrueColourBmp(8, 4, 24, std::vector<QRgb>(32, qRgb(9, 8, 7)));

// No skipped frame may raise the peak memory by more than this.
constexpr long kMemoryBoundMb = 256;

class SkippedFrames : public FrameBmpTest, public ::testing::WithParamInterface<SkippedCase> {};

// Files that pass the "BM" check but are not drawn: true, nothing drawn, nothing written, and
// no buffer sized from what a header claims.
TEST_P(SkippedFrames, ReturnTrueAndDrawAndWriteNothing) {
  // A peak never falls, so the difference after the call shows memory that was used even if it has
  // been given back since.
  const long before = testing::PeakResidentMb();
  const Emitted out = Emit(GetParam().bmp);
  EXPECT_LT(testing::PeakResidentMb() - before, kMemoryBoundMb);
  EXPECT_TRUE(out.result);
  EXPECT_EQ(out.text, QByteArray());
  EXPECT_EQ(out.echo, BlankCanvas());
}

// The cuts follow the layout of the file: 14 bytes of file header, 40 of info header and 12 of
// masks put the pixels at 66. A cut at 30 ends inside the info header, 56 leaves two bytes of the
// first mask, and 60 leaves the first mask and two bytes of the second.
INSTANTIATE_TEST_SUITE_P(
    NotDrawn, SkippedFrames,
    ::testing::Values(
        SkippedCase{"Rgb565WithCompression0", With(k565, [](BmpFixture& b) { b.compression = 0; })},
        SkippedCase{"Rgb555Masks", With(k565,
                                        [](BmpFixture& b) {
                                          // Five bits for each channel. The depth is still 16, so
                                          // only the mask values tell this frame from one that is
                                          // drawn.
                                          b.masks = {0x7C00, 0x03E0, 0x001F};
                                        })},
        SkippedCase{"Depth1", With(k24, [](BmpFixture& b) { b.bitCount = 1; })},
        SkippedCase{"Depth4", With(k24, [](BmpFixture& b) { b.bitCount = 4; })},
        SkippedCase{"Depth8WithPalette", With(k24,
                                              [](BmpFixture& b) {
                                                b.bitCount = 8;
                                                // A full palette of 256 entries of 4 bytes, so the
                                                // frame is not skipped merely for lacking one.
                                                b.palette = QByteArray(1024, '\x7F');
                                              })},
        SkippedCase{"Depth0", With(k24, [](BmpFixture& b) { b.bitCount = 0; })},
        SkippedCase{"Depth15", With(k24, [](BmpFixture& b) { b.bitCount = 15; })},
        SkippedCase{"Depth48", With(k24, [](BmpFixture& b) { b.bitCount = 48; })},
        SkippedCase{"WidthZero", With(k565, [](BmpFixture& b) { b.width = 0; })},
        SkippedCase{"HeightZero", With(k565, [](BmpFixture& b) { b.height = 0; })},
        // Headers that would make a reader go outside its buffers.
        SkippedCase{"Planes0", With(k565, [](BmpFixture& b) { b.planes = 0; })},
        SkippedCase{"Planes2", With(k565, [](BmpFixture& b) { b.planes = 2; })},
        SkippedCase{"Planes2TrueColour", With(k24, [](BmpFixture& b) { b.planes = 2; })},
        SkippedCase{"NegativeWidth", With(k565, [](BmpFixture& b) { b.width = -8; })},
        SkippedCase{"NegativeWidthTrueColour", With(k24, [](BmpFixture& b) { b.width = -8; })},
        SkippedCase{"HeightMinInt", With(k565, [](BmpFixture& b) { b.height = INT_MIN; })},
        SkippedCase{"HeightMinIntTrueColour", With(k24, [](BmpFixture& b) { b.height = INT_MIN; })},
        SkippedCase{"StrideBeyond32Bits", With(k24, [](BmpFixture& b) { b.width = INT_MAX; })},
        SkippedCase{"StrideBeyond32BitsRgb565",
                    With(k565, [](BmpFixture& b) { b.width = INT_MAX; })},
        SkippedCase{"SizeBeyond32Bits",
                    With(k565,
                         [](BmpFixture& b) {
                           // The stride is 0x20000 bytes and the true size 0x200020000. Kept in 32
                           // bits it would look like a modest 128 KiB, far less than the rows it
                           // stands for.
                           b.width = 0x10000;
                           b.height = 0x10001;  // stride x rows wraps to 0x20000 in 32 bits
                         })},
        SkippedCase{"SizeBeyond64Bits", With(k24,
                                             [](BmpFixture& b) {
                                               // Three bytes per pixel make about 1.38e19 bytes,
                                               // more than the 9.22e18 that a signed 64-bit number
                                               // can hold.
                                               b.width = INT_MAX;
                                               b.height = INT_MAX;
                                             })},
        SkippedCase{"PixelsCutShort", With(k565, [](BmpFixture& b) { b.pixels.chop(1); })},
        SkippedCase{"TrueColourPixelsCutShort",
                    With(k24, [](BmpFixture& b) { b.pixels.chop(13); })},
        SkippedCase{"InfoHeaderCutShort", With(k565, [](BmpFixture& b) { b.cutTo = 30; })},
        SkippedCase{"NoPixelsAtAll", With(k565, [](BmpFixture& b) { b.cutTo = 66; })},
        SkippedCase{"OffBitsPastTheEnd",
                    With(k565, [](BmpFixture& b) { b.offBits = 0xFFFFFFF0u; })},
        SkippedCase{"OffBitsPastTheEndTrueColour",
                    With(k24, [](BmpFixture& b) { b.offBits = 0x7FFFFFFFu; })},
        SkippedCase{"OffBitsJustPastTheEnd", With(k565,
                                                  [](BmpFixture& b) {
                                                    // The size is taken from the fixture while its
                                                    // offset is still the right one, and the new offset
                                                    // then points 100 bytes past the end of the file.
                                                    b.offBits = static_cast<std::uint32_t>(
                                                                    testing::BmpBytes(b).size()) +
                                                                100;
                                                  })},
        SkippedCase{"OffBitsOneTooFar",
                    With(k565, [](BmpFixture& b) { b.offBits = 14 + 40 + 12 + 1; })},
        SkippedCase{"MaskBeforeTheFile", With(k565, [](BmpFixture& b) { b.offBits = 4; })},
        SkippedCase{"MasksCutOff", With(k565, [](BmpFixture& b) { b.cutTo = 56; })},
        SkippedCase{"MasksCutInTheSecond", With(k565, [](BmpFixture& b) { b.cutTo = 60; })}),
    [](const auto& p) { return std::string(p.param.name); });

// --- early exits: false, and nothing left open ---------------------------------------------

struct RefusedCase {
  const char* name;
  // Raw bytes and not a BmpFixture, because some of these files are too short to hold even a file
  // header.
  QByteArray file;
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedFiles : public FrameBmpTest, public ::testing::WithParamInterface<RefusedCase> {};

// Unlike the skipped frames, these must return false. The check for files left open is the one
// made in EmitPath.
TEST_P(RefusedFiles, ReturnFalseDrawNothingAndLeaveNothingOpen) {
  const Emitted out = EmitBytes(GetParam().file);
  EXPECT_FALSE(out.result);
  EXPECT_EQ(out.text, QByteArray());
  EXPECT_EQ(out.echo, BlankCanvas());
}

// Swaps only the two type bytes of a good file, so nothing else can be the reason for refusal. The
// argument needs at least two characters, since exactly two are copied without looking for a
// terminator.
QByteArray WithType(const char* type) {
  QByteArray bytes = testing::BmpBytes(k565);
  bytes.replace(0, 2, QByteArray(type, 2));
  return bytes;
}

// Thirteen bytes are one short of the file header although the type is right, and "Bm" shows that
// case matters.
INSTANTIATE_TEST_SUITE_P(
    Refused, RefusedFiles,
    ::testing::Values(RefusedCase{"Empty", {}},
                      RefusedCase{"ThirteenBytes", testing::BmpBytes(k565).left(13)},
                      RefusedCase{"JustBM", "BM"}, RefusedCase{"MB", WithType("MB")},
                      RefusedCase{"Bm", WithType("Bm")}, RefusedCase{"Png", WithType("\x89P")}),
    [](const auto& p) { return std::string(p.param.name); });

// Calls EmitFrameBmp directly, because the helpers of the fixture always give it a path and a file
// that exists.
TEST_F(FrameBmpTest, NoPathNoFileOrNoWindowReturnFalse) {
  ASSERT_TRUE(OpenOutputStream(m_dir.path() + u'/'));
  const int descriptors = testing::OpenDescriptorCount();
  EXPECT_FALSE(EmitFrameBmp(nullptr, m_host));
  EXPECT_FALSE(
      EmitFrameBmp(m_dir.filePath(QStringLiteral("missing.bmp")).toUtf8().constData(), m_host));

  const QString path = m_dir.filePath(QStringLiteral("0001.bmp"));
  // The file is a good one, so the missing window alone must cause the false result.
  ASSERT_TRUE(testing::WriteBmp(path, k565));
  m_host.m_useWindow = false;
  EXPECT_FALSE(EmitFrameBmp(path.toUtf8().constData(), m_host));
  EXPECT_EQ(testing::OpenDescriptorCount(), descriptors);
  EXPECT_TRUE(CloseOutputStream());
  // Only the closing line is there: without a window, even a frame that would give words adds
  // none.
  EXPECT_EQ(testing::ReadWholeFile(m_dir.filePath(QStringLiteral("logo.c"))), "};\n");
  EXPECT_EQ(m_host.m_window.Snapshot(), BlankCanvas());
}

// Clipping concerns the echo alone. All 45,000 words still go to the text, though the window shows
// just the top-left 260x140 pixels.
TEST_F(FrameBmpTest, FrameLargerThanTheCanvasIsClippedByTheWindow) {
  const std::vector<std::uint16_t> words = PatternWords(300, 150);
  const Emitted out = Emit(Rgb565Bmp(300, 150, words));
  EXPECT_EQ(out.text, BlockOf(words));
  std::vector<QRgb> colours;
  for (const std::uint16_t word : words) colours.push_back(Widened565(word));
  for (int y = 0; y < kCanvas.height(); ++y) {
    for (int x = 0; x < kCanvas.width(); ++x) {
      // The index steps by the frame's width of 300, not the canvas's 260, so pixel (0, 1) is
      // colour 300. ASSERT stops at the first wrong pixel instead of reporting up to 36,400 of
      // them.
      ASSERT_EQ(out.echo.pixel(x, y), colours[static_cast<std::size_t>(y * 300 + x)] | 0xFF000000u)
          << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace tessarin
