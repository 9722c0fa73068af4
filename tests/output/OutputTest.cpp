// logo.c byte for byte, built the way a conversion builds it: open, header, then a separator
// and a frame BMP file read back for every saved frame, then the closing line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <string>

#include "engine/output/FrameBmp.h"
#include "engine/output/OutputStream.h"
#include "engine/run/Conversion.h"
#include "platform/NarrowPath.h"
#include "tests/support/BmpFixture.h"
#include "tests/support/CCompile.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"

namespace tessarin {
namespace {

// The separator line without its line end.
const QByteArray kSeparator = testing::SeparatorLine().chopped(1);

using testing::RecordingHost;

// The echo window of every conversion here.
constexpr QSize kEchoWindow(800, 600);

// frameCount reaches only the header line, while savedFrames drives the loop that writes frames,
// so a case can let the two disagree.
struct Conversion {
  int width;
  int height;
  int frameCount;   // written in the header
  int savedFrames;  // frames that get a separator and a block
  int choice;       // 0: RGB565 frame files, 1: 24-bit, 2: 32-bit
};

// Used both for the frame files and for the expected text, so it must give the same words each
// time for the same arguments. The masks 0x1111, 0x2222 and 0x3333 keep the frames apart.
std::vector<std::uint16_t> FrameWords(const Conversion& c, int frame) {
  std::vector<std::uint16_t> words = testing::PatternWords(c.width, c.height);
  for (auto& word : words) word = static_cast<std::uint16_t>(word ^ (0x1111 * (frame + 1)));
  return words;
}

// For choice 0 the file carries the very words expected in logo.c. The other choices get one flat
// colour per frame, which is enough because no word of theirs is expected there.
testing::BmpFixture FrameFile(const Conversion& c, int frame) {
  if (c.choice == 0) return testing::Rgb565Bmp(c.width, c.height, FrameWords(c, frame));
  const std::vector<QRgb> colours(static_cast<std::size_t>(c.width * c.height),
                                  qRgb(10 * frame, 20, 30));
  return testing::TrueColourBmp(c.width, c.height, c.choice == 1 ? 24 : 32, colours, true);
}

// Drives the stream as a conversion run and its caller do.
bool Convert(const Conversion& c, RecordingHost& host) {
  const QString workDir = host.GetWorkDirectory() + u'/';
  // Gives up before any frame file is written. The stream is shared by the whole process, so one
  // left open by an earlier test would be refused here.
  if (!OpenOutputStream(workDir)) return false;
  WriteSourceHeader(c.width, c.height, c.frameCount);
  for (int frame = 0; frame < c.savedFrames; ++frame) {
    const QString path = workDir + QString::asprintf("%.4d.bmp", frame + 1);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. A
    // failure is still recorded, and the run goes on to the close, so no open stream is left for
    // the next test.
    EXPECT_TRUE(testing::WriteBmp(path, FrameFile(c, frame)));
    WriteFrameSeparator();
    NarrowPath narrow{};
    ToNarrowPath(path, narrow);
    EXPECT_TRUE(EmitFrameBmp(narrow.data(), host));
  }
  // Failed writes to the stream come out here, not at the calls that made them, so this result
  // stands for the whole file.
  return CloseOutputStream();
}

// What the file must hold, put together with the C runtime's own formatting.
QByteArray Expected(const Conversion& c) {
  char line[128];
  QByteArray text;
  std::snprintf(line, sizeof line, "#define LOGO_W\t%d\n#define LOGO_H\t%d\n", c.width, c.height);
  text += line;
  std::snprintf(line, sizeof line, "#define FRAME_COUT\t\t%d\n", c.frameCount);
  text += line;
  text += "uint16_t __devinitconst orb_animation_mask[] = {\n";
  for (int frame = 0; frame < c.savedFrames; ++frame) {
    text += kSeparator + "\n";
    // A 24-bit or 32-bit frame adds nothing after its separator.
    if (c.choice != 0) continue;
    // The count starts afresh with each frame, but a line left short gets no line end. With 20,100
    // words the last 4 stay on an open line, and the next separator or the closing line follows
    // them directly.
    int onLine = 0;
    for (const std::uint16_t word : FrameWords(c, frame)) {
      // High byte first, two upper-case digits each: the word 0x0A05 becomes "0x0A05,", always 7
      // characters.
      std::snprintf(line, sizeof line, "0x%.2X%.2X,", word >> 8, word & 0xFF);
      text += line;
      if (++onLine == 16) {
        text += '\n';
        onLine = 0;
      }
    }
  }
  return text + "};\n";
}

QString LogoPath(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("logo.c")); }

// --- the layout ------------------------------------------------------------------------------

struct LayoutCase {
  const char* name;
  Conversion conversion;
  qsizetype bytes;  // 0: not checked on its own
  qsizetype lineEnds;
  std::vector<qsizetype> separatorLines;  // 1-based
  QByteArray lastLine;                    // without its line end; empty: not checked on its own
  friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

// The whole text is compared first. The counts and line numbers after it were worked out by hand,
// so they also catch a mistake that Expected shares with the writer.
TEST_P(Layout, BytesLinesAndSeparators) {
  const LayoutCase& c = GetParam();
  QTemporaryDir dir;
  RecordingHost host(dir.path(), kEchoWindow);
  ASSERT_TRUE(Convert(c.conversion, host));
  const QByteArray file = testing::ReadWholeFile(LogoPath(dir));

  EXPECT_EQ(file, Expected(c.conversion));
  if (c.bytes != 0) {
    EXPECT_EQ(file.size(), c.bytes);
  }
  EXPECT_EQ(file.count('\n'), c.lineEnds);
  EXPECT_FALSE(file.contains('\r'));
  // Fatal, because back() may not be called on an empty array, neither here nor on the lines
  // below.
  ASSERT_FALSE(file.isEmpty());
  EXPECT_EQ(file.back(), '\n');

  // The final line end is cut off first; otherwise split would add an empty item and lines.back()
  // would not be the closing line. value() gives an empty line when the file is too short, where
  // an index would be out of range.
  const QList<QByteArray> lines = file.chopped(1).split('\n');
  EXPECT_EQ(lines.value(0), "#define LOGO_W\t" + QByteArray::number(c.conversion.width));
  EXPECT_EQ(lines.value(1), "#define LOGO_H\t" + QByteArray::number(c.conversion.height));
  EXPECT_EQ(lines.value(2), "#define FRAME_COUT\t\t" + QByteArray::number(c.conversion.frameCount));
  EXPECT_EQ(lines.value(3), "uint16_t __devinitconst orb_animation_mask[] = {");
  std::vector<qsizetype> separators;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // Compares only the end of the line, since a separator can follow the last words of the frame
    // before it.
    if (lines[i].endsWith(kSeparator)) separators.push_back(i + 1);
  }
  EXPECT_EQ(separators, c.separatorLines);
  if (!c.lastLine.isEmpty()) {
    EXPECT_EQ(lines.back(), c.lastLine);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Layout,
    ::testing::Values(
        LayoutCase{"Still200x100", {200, 100, 1, 1, 0}, 141474, 1256, {5}, "};"},
        // 20,100 words a block: 1,256 full lines and 4 words that the next line goes on from.
        LayoutCase{"ThreeFrames201x100", {201, 100, 3, 3, 0}, 0, 3776, {5, 1262, 2519}, {}},
        LayoutCase{"TwoFramesOf24Bits", {200, 100, 2, 2, 1}, 0, 7, {5, 6}, "};"},
        LayoutCase{"TwoFramesOf32Bits", {200, 100, 2, 2, 2}, 0, 7, {5, 6}, "};"},
        LayoutCase{"HeaderButNoFrameSaved", {200, 100, 2, 0, 0}, 0, 5, {}, "};"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LayoutDetails, PartialLinesRunIntoTheNextSeparatorAndTheClosingLine) {
  QTemporaryDir dir;
  RecordingHost host(dir.path(), kEchoWindow);
  const Conversion c{201, 100, 3, 3, 0};
  ASSERT_TRUE(Convert(c, host));
  const QList<QByteArray> lines = testing::ReadWholeFile(LogoPath(dir)).chopped(1).split('\n');
  // Fatal, as the lines are indexed up to 2,519 below.
  ASSERT_EQ(lines.size(), 3776);
  EXPECT_EQ(lines[4], kSeparator);
  for (const qsizetype n : {1262, 2519}) {
    // Four words of 7 characters, then the separator with nothing between them.
    EXPECT_EQ(lines[n - 1].size(), 4 * 7 + kSeparator.size()) << "line " << n;
    EXPECT_TRUE(lines[n - 1].startsWith("0x"));
  }
  // Index 2 is the third and last frame; its final 4 words must stand right before the closing
  // line.
  const std::vector<std::uint16_t> last = FrameWords(c, 2);
  QByteArray tail;
  for (auto it = last.end() - 4; it != last.end(); ++it) {
    tail += QString::asprintf("0x%.2X%.2X,", *it >> 8, *it & 0xFF).toLatin1();
  }
  EXPECT_EQ(lines.back(), tail + "};");
}

// A file opened for appending would keep the first header in front of the second, so exactly one
// LOGO_W may be found.
TEST(LayoutDetails, EachConversionReplacesTheFileBeforeIt) {
  QTemporaryDir dir;
  RecordingHost host(dir.path(), kEchoWindow);
  const Conversion first{200, 100, 1, 1, 0};
  const Conversion second{203, 101, 2, 2, 0};
  ASSERT_TRUE(Convert(first, host));
  ASSERT_TRUE(Convert(second, host));
  const QByteArray file = testing::ReadWholeFile(LogoPath(dir));
  EXPECT_EQ(file, Expected(second));
  EXPECT_EQ(file.count("#define LOGO_W"), 1);
}

// --- the stream's life ----------------------------------------------------------------------

// A stream left open belongs to another run, perhaps into another folder: never reused.
TEST(OutputStreamLife, OpeningAgainWhileOpenIsRefusedAndLeavesTheStreamAlone) {
  QTemporaryDir dir;
  QTemporaryDir other;
  const QString workDir = dir.path() + u'/';
  ASSERT_TRUE(OpenOutputStream(workDir));
  std::FILE* stream = OutputStream();
  WriteSourceHeader(200, 100, 1);
  // Refused for the same folder as well as for another one. The pointer must not change, and the
  // separator written afterwards must still land in the first file.
  EXPECT_FALSE(OpenOutputStream(workDir));
  EXPECT_FALSE(OpenOutputStream(other.path() + u'/'));
  EXPECT_EQ(OutputStream(), stream);
  WriteFrameSeparator();
  EXPECT_TRUE(CloseOutputStream());
  EXPECT_EQ(OutputStream(), nullptr);
  EXPECT_TRUE(testing::ReadWholeFile(LogoPath(dir)).startsWith("#define LOGO_W\t200\n"));
  EXPECT_TRUE(testing::ReadWholeFile(LogoPath(dir)).endsWith(kSeparator + "\n};\n"));
  // The refusal comes before any file is created in the other folder.
  EXPECT_TRUE(QDir(other.path()).isEmpty());
}

// The scope closes the stream it opened when it ends, and only that one.
TEST(OutputStreamLife, ScopeClosesWhatItOpenedWhenItEnds) {
  QTemporaryDir dir;
  const QString workDir = dir.path() + u'/';
  {
    OutputStreamScope scope;
    ASSERT_TRUE(scope.Open(workDir, QStringLiteral("part.c")));
    WriteSourceHeader(200, 100, 1);
  }
  EXPECT_EQ(OutputStream(), nullptr);
  // No separator was written, so the closing line follows the array's opening line directly. It
  // also shows that the scope ends the file with that line and does not merely close the handle.
  EXPECT_TRUE(testing::ReadWholeFile(dir.filePath(QStringLiteral("part.c"))).endsWith("{\n};\n"));

  ASSERT_TRUE(OpenOutputStream(workDir));
  std::FILE* stream = OutputStream();
  {
    // This scope's open is refused, so it owns nothing, and its end must leave the outer stream
    // open for the close below.
    OutputStreamScope scope;
    EXPECT_FALSE(scope.Open(workDir, QStringLiteral("other.c")));
  }
  EXPECT_EQ(OutputStream(), stream);
  EXPECT_TRUE(CloseOutputStream());
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.c"))));
}

// With no stream open, each write is dropped and a close counts as a success. Opening in a folder
// that does not exist fails without creating the folder.
TEST(OutputStreamLife, NothingOpenNothingWritten) {
  QTemporaryDir dir;
  EXPECT_TRUE(CloseOutputStream());  // none: does nothing
  WriteSourceHeader(200, 100, 1);
  WriteFrameSeparator();
  WriteOutput("x", 1);
  EXPECT_FALSE(OpenOutputStream(dir.filePath(QStringLiteral("missing")) + u'/'));
  EXPECT_EQ(OutputStream(), nullptr);
  EXPECT_TRUE(CloseOutputStream());
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(OutputStreamLife, CloseReportsAWriteThatFailed) {
  QTemporaryDir dir;
  // On Linux every write to /dev/full fails with "no space left", while opening it works. The link
  // takes the place of logo.c, so the open follows it and the failure is left for the close to
  // report.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), LogoPath(dir)));
  RecordingHost host(dir.path(), kEchoWindow);
  EXPECT_FALSE(Convert({200, 100, 1, 1, 0}, host));
  EXPECT_EQ(OutputStream(), nullptr);
  // The failed close has still given up the stream, so a second one finds nothing to do and
  // succeeds.
  EXPECT_TRUE(CloseOutputStream());
}

// A block written at its place by a worker fails beside the stream, not in it: the close must
// still tell, with the reason, and what is written at the places before it stays there.
TEST(OutputStreamLife, CloseReportsABlockThatCouldNotBeWrittenAtItsPlace) {
  QTemporaryDir dir;
  // Declared after the folder it lies in, so it is destroyed before that folder is removed.
  const testing::SmallDisk disk(dir.path() + QStringLiteral("/disk"), "16k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();
  ASSERT_TRUE(OpenOutputStream(disk.Path() + u'/'));
  BlockPlace place = OutputBlockPlace(100);
  ASSERT_GE(place.fd, 0);
  // Writing moves the place on by the bytes written, from offset 100 to 107, so the next block
  // follows without a gap.
  WriteOutputAt(place, "0x1234,", 7);
  EXPECT_EQ(place.offset, 107u);
  // 65,536 bytes, four times what the disk holds, so the write cannot fit.
  const std::string block(std::size_t{64} << 10, 'x');
  WriteOutputAt(place, block.data(), block.size());
  // Cleared so that the ENOSPC found below was set by the close and is not left over from the
  // write itself.
  errno = 0;
  EXPECT_FALSE(CloseOutputStream());
  EXPECT_EQ(errno, ENOSPC);
  // The next stream starts with no failure of this one's.
  ASSERT_TRUE(OpenOutputStream(dir.path() + u'/'));
  EXPECT_TRUE(CloseOutputStream());
}

// --- narrow paths ----------------------------------------------------------------------------

struct NarrowCase {
  const char* name;
  QString path;
  QByteArray narrow;  // empty: does not fit, left out
  friend void PrintTo(const NarrowCase& c, std::ostream* os) { *os << c.name; }
};

class NarrowPaths : public ::testing::TestWithParam<NarrowCase> {};

// A path is taken whole or not at all: one that does not fit gives an empty string, never a
// shortened path that could name another file. The last byte must be zero in either case.
TEST_P(NarrowPaths, FitOrAreLeftOut) {
  NarrowPath narrow{};
  ToNarrowPath(GetParam().path, narrow);
  EXPECT_EQ(QByteArray(narrow.data()), GetParam().narrow);
  EXPECT_EQ(narrow.back(), '\0');
}

// MAX_PATH - 1 bytes with its slash, the most that leaves room for the closing zero.
const QString kLongest = u'/' + QString(static_cast<qsizetype>(MAX_PATH) - 2, u'a');

// TooLongOnlyInBytes has about MAX_PATH / 2 characters but some one and a half times MAX_PATH
// bytes. With EmbeddedZero a C string would end after "/tmp/a" and name a different file, so the
// path is left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, NarrowPaths,
    ::testing::Values(
        NarrowCase{"Ascii", QStringLiteral("/opt/tessarin/work/logo.c"),
                   "/opt/tessarin/work/logo.c"},
        NarrowCase{"Utf8", QString::fromUtf8("/home/\xE5\xB8\xA7/work/0001.bmp"),
                   "/home/\xE5\xB8\xA7/work/0001.bmp"},
        NarrowCase{"LongestThatFits", kLongest, kLongest.toLatin1()},
        NarrowCase{"OneByteTooLong", kLongest + u'a', {}},
        // Three bytes each in UTF-8: fits as characters, not as bytes.
        NarrowCase{"TooLongOnlyInBytes",
                   u'/' + QString(static_cast<qsizetype>(MAX_PATH) / 2, QChar(0x5E27)),
                   {}},
        NarrowCase{"EmbeddedZero", QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b"), {}}),
    [](const auto& p) { return std::string(p.param.name); });

// The folder alone is already longer than MAX_PATH, so no path to logo.c fits; the open must fail
// and leave no stream behind.
TEST(NarrowPathOpen, AWorkDirectoryTooLongForLogoCFailsTheOpen) {
  QTemporaryDir dir;
  const QString deep = dir.path() + u'/' + QString(static_cast<qsizetype>(MAX_PATH), u'd') + u'/';
  EXPECT_FALSE(OpenOutputStream(deep));
  EXPECT_EQ(OutputStream(), nullptr);
}

// --- the real consumer -----------------------------------------------------------------------

struct CompileCase {
  const char* name;
  Conversion conversion;
  // False when the array is shorter than the header says: one saved frame of 200 by 100 gives
  // 20,000 words where a count of 2 asks for 40,000.
  bool holdsEveryWord;  // LOGO_W * LOGO_H * FRAME_COUT words
  friend void PrintTo(const CompileCase& c, std::ostream* os) { *os << c.name; }
};

class CompiledLogo : public ::testing::TestWithParam<CompileCase> {};

// Compiles the file twice. CompileLogo must accept it only if the array has the size the header
// promises, and otherwise complain about the array by name. DumpLogo must compile in every case,
// so the words can be compared even where the count is wrong.
TEST_P(CompiledLogo, TheCompilerSeesTheFramesWordForWord) {
  const CompileCase& c = GetParam();
  QTemporaryDir dir;
  RecordingHost host(dir.path(), kEchoWindow);
  ASSERT_TRUE(Convert(c.conversion, host));

  const testing::CompileResult checked = testing::CompileLogo(LogoPath(dir), dir.path());
  EXPECT_EQ(checked.ok, c.holdsEveryWord) << checked.output.toStdString();
  if (!c.holdsEveryWord) {
    EXPECT_TRUE(checked.output.contains(QStringLiteral("orb_animation_mask")));
  }

  const testing::LogoDump dump = testing::DumpLogo(LogoPath(dir), dir.path());
  ASSERT_TRUE(dump.compile.ok) << dump.compile.output.toStdString();
  EXPECT_EQ(dump.width, c.conversion.width);
  EXPECT_EQ(dump.height, c.conversion.height);
  EXPECT_EQ(dump.frameCount, c.conversion.frameCount);
  std::vector<std::uint16_t> words;
  // Stays empty for 24-bit and 32-bit frames, whose array must have no words at all.
  for (int frame = 0; frame < c.conversion.savedFrames && c.conversion.choice == 0; ++frame) {
    const std::vector<std::uint16_t> block = FrameWords(c.conversion, frame);
    words.insert(words.end(), block.begin(), block.end());
  }
  EXPECT_EQ(dump.words, words);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompiledLogo,
    ::testing::Values(CompileCase{"Still200x100", {200, 100, 1, 1, 0}, true},
                      CompileCase{"ThreeFrames201x100", {201, 100, 3, 3, 0}, true},
                      // The header counts frames that were never saved.
                      CompileCase{"OneOfTwoFramesSaved", {200, 100, 2, 1, 0}, false},
                      CompileCase{"TwoFramesOf24Bits", {200, 100, 2, 2, 1}, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tessarin
