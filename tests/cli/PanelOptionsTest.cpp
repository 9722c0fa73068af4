// tessarin-convert's options that ready frames for a panel: the words as the panel wants them,
// fitting, background, dithering, timing, the byte budget, several pictures as one animation
// and the contact sheet. Words are read back through the C compiler.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/device/ContactSheet.h"
#include "tests/support/CCompile.h"
#include "tests/support/Process.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebpFixture.h"
#include "tools/GifWriter.h"
#include "tools/PngWriter.h"

namespace tessarin {
namespace {

using testing::CliRun;
using testing::ReadWholeFile;
using testing::RunConverter;
using testing::WriteWholeFile;

// Runs the converter on small pictures made in a temporary folder and compares its output with
// values worked out by hand. The fixture's helpers write the pictures; Convert runs the program,
// has the logo.c it wrote compiled and returns the words found there with the frame size and
// count, which FramesOf cuts into frames. Tests that expect a refusal, ask for another pixel
// format or read the timing header call RunConverter themselves and look at the exit status,
// messages and files. Conversions within one test share the folder "work" unless told otherwise,
// so a result kept for later must be read, or sent elsewhere, before the next run.
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kWhite = qRgb(255, 255, 255);
// The other colours have channels that are all ones or all zeros. This one gives 128 >> 3 = 16, 64
// >> 2 = 16 and 32 >> 3 = 4, so a channel shifted or masked wrongly shows up where a pure colour
// could hide it.
constexpr QRgb kMixed = qRgb(0x80, 0x40, 0x20);  // 0x8204 in 5-6-5

// The operand is widened to int, so w << 8 still holds the old high byte above bit 15; the cast
// drops it. 0x8204 gives 0x82 | 0x820400, cut to 0x0482.
std::uint16_t Swapped(std::uint16_t w) { return static_cast<std::uint16_t>(w >> 8 | w << 8); }
// Green stays in its six middle bits while the two five-bit ends change places: 0x8204 keeps
// 0x0200, its red 16 drops to the low end and its blue 4 rises to 0x2000, giving 0x2210. Applying
// it twice gives the word back, so the same function undoes the exchange.
std::uint16_t RedBlueExchanged(std::uint16_t w) {
  return static_cast<std::uint16_t>((w & 0x07E0) | (w >> 11) | ((w & 0x1F) << 11));
}

// GoogleTest builds a new fixture for each test, so each has its own folder, removed with the
// fixture. A failed assertion in SetUp keeps the test body from running without a folder.
class PanelOptions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString Path(const QString& name) const { return m_dir.filePath(name); }
  QString Dir() const { return m_dir.path(); }

  // A PNG of `pixels`, row by row, `width` to a row.
  QString WritePicture(const QString& name, const std::vector<QRgb>& pixels, int width) const {
    // The height follows from the pixel count, so `pixels` should hold whole rows: 32 pixels at
    // width 8 make 4 rows, while a remainder would be dropped by the integer division. `width`
    // must not be zero.
    const int height = static_cast<int>(pixels.size()) / width;
    // The format has an alpha channel because the background test stores clear and half-covered
    // pixels; a format without one would lose them before the converter ran.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image.setPixel(x, y, pixels[std::size_t(y * width + x)]);
    const QString path = Path(name);
    // Names may contain a folder, as in "frames/1.png", and saving does not create one. mkpath
    // also succeeds when the folder is already there.
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  QString WriteFilled(const QString& name, QRgb colour, int width = 4, int height = 4) const {
    return WritePicture(name, std::vector<QRgb>(std::size_t(width * height), colour), width);
  }
  QString WriteGif(const QString& name, const GifPicture& picture) const {
    const QString path = Path(name);
    EXPECT_TRUE(WriteGifFile(path, picture));
    return path;
  }

  // Converts and reads back what the compiler finds in logo.c.
  testing::LogoDump Convert(const QStringList& args, int width, int height,
                            const QString& workDir = QStringLiteral("work")) {
    // The output folder is relative and the program runs in Dir(), which is why logo.c is then
    // found under Path(workDir). Callers' options come after the size and folder, with the
    // pictures last by convention of the callers.
    const CliRun run =
        RunConverter(QStringList{QStringLiteral("-W"), QString::number(width), QStringLiteral("-H"),
                                 QString::number(height), QStringLiteral("-o"), workDir} +
                         args,
                     Dir());
    // EXPECT rather than ASSERT, since GoogleTest's fatal assertions need a function returning
    // void. After a failure the dump is still returned, so callers that index into the words check
    // their size first.
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    testing::LogoDump dump = testing::DumpLogo(Path(workDir + QStringLiteral("/logo.c")), Dir());
    EXPECT_TRUE(dump.compile.ok) << dump.compile.output.toStdString();
    return dump;
  }

  QTemporaryDir m_dir;
};

// `pixels` holds width * height colours, row by row, and covers the whole screen, so what a frame
// shows does not depend on the one before it. The default delay of 10 hundredths is 100 ms.
GifFrame FullFrame(int width, int height, const std::vector<QRgb>& pixels, int delay = 10) {
  GifFrame frame;
  frame.width = width;
  frame.height = height;
  frame.disposal = 1;
  frame.pixels = pixels;
  frame.delayCentiseconds = delay;
  return frame;
}

// One plain frame per colour. The loop settings stay at GifPicture's defaults, which the timing
// test relies on to mean endless repetition; it overwrites the delays it cares about.
GifPicture Filled(const std::vector<QRgb>& colours, int width = 4, int height = 4) {
  GifPicture picture;
  picture.screenWidth = width;
  picture.screenHeight = height;
  for (QRgb c : colours)
    picture.frames.push_back(
        FullFrame(width, height, std::vector<QRgb>(std::size_t(width * height), c)));
  return picture;
}

// The frames of a dump, each its words.
std::vector<std::vector<std::uint16_t>> FramesOf(const testing::LogoDump& dump) {
  std::vector<std::vector<std::uint16_t>> frames;
  const std::size_t size = std::size_t(dump.width) * std::size_t(dump.height);
  // A zero width or height would make the step zero and the loop endless, hence the test on
  // `size`. Words that do not fill a whole frame at the end are left out, so tests check the
  // number of frames before using them: 48 words at 6x4 give two frames of 24.
  for (std::size_t start = 0; size > 0 && start + size <= dump.words.size(); start += size)
    frames.emplace_back(dump.words.begin() + std::ptrdiff_t(start),
                        dump.words.begin() + std::ptrdiff_t(start + size));
  return frames;
}

TEST_F(PanelOptions, WordsInThePanelsByteAndColourOrder) {
  // Four pixels converted at 4x1 need no scaling, so each word comes from one source pixel and can
  // be compared exactly.
  const QString picture =
      WritePicture(QStringLiteral("four.png"), {kRed, kGreen, kBlue, kMixed}, 4);
  const struct {
    QStringList args;
    std::vector<std::uint16_t> words;
  } cases[] = {
      {{}, {0xF800, 0x07E0, 0x001F, 0x8204}},
      {{QStringLiteral("--swap-bytes")}, {0x00F8, 0xE007, 0x1F00, 0x0482}},
      {{QStringLiteral("--bgr")}, {0x001F, 0x07E0, 0xF800, 0x2210}},
      {{QStringLiteral("--bgr"), QStringLiteral("--swap-bytes")}, {0x1F00, 0xE007, 0x00F8, 0x1022}},
  };
  // The reference goes into its own folder because each run in the loop below replaces
  // work/0001.bmp. The lambda makes the conversion happen before the file is read.
  const QByteArray plainFrame = [&] {
    Convert({picture}, 4, 1, QStringLiteral("plain"));
    return ReadWholeFile(Path(QStringLiteral("plain/0001.bmp")));
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const testing::LogoDump dump = Convert(c.args + QStringList{picture}, 4, 1);
    EXPECT_EQ(dump.words, c.words);
    // The frame file keeps the picture's own colours: only the words change.
    EXPECT_EQ(ReadWholeFile(Path(QStringLiteral("work/0001.bmp"))), plainFrame);
  }
}

TEST_F(PanelOptions, FitPutsBarsAndCutsWhereTheModeSays) {
  // A 2:1 picture of four column pairs, A A B B C C D D, four rows high.
  std::vector<QRgb> pixels;
  // Pairs of equal columns survive halving: each output column averages two pixels of one colour,
  // so the expected words are exact and do not depend on the scaling filter's rounding.
  for (int y = 0; y < 4; ++y)
    for (QRgb c : {kRed, kRed, kGreen, kGreen, kBlue, kBlue, kWhite, kWhite}) pixels.push_back(c);
  const QString picture = WritePicture(QStringLiteral("wide.png"), pixels, 8);
  const std::map<char, std::uint16_t> word = {{'A', 0xF800}, {'B', 0x07E0}, {'C', 0x001F},
                                              {'D', 0xFFFF}, {'.', 0x0000}, {'m', 0xF81F}};
  // For the 8x4 source, contain takes the smaller scale: into 4x4 that is 0.5, a 4x2 picture with
  // one bar row above and below; into 8x2 it is again 0.5, with two bar columns on each side.
  // Cover takes the larger: into 4x4 that is 1, keeping the middle columns 2 to 5, BBCC; into 2x4
  // it keeps columns 3 and 4, BC. None does not scale: into 6x6 it cuts one column at each side
  // and adds a bar row above and below.
  const struct {
    QStringList args;
    int width;
    int height;
    std::vector<const char*> rows;  // '.' a black bar, 'm' a magenta one
  } cases[] = {
      {{}, 4, 4, {"ABCD", "ABCD", "ABCD", "ABCD"}},
      {{QStringLiteral("--fit=stretch")}, 4, 4, {"ABCD", "ABCD", "ABCD", "ABCD"}},
      {{QStringLiteral("--fit=contain")}, 4, 4, {"....", "ABCD", "ABCD", "...."}},
      {{QStringLiteral("--fit=contain"), QStringLiteral("--background=FF00FF")},
       4,
       4,
       {"mmmm", "ABCD", "ABCD", "mmmm"}},
      {{QStringLiteral("--fit=contain")}, 8, 2, {"..ABCD..", "..ABCD.."}},
      {{QStringLiteral("--fit=cover")}, 4, 4, {"BBCC", "BBCC", "BBCC", "BBCC"}},
      {{QStringLiteral("--fit=cover")}, 2, 4, {"BC", "BC", "BC", "BC"}},
      {{QStringLiteral("--fit=none")},
       6,
       6,
       {"......", "ABBCCD", "ABBCCD", "ABBCCD", "ABBCCD", "......"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.args.join(u' ') + QStringLiteral(" into %1x%2").arg(c.width).arg(c.height))
                     .toStdString());
    std::vector<std::uint16_t> expected;
    // The rows are joined top to bottom, left to right, the order of the words in logo.c. at()
    // throws for a letter missing from the map, so a typing slip in the table cannot pass as
    // black.
    for (const char* row : c.rows)
      for (const char* p = row; *p != '\0'; ++p) expected.push_back(word.at(*p));
    EXPECT_EQ(Convert(c.args + QStringList{picture}, c.width, c.height).words, expected);
  }
}

TEST_F(PanelOptions, BackgroundShowsThroughTransparentPixels) {
  const QRgb clear = qRgba(0, 0, 0, 0);
  // The pixels are clear, opaque, half covered and clear again. Against black, alpha 128 leaves
  // red at 128, and 128 >> 3 = 16 in the top five bits is the 0x8000 expected below.
  const QString picture =
      WritePicture(QStringLiteral("holes.png"), {clear, kRed, qRgba(255, 0, 0, 128), clear}, 4);
  // 5-6-5 frames: the words, channel by channel.
  const struct {
    QStringList args;
    std::vector<std::uint16_t> words;
  } cases[] = {
      {{}, {0x0000, 0xF800, 0x8000, 0x0000}},
      {{QStringLiteral("--background=000000")}, {0x0000, 0xF800, 0x8000, 0x0000}},
      // 1E90FF is 3, 36, 31; half red over it is about 17, 18, 15.
      {{QStringLiteral("--background"), QStringLiteral("#1E90FF")},
       {0x1C9F, 0xF800, 0x8A4F, 0x1C9F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const std::vector<std::uint16_t> words = Convert(c.args + QStringList{picture}, 4, 1).words;
    // Fatal, because the loop indexes both lists by the same position.
    ASSERT_EQ(words.size(), c.words.size());
    // Channels are compared one at a time because a single step means a different distance in
    // each: one step of red moves the word by 2048, one of green by 32, one of blue by 1. The
    // words are widened to int before subtracting, so a negative difference reaches abs intact.
    for (std::size_t i = 0; i < words.size(); ++i) {
      SCOPED_TRACE(i);
      // Compositing may round the half-covered pixel either way by one step.
      EXPECT_LE(std::abs((words[i] >> 11) - (c.words[i] >> 11)), 1);
      EXPECT_LE(std::abs(((words[i] >> 5) & 63) - ((c.words[i] >> 5) & 63)), 1);
      EXPECT_LE(std::abs((words[i] & 31) - (c.words[i] & 31)), 1);
    }
  }
  // 32-bit frames keep their transparency unless a background is asked for.
  const CliRun kept =
      RunConverter({QStringLiteral("-W4"), QStringLiteral("-H1"), QStringLiteral("-f2"),
                    QStringLiteral("-o"), QStringLiteral("argb"), picture},
                   Dir());
  ASSERT_EQ(kept.status, 0) << kept.err.toStdString();
  EXPECT_EQ(QImage(Path(QStringLiteral("argb/0001.bmp"))).pixel(0, 0), clear);
  const CliRun filled = RunConverter(
      {QStringLiteral("-W4"), QStringLiteral("-H1"), QStringLiteral("-f2"), QStringLiteral("-o"),
       QStringLiteral("filled"), QStringLiteral("--background=1E90FF"), picture},
      Dir());
  ASSERT_EQ(filled.status, 0) << filled.err.toStdString();
  const QImage frame(Path(QStringLiteral("filled/0001.bmp")));
  // pixel() returns alpha as well, and qRgb sets it to 255, so equality also proves that the clear
  // pixel has become opaque. The next line shows that a pixel already opaque is left alone by the
  // background.
  EXPECT_EQ(frame.pixel(0, 0), qRgb(0x1E, 0x90, 0xFF));
  EXPECT_EQ(frame.pixel(1, 0), kRed);
}

TEST_F(PanelOptions, OrderedDitherShowsMoreLevelsAndStaysStillWhereThePictureDoes) {
  // A gentle red ramp: 8-bit red = x / 8, so every 8 x 8 block has one red value, 0 to 63,
  // which 5-6-5 holds in only eight levels.
  constexpr int kW = 512, kH = 8;
  std::vector<QRgb> ramp;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ramp.push_back(qRgb(x / 8, 0, 0));
  GifPicture picture;
  picture.screenWidth = kW;
  picture.screenHeight = kH;
  // The first two frames are identical so that any dither pattern that moved from frame to frame
  // would show as a difference between them.
  picture.frames.push_back(FullFrame(kW, kH, ramp));
  picture.frames.push_back(FullFrame(kW, kH, ramp));
  // The patch straddles the blocks starting at x 96 and 104 and leaves out the top and bottom
  // rows. A dither that carried its error on to neighbouring pixels could therefore alter words
  // just outside it, which the last loop would catch.
  std::vector<QRgb> marked = ramp;  // the third frame: a white patch at x 100 to 107, y 2 to 5
  for (int y = 2; y < 6; ++y)
    for (int x = 100; x < 108; ++x) marked[std::size_t(y * kW + x)] = kWhite;
  picture.frames.push_back(FullFrame(kW, kH, marked));
  const QString gif = WriteGif(QStringLiteral("ramp.gif"), picture);

  // The level the eye sees in each block: the mean of its 64 red levels, back on the 8-bit scale.
  const auto blockMeans = [&](const std::vector<std::uint16_t>& frame) {
    std::vector<double> means;
    for (int block = 0; block < kW / 8; ++block) {
      int sum = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = block * 8; x < block * 8 + 8; ++x) sum += frame[std::size_t(y * kW + x)] >> 11;
      means.push_back(sum / 64.0 * 255.0 / 31.0);
    }
    return means;
  };
  // Exact equality of doubles is good enough here: blocks with the same integer sum go through the
  // same arithmetic and give the same value.
  const auto distinct = [](const std::vector<double>& values) {
    return QSet<double>(values.begin(), values.end()).size();
  };

  const auto plain = FramesOf(Convert({gif}, kW, kH, QStringLiteral("plain")));
  const auto dithered =
      FramesOf(Convert({QStringLiteral("--dither"), QStringLiteral("ordered"), gif}, kW, kH));
  ASSERT_EQ(plain.size(), 3u);
  ASSERT_EQ(dithered.size(), 3u);
  const std::vector<double> plainMeans = blockMeans(plain[0]);
  const std::vector<double> ditheredMeans = blockMeans(dithered[0]);
  // Red 0 to 63 falls into levels 0 to 7 when cut to five bits, hence at most 8 plain means.
  // Dithering has to show at least four times as many as were found, 32 if all eight appear.
  EXPECT_LE(distinct(plainMeans), 8);
  EXPECT_GE(distinct(ditheredMeans), 4 * distinct(plainMeans));
  for (int block = 0; block < kW / 8; ++block) {
    SCOPED_TRACE(block);
    // The block number is also the block's 8-bit red, as x / 8 is both, so the mean is compared
    // with the index itself.
    EXPECT_NEAR(ditheredMeans[std::size_t(block)], block, 0.5);
  }

  // Tied to the position: identical frames give identical words, and the third differs only
  // where its patch is.
  EXPECT_EQ(dithered[1], dithered[0]);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool patch = y >= 2 && y < 6 && x >= 100 && x < 108;
      const std::size_t i = std::size_t(y * kW + x);
      // Comparing two booleans tests both directions: inside the patch the words must differ from
      // the first frame, outside they must be equal.
      EXPECT_EQ(dithered[2][i] == dithered[0][i], !patch) << x << ", " << y;
    }
  }
}

// Compiles and runs a C program in `dir`; its standard output, or empty with the compiler's
// complaint in `errors`.
QByteArray CompileAndRun(const QString& dir, const QByteArray& source, QString& errors,
                         bool link = true) {
  const QString c = dir + QStringLiteral("/check.c");
  const QString program = dir + QStringLiteral("/check");
  if (!WriteWholeFile(c, source)) return {};
  // With -Werror a mere warning in a generated file fails the build, so the callers check that the
  // files compile without complaint as well as what they contain.
  QStringList args = {QStringLiteral("-std=c11"), QStringLiteral("-Wall"),
                      QStringLiteral("-Wextra"), QStringLiteral("-Werror")};
  // Without `link` only an object file is made, which suits a source that has no main. The result
  // is then empty in any case, and `errors` is what the caller has to look at.
  args += link ? QStringList{c, QStringLiteral("-o"), program}
               : QStringList{QStringLiteral("-c"), c, QStringLiteral("-o"), program + ".o"};
  QProcess cc;
  cc.start(QStringLiteral("cc"), args);
  cc.waitForFinished(60000);
  errors = QString::fromLocal8Bit(cc.readAllStandardError());
  // The exit code means something only after a normal exit, so that is asked first. `errors` has
  // been replaced by this point, even when the compiler succeeded.
  if (cc.exitStatus() != QProcess::NormalExit || cc.exitCode() != 0 || !link) return {};
  QProcess run;
  run.start(program, QStringList{});
  run.waitForFinished(60000);
  return run.readAllStandardOutput();
}

TEST_F(PanelOptions, TimingHeaderCarriesThePicturesDelaysAndLoopCount) {
  GifPicture timed = Filled({kRed, kGreen, kBlue});
  // GIF delays are in hundredths of a second, so 1, 2 and 7 come out as 10, 20 and 70 ms.
  timed.frames[0].delayCentiseconds = 1;
  timed.frames[1].delayCentiseconds = 2;
  timed.frames[2].delayCentiseconds = 7;
  timed.loopCount = 3;
  const QString gif = WriteGif(QStringLiteral("timed.gif"), timed);
  GifPicture forever = Filled({kRed, kGreen});
  forever.frames[0].delayCentiseconds = forever.frames[1].delayCentiseconds = 5;
  GifPicture once = forever;
  once.loop = false;
  const QString still = WriteFilled(QStringLiteral("still.png"), kRed);
  // LOGO_LOOP_COUNT is how many times the animation plays, whatever the format counts: a GIF's
  // loop extension counts the repeats after the first play (browsers play n + 1 times), an
  // APNG's num_plays and a WebP's loop count the plays themselves.
  const auto apng = [&](std::uint32_t plays) {
    ApngPicture picture;
    picture.width = picture.height = 2;
    for (const QRgb colour : {kRed, kBlue}) {
      ApngFrame frame;
      frame.image.width = frame.image.height = 2;
      for (int i = 0; i < 4; ++i)
        frame.image.samples.insert(frame.image.samples.end(),
                                   {std::uint16_t(qRed(colour)), std::uint16_t(qGreen(colour)),
                                    std::uint16_t(qBlue(colour)), 255});
      frame.delayNumerator = 3;
      frame.delayDenominator = 100;
      picture.frames.push_back(frame);
    }
    picture.plays = plays;
    const QString path = Path(QStringLiteral("plays%1.png").arg(plays));
    EXPECT_TRUE(WriteWholeFile(path, WriteApng(picture)));
    return path;
  };
  const auto webp = [&](std::uint16_t loops) {
    QImage red(4, 4, QImage::Format_RGB32), blue(4, 4, QImage::Format_RGB32);
    red.fill(kRed);
    blue.fill(kBlue);
    const QString path = Path(QStringLiteral("loops%1.webp").arg(loops));
    EXPECT_TRUE(WriteWholeFile(path, testing::AnimatedWebp({red, blue}, loops)));
    return path;
  };
  // The loop count comes from the first picture: {gif, still} keeps the 3 repeats plus the first
  // play, 4. A still on its own gives 1, but a still leading a sequence gives 0, and the later GIF
  // has no say. Stills add a delay of 0 in their place in the list.
  const struct {
    const char* name;
    QStringList pictures;
    QByteArray printed;  // LOGO_LOOP_COUNT, then every delay
  } cases[] = {
      {"delays 10, 20, 70 ms, repeated 3 times", {gif}, "4 10 20 70"},
      {"for ever", {WriteGif(QStringLiteral("forever.gif"), forever)}, "0 50 50"},
      {"no loop extension", {WriteGif(QStringLiteral("once.gif"), once)}, "1 50 50"},
      {"an APNG for ever", {apng(0)}, "0 30 30"},
      {"an APNG played twice", {apng(2)}, "2 30 30"},
      {"a WebP for ever", {webp(0)}, "0 100 100"},
      {"a WebP played once", {webp(1)}, "1 100 100"},
      {"a WebP played twice", {webp(2)}, "2 100 100"},
      {"a WebP played three times", {webp(3)}, "3 100 100"},
      {"a still", {still}, "1 0"},
      {"a sequence plays as its first picture says", {gif, still}, "4 10 20 70 0"},
      {"a still before an animation states nothing",
       {still, WriteGif(QStringLiteral("forever.gif"), forever)},
       "0 0 50 50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No output folder is given here, so this also depends on the program's default being "work",
    // where logo.c is looked for below.
    const CliRun run = RunConverter(QStringList{QStringLiteral("-W4"), QStringLiteral("-H4"),
                                                QStringLiteral("--timing=timing.h")} +
                                        c.pictures,
                                    Dir());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("; timing in timing.h"))) << run.out.toStdString();
    const QByteArray logo = "#include \"" + Path(QStringLiteral("work/logo.c")).toUtf8() + "\"\n";
    const QByteArray timing = "#include \"" + Path(QStringLiteral("timing.h")).toUtf8() + "\"\n";
    // Defined ahead of both includes, so that a plain C compiler can take __devinitconst as const
    // and knows the fixed-width types whichever generated file comes first.
    const QByteArray prelude =
        "#include <stdint.h>\n#include <stdio.h>\n#define __devinitconst const\n";
    // The static assertion compares the length of the delay array with the frame count at compile
    // time. If they disagree nothing is built, CompileAndRun returns an empty result, and the
    // comparison with `printed` fails with the compiler's message beside it.
    const QByteArray check =
        "_Static_assert(sizeof orb_animation_delay_ms / sizeof orb_animation_delay_ms[0] == "
        "FRAME_COUT, \"one delay per frame\");\n"
        "int main(void) {\n"
        "  printf(\"%d\", LOGO_LOOP_COUNT);\n"
        "  for (int i = 0; i < FRAME_COUT; ++i) printf(\" %u\", "
        "(unsigned)orb_animation_delay_ms[i]);\n"
        "  return 0;\n"
        "}\n";
    QString errors;
    // Beside logo.c, in either order.
    EXPECT_EQ(CompileAndRun(Dir(), prelude + logo + timing + check, errors), c.printed)
        << errors.toStdString();
    EXPECT_EQ(CompileAndRun(Dir(), prelude + timing + logo + check, errors), c.printed)
        << errors.toStdString();
    // And on its own.
    CompileAndRun(Dir(), prelude + timing, errors, false);
    // An object-only build returns nothing to compare, so the proof that the header stands alone
    // is an empty error text: no error and no warning.
    EXPECT_EQ(errors, QString());
  }
}

TEST_F(PanelOptions, ByteBudgetRefusesBeforeWritingAnything) {
  const QString gif = WriteGif(QStringLiteral("two.gif"), Filled({kRed, kBlue}));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("old"))));
  ASSERT_TRUE(WriteWholeFile(Path(QStringLiteral("old/logo.c")), "earlier"));
  // Two frames of 4 x 3 words: 48 bytes.
  const struct {
    QString workDir;
    QStringList args;
    int status;
  } cases[] = {
      {QStringLiteral("old"), {QStringLiteral("--max-bytes=47")}, 5},
      {QStringLiteral("new/deep"), {QStringLiteral("--max-bytes"), QStringLiteral("0")}, 5},
      {QStringLiteral("exact"), {QStringLiteral("--max-bytes=48")}, 0},
      // 24-bit frames add no words.
      {QStringLiteral("wordless"), {QStringLiteral("--max-bytes=0"), QStringLiteral("-f1")}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.workDir + u' ' + c.args.join(u' ')).toStdString());
    const CliRun run = RunConverter(
        QStringList{QStringLiteral("-W4"), QStringLiteral("-H3"), QStringLiteral("-o"), c.workDir} +
            c.args + QStringList{gif},
        Dir());
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    if (c.status == 0) {
      EXPECT_TRUE(run.out.contains(QStringLiteral("a pixel array of %1 bytes")
                                       .arg(c.args.contains(QStringLiteral("-f1")) ? 0 : 48)))
          << run.out.toStdString();
      continue;
    }
    // contains() matches whole arguments, so it finds the "0" given as a separate word. The joined
    // "--max-bytes=0" does not match, but that case ends with status 0 and has already left the
    // loop body.
    const qsizetype fit = c.args.contains(QStringLiteral("0")) ? 0 : 1;
    EXPECT_EQ(run.err, QStringLiteral("tessarin-convert: the pixel array of 2 frames at 4x3 needs "
                                      "48 bytes, more than --max-bytes %1; %2 frame%3 would fit; "
                                      "nothing was written\n")
                           .arg(fit == 0 ? 0 : 47)
                           .arg(fit)
                           .arg(fit == 1 ? "" : "s"));
    EXPECT_EQ(run.out, QString());
  }
  EXPECT_EQ(ReadWholeFile(Path(QStringLiteral("old/logo.c"))), "earlier");
  // The earlier logo.c must be the only file left, so the refusal came before any frame file was
  // written as well as before logo.c was replaced.
  EXPECT_EQ(QDir(Path(QStringLiteral("old"))).entryList(QDir::Files).size(), 1);
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("new"))));
}

TEST_F(PanelOptions, SeveralPicturesAreTheFramesOfOneAnimation) {
  const QString one = WriteFilled(QStringLiteral("frames/1.png"), kRed);
  const QString two = WriteFilled(QStringLiteral("frames/2.png"), kGreen);
  // The name is what tests the folder's order: sorted as text, 10.png would come before 2.png and
  // blue before green. The notes file beside it must be passed over without stopping the run.
  const QString ten = WriteFilled(QStringLiteral("frames/10.png"), kBlue);
  ASSERT_TRUE(WriteWholeFile(Path(QStringLiteral("frames/notes.txt")), "not a picture"));
  const QString gif = WriteGif(QStringLiteral("anim.gif"), Filled({kWhite, kGreen}));
  const QString wide = WritePicture(QStringLiteral("wide.png"), std::vector<QRgb>(32, kBlue),
                                    8);  // 8 x 4 into 4 x 4
  const std::uint16_t r = 0xF800, g = 0x07E0, b = 0x001F, w = 0xFFFF;
  // A folder or an animation expands where it stands in the argument list, so one, gif, ten makes
  // 1 + 2 + 1 = 4 frames. In the last case the 8x4 picture is halved to 4x2 and gets one black row
  // above and one below, while the 4x4 one fills its frame.
  const struct {
    const char* name;
    QStringList args;
    std::vector<std::vector<std::uint16_t>> rows;  // per frame: its rows' colours
  } cases[] = {
      {"a folder in natural order",
       {Path(QStringLiteral("frames"))},
       {{r, r, r, r}, {g, g, g, g}, {b, b, b, b}}},
      {"pictures in the order given", {ten, one, two}, {{b, b, b, b}, {r, r, r, r}, {g, g, g, g}}},
      {"an animation among stills",
       {one, gif, ten},
       {{r, r, r, r}, {w, w, w, w}, {g, g, g, g}, {b, b, b, b}}},
      {"each fitted by --fit",
       {QStringLiteral("--fit=contain"), one, wide},
       {{r, r, r, r}, {0, b, b, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::LogoDump dump = Convert(c.args, 4, 4);
    EXPECT_EQ(dump.frameCount, static_cast<int>(c.rows.size()));
    std::vector<std::uint16_t> expected;
    for (const auto& rows : c.rows)
      for (std::uint16_t row : rows) expected.insert(expected.end(), 4, row);
    EXPECT_EQ(dump.words, expected);
  }

  // One picture that cannot be read stops it all before anything is written.
  ASSERT_TRUE(WriteWholeFile(Path(QStringLiteral("broken.png")), "not a PNG"));
  // The readable picture comes first, so a program that wrote each frame as it read it would
  // already have created the folder "none" by the time it met the broken one.
  const CliRun broken = RunConverter(
      {QStringLiteral("-o"), QStringLiteral("none"), one, Path(QStringLiteral("broken.png"))},
      Dir());
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(broken.err.startsWith(QStringLiteral("tessarin-convert: %1: cannot be decoded")
                                        .arg(Path(QStringLiteral("broken.png")))))
      << broken.err.toStdString();
  EXPECT_TRUE(broken.err.endsWith(QStringLiteral("; nothing was written\n")));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("none"))));
}

TEST_F(PanelOptions, ContactSheetShowsTheWordsOfLogoC) {
  // Two frames of four quadrants, so a row or column mix-up shows.
  GifPicture picture;
  picture.screenWidth = 6;
  picture.screenHeight = 4;
  for (const auto& colours : {std::vector<QRgb>{kRed, kGreen, kBlue, kMixed},
                              std::vector<QRgb>{kMixed, kBlue, kWhite, kRed}}) {
    std::vector<QRgb> pixels;
    // The index picks a quadrant: 0 and 1 on top, 2 and 3 below. At x 4, y 1 it is 0 + 1, the
    // second colour; swapping x and y, or reading with the wrong row length, would put colours in
    // the wrong place.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        pixels.push_back(colours[std::size_t((y < 2 ? 0 : 2) + (x < 3 ? 0 : 1))]);
    picture.frames.push_back(FullFrame(6, 4, pixels));
  }
  const QString gif = WriteGif(QStringLiteral("quadrants.gif"), picture);
  // `swapped` and `bgr` repeat what `args` asks for and must be kept in step with it, since they
  // decide how the words are turned back below.
  const struct {
    QStringList args;
    bool swapped;
    bool bgr;
  } cases[] = {
      {{}, false, false},
      {{QStringLiteral("--swap-bytes")}, true, false},
      {{QStringLiteral("--swap-bytes"), QStringLiteral("--bgr")}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const testing::LogoDump dump =
        Convert(c.args + QStringList{QStringLiteral("--contact-sheet=sheet.png"), gif}, 6, 4);
    const auto frames = FramesOf(dump);
    ASSERT_EQ(frames.size(), 2u);
    // Converting to RGB32 makes pixel() return alpha 255 however the PNG was stored, so it can be
    // compared directly with qRgb values.
    const QImage sheet =
        QImage(Path(QStringLiteral("sheet.png"))).convertToFormat(QImage::Format_RGB32);
    const ContactSheetLayout layout = ContactSheetLayout::For(2, 6, 4);
    ASSERT_EQ(sheet.size(), layout.SheetSize());
    for (int i = 0; i < 2; ++i) {
      const QRect tile = layout.Tile(i);
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
          std::uint16_t word = frames[std::size_t(i)][std::size_t(y * 6 + x)];
          // The byte swap is undone before the colour exchange, the reverse of how the words were
          // made. The mixed colour with both options is 0x1022: swapping gives 0x2210, exchanging
          // gives 0x8204. The other way round, the channel masks would cut across bytes still out
          // of place.
          if (c.swapped) word = Swapped(word);
          if (c.bgr) word = RedBlueExchanged(word);
          const int r = word >> 11, g = (word >> 5) & 63, b = word & 31;
          // Each channel's top bits are repeated below it, so that 31 and 63 become 255 and 0
          // stays 0. The mixed colour 128, 64, 32 comes out as 132, 65, 33, which shows that the
          // sheet is drawn from the reduced words and not from the source picture.
          EXPECT_EQ(sheet.pixel(tile.left() + x, tile.top() + y),
                    qRgb(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2))
              << "frame " << i << " at " << x << ", " << y;
        }
      }
      // The number beneath: some pixels of the label differ from the sheet around it.
      const QRect label = layout.Label(i);
      // The label's lower left corner is taken as the background colour, so the test needs the
      // digits to stay clear of it. QRect's bottom() and right() are the last row and column
      // inside, hence the <= in the loops.
      const QRgb around = sheet.pixel(label.left(), label.bottom());
      bool lettered = false;
      for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x) lettered |= sheet.pixel(x, y) != around;
      EXPECT_TRUE(lettered);
    }
    // What the panel shows is the picture: the first tile starts red, the second's corner is red.
    EXPECT_EQ(sheet.pixel(layout.Tile(0).topLeft()), kRed);
    EXPECT_EQ(sheet.pixel(layout.Tile(1).bottomRight()), kRed);
  }
}

}  // namespace
}  // namespace tessarin
