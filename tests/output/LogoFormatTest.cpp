// logo.c and the frame files through the whole round: pictures encoded as a run encodes them,
// read back into logo.c as a run reads them, then read again as the contact sheet reads them.
// The sizes worked out beforehand must be the bytes written, and the reader must give back the
// words that went in.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/imaging/BmpEncoder.h"
#include "engine/output/FrameBmp.h"
#include "engine/output/LogoFormat.h"
#include "engine/output/OutputStream.h"
#include "engine/output/WordLayout.h"
#include "platform/DeviceContext.h"
#include "platform/NarrowPath.h"
#include "tests/support/BmpFixture.h"
#include "tests/support/TestSupport.h"

namespace tessarin {
namespace {

// The host handed to EmitFrameBmp. Its window stays 8 by 8 whatever the picture's size, and its
// word layout is the case's own, so one case can ask for swapped bytes and BGR order.
class LayoutHost final : public EchoHost {
 public:
  explicit LayoutHost(WordLayout layout) : m_layout(layout) {}
  HWND GetEchoWindow() override { return &m_window; }
  WordLayout GetWordLayout() const override { return m_layout; }

 private:
  MemoryWindow m_window{QSize(8, 8)};
  WordLayout m_layout;
};

struct RoundTripCase {
  const char* name;
  int width;
  int height;
  PixelFormat format;
  std::uint32_t frames;
  WordLayout layout;
  friend void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }
};

// The mask differs per frame (0x0841, 0x1082, 0x18C3), so the word at a given place is never the
// same in two frames of a case, and a block lost, repeated or out of order shows in the comparison
// at the end.
std::vector<std::uint16_t> FrameWords(const RoundTripCase& c, std::uint32_t frame) {
  std::vector<std::uint16_t> words = testing::PatternWords(c.width, c.height);
  for (auto& word : words) word = static_cast<std::uint16_t>(word ^ (0x0841 * (frame + 1)));
  return words;
}

// A 5-6-5 picture holding exactly those words, so that no conversion on the way changes them.
QImage PictureOf(const RoundTripCase& c, const std::vector<std::uint16_t>& words) {
  QImage image(c.width, c.height, QImage::Format_RGB16);
  for (int y = 0; y < c.height; ++y) {
    // Copied row by row because QImage pads each scan line to a multiple of 4 bytes: 201 words
    // take 402 bytes but the line takes 404, so one copy of the whole picture would shift every
    // row after the first.
    std::memcpy(image.scanLine(y), words.data() + std::size_t(y) * std::size_t(c.width),
                2 * std::size_t(c.width));
  }
  return image;
}

class LogoRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LogoRoundTrip, SizesAreTheBytesWrittenAndTheReaderGivesBackTheWords) {
  const RoundTripCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString workDir = dir.path() + u'/';
  LayoutHost host(c.layout);

  ASSERT_TRUE(OpenOutputStream(workDir));
  WriteSourceHeader(c.width, c.height, static_cast<int>(c.frames));
  std::uint64_t written = 0;
  std::vector<std::vector<std::uint16_t>> expected;
  for (std::uint32_t frame = 0; frame < c.frames; ++frame) {
    const std::vector<std::uint16_t> words = FrameWords(c, frame);
    imaging::EncodedBmp encoded;
    ASSERT_EQ(imaging::EncodeBmp(PictureOf(c, words), c.format, encoded), Ok);
    const QString path = workDir + QString::asprintf("%.4u.bmp", frame + 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(reinterpret_cast<const char*>(encoded.bytes.get()),
                         static_cast<qint64>(encoded.size)),
              static_cast<qint64>(encoded.size));
    // Closed before it is measured and read back, since bytes still in QFile's buffer would be
    // missing from both.
    file.close();
    EXPECT_EQ(std::uint64_t(QFileInfo(path).size()), FrameFileSize(c.width, c.height, c.format))
        << "frame " << frame + 1;
    // Adds up what is really on disk. The size of logo.c joins the sum once the stream is closed,
    // and the total must equal RunFileSize.
    written += std::uint64_t(QFileInfo(path).size());

    // The separator goes before the frame's words: the reader starts a block at each one and
    // refuses a word that comes before the first.
    WriteFrameSeparator();
    NarrowPath narrow{};
    ToNarrowPath(path, narrow);
    EXPECT_TRUE(EmitFrameBmp(narrow.data(), host));

    std::vector<std::uint16_t> block;
    // Only a 5-6-5 frame leaves words in logo.c. A 24-bit or 32-bit frame leaves its separator
    // alone, so an empty block is expected for it and the number of blocks still equals the number
    // of frames.
    if (c.format == PixelFormat16bppRGB565) {
      for (const std::uint16_t word : words)
        block.push_back(DeviceWord(word, c.layout.swapBytes, c.layout.bgr));
    }
    expected.push_back(block);
  }
  // Closing writes the last line and flushes the stream; before this the size of logo.c would fall
  // short and the reader would find no end.
  ASSERT_TRUE(CloseOutputStream());

  const QString logo = workDir + QStringLiteral("logo.c");
  EXPECT_EQ(std::uint64_t(QFileInfo(logo).size()),
            LogoFileSize(c.width, c.height, c.format, c.frames));
  written += std::uint64_t(QFileInfo(logo).size());
  EXPECT_EQ(written, RunFileSize(c.width, c.height, c.format, c.frames));

  LogoHeader header;
  std::vector<std::vector<std::uint16_t>> blocks;
  QString error;
  // The callback gets the words of one frame at a time, in file order. They are compared in the
  // host's layout, swapped or BGR where the case asks for it, not as they stood in the picture.
  ASSERT_TRUE(ReadLogoFrames(
      logo, header, [&](const std::vector<std::uint16_t>& words) { blocks.push_back(words); },
      error))
      << error.toStdString();
  EXPECT_EQ(header.width, c.width);
  EXPECT_EQ(header.height, c.height);
  EXPECT_EQ(header.frameCount, static_cast<int>(c.frames));
  EXPECT_EQ(blocks, expected);
}

// Rows in a BMP are padded to 4 bytes, which the sizes exercise: one 16-bit pixel is stored in 4
// bytes, 203 pixels of 24 bits take 609 and are stored in 612, and 21 pixels of 32 bits fill their
// 84 exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogoRoundTrip,
    ::testing::Values(RoundTripCase{"OnePixel", 1, 1, PixelFormat16bppRGB565, 1, {}},
                      // Exactly one line: the block ends on a line end.
                      RoundTripCase{"OneFullLine", 16, 1, PixelFormat16bppRGB565, 2, {}},
                      // Odd widths pad every stored row; 7,437 words leave a line of 13 running on.
                      RoundTripCase{
                          "PaddedRowsThreeFrames", 201, 37, PixelFormat16bppRGB565, 3, {}},
                      RoundTripCase{"SwappedBgr", 21, 10, PixelFormat16bppRGB565, 2, {true, true}},
                      RoundTripCase{"TwentyFourBits", 203, 101, PixelFormat24bppRGB, 2, {}},
                      RoundTripCase{"ThirtyTwoBits", 21, 10, PixelFormat32bppARGB, 2, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// What the reader refuses, and why it says so.
struct RefusedCase {
  const char* name;
  QByteArray text;
  const char* reason;  // the end of the error
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class LogoRefused : public ::testing::TestWithParam<RefusedCase> {};

// The error must open with the path of the file and close with the reason; what stands between
// them is left open.
TEST_P(LogoRefused, WithItsReason) {
  const RefusedCase& c = GetParam();
  QTemporaryDir dir;
  const QString logo = dir.filePath(QStringLiteral("logo.c"));
  ASSERT_TRUE(testing::WriteWholeFile(logo, c.text));
  LogoHeader header;
  QString error;
  EXPECT_FALSE(ReadLogoFrames(
      logo, header, [](const std::vector<std::uint16_t>&) {}, error));
  EXPECT_TRUE(error.startsWith(logo)) << error.toStdString();
  EXPECT_TRUE(error.endsWith(QLatin1String(c.reason))) << error.toStdString();
}

// Announces one frame of 2 by 1, so a complete file would carry two words after its separator.
const QByteArray kHeader = QByteArray::fromStdString(LogoHeaderText(2, 1, 1));

// Each text breaks one rule. NoClosingLine has both words its header announces and is refused for
// the missing closing line alone; 0x10000 is one more than 16 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogoRefused,
    ::testing::Values(
        RefusedCase{"NoArray", "#define LOGO_W\t2\n#define LOGO_H\t1\n", "not a complete logo.c"},
        RefusedCase{"NoWidth", "#define LOGO_H\t1\nuint16_t a[] = {\n};\n",
                    "not a complete logo.c"},
        RefusedCase{"NoClosingLine", kHeader + kLogoFrameSeparator + "0x0001,0x0002,",
                    "not a complete logo.c"},
        RefusedCase{"SeparatorCutShort", kHeader + "/****\n};\n", "not a complete logo.c"},
        RefusedCase{"WordBeforeAnySeparator", kHeader + "0x0001,\n};\n",
                    "'0x0001' is not a word of a frame"},
        RefusedCase{"WordTooWide", kHeader + kLogoFrameSeparator + "0x10000,\n};\n",
                    "'0x10000' is not a word of a frame"},
        RefusedCase{"Empty", {}, "not a complete logo.c"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tessarin
