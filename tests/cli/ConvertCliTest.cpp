// tessarin-convert run as a program: its command line, its files, its messages, its statuses.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <ostream>
#include <thread>
#include <vector>

#include "cli/Options.h"
#include "engine/output/OutputStream.h"
#include "engine/output/WorkFolder.h"
#include "engine/run/Conversion.h"
#include "platform/DeviceContext.h"
#include "tests/support/BmpFixture.h"
#include "tests/support/Process.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"
#include "tools/GifFrames.h"

namespace tessarin {
namespace {

using testing::BitCountOf;
using testing::CliRun;
using testing::Files;
using testing::FilesIn;
using testing::ReadWholeFile;
using testing::RecordingHost;
using testing::RunConverter;
using testing::WriteWholeFile;

// A frame of the whole screen in four quadrants of the given colours (top-left, top-right,
// bottom-left, bottom-right).
GifFrame Quadrants(int width, int height, const std::array<QRgb, 4>& colours) {
  // The lower half adds 2 to the index and the right half adds 1. The halves are integer
  // divisions, so at width 21 the left side has columns 0 to 9 and the right side columns 10 to
  // 20.
  return FrameOf(
      0, 0, width, height,
      [&](int x, int y) { return colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]; }, 1);
}

// An animation whose stretch, colours and disposal all matter: gradients, a partial frame
// with transparent corners that restores to background, and one that restores to previous.
GifPicture BusyAnimation() {
  // The first frame covers the whole 40x30 screen, so the smaller frames that follow have a
  // picture beneath them that disposal and transparency can uncover.
  GifPicture picture = GifOf({40, 30}, {FrameOf(
                                           0, 0, 40, 30,
                                           [](int x, int y) {  // 100 colours
                                             // x / 4 and y / 3 both run from 0 to 9: red and green
                                             // climb in steps of 25 to 225 while blue falls from
                                             // 255 to 147. Ten steps each way give the 100
                                             // colours, well inside the 256 of a GIF palette.
                                             return qRgb(x / 4 * 25, y / 3 * 25, 255 - x / 4 * 12);
                                           },
                                           1)});
  for (int i = 0; i < 2; ++i) {
    // The two frames start at (5, 4) and (15, 10), so they share columns 15 and 16 on rows 10 to
    // 13. On rows 10 and 11 the second is transparent where the first had painted, so those pixels
    // show whether the first frame was disposed of before the second was drawn.
    picture.frames.push_back(FrameOf(
        5 + 10 * i, 4 + 6 * i, 12, 10,
        [](int x, int y) {
          // The holes are the four 2x2 corners of the 12x10 frame: columns 0, 1, 10 and 11 on rows
          // 0, 1, 8 and 9. The other 104 pixels each have a colour of their own, so a shifted or
          // mirrored frame gives other bytes.
          const bool corner = (x < 2 || x > 9) && (y < 2 || y > 7);
          return corner ? qRgba(0, 0, 0, 0) : qRgb(250, 200 - x * 10, y * 20);
        },
        i == 0 ? 2 : 3));
  }
  return picture;
}

// Gives each test a temporary folder that goes away with the fixture. The tests pass Dir() as the
// run's working directory, so relative names such as out, echo.png or the default work folder end
// up inside it and cannot meet those of another test.
class ConvertCli : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test goes on with paths built on a
  // folder that was not made.
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString Path(const QString& name) const { return m_dir.filePath(name); }
  QString WriteGif(const QString& name, const GifPicture& picture) const {
    const QString path = Path(name);
    // ASSERT macros return without a value and so cannot stand in a function that returns the
    // path. A failed write is recorded here and the test carries on.
    EXPECT_TRUE(WriteGifFile(path, picture));
    return path;
  }
  QString BusyGif() const { return WriteGif(QStringLiteral("busy.gif"), BusyAnimation()); }
  QString Dir() const { return m_dir.path(); }

  QTemporaryDir m_dir;
};

TEST_F(ConvertCli, WritesExactlyTheWordsOfThePicture) {
  // Picture size = target size, so every word is known; an odd width gives padded BMP rows
  // and a frame block that does not end on a line end.
  constexpr int kW = 21;
  // A 16-bit row of 21 pixels is 42 bytes, which BMP pads to 44. The padding must not turn up as a
  // word in logo.c: the text expected below has 210 words a frame, 21 for each of the 10 rows.
  constexpr int kH = 10;
  // Each channel is at 0 or 255, so cutting it down to 5 or 6 bits gives all zeros or all ones and
  // the expected words need no rounding rule.
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
             white = qRgb(255, 255, 255);
  const QString gif = WriteGif(QStringLiteral("quadrants.gif"),
                               GifOf({kW, kH}, {Quadrants(kW, kH, {red, green, blue, white}),
                                                Quadrants(kW, kH, {white, red, green, blue})}));

  const CliRun run = RunConverter({QStringLiteral("-W"), QString::number(kW), QStringLiteral("-H"),
                                   QString::number(kH), QStringLiteral("-o"), QStringLiteral("out"),
                                   QStringLiteral("--echo"), QStringLiteral("echo.png"), gif},
                                  Dir());
  ASSERT_EQ(run.status, 0) << run.err.toStdString();

  // Red fills the top 5 bits (0xF800), green the middle 6 (0x07E0) and blue the low 5 (0x001F).
  // The second frame has the same four words in other quadrants, so swapped or repeated frames
  // would be noticed.
  const std::array<std::array<std::uint16_t, 4>, 2> words{
      {{0xF800, 0x07E0, 0x001F, 0xFFFF}, {0xFFFF, 0xF800, 0x07E0, 0x001F}}};
  // Compared byte for byte further down, so the tabs, the line ends and the spelling of each name
  // are part of what the test holds fixed.
  QByteArray expected =
      "#define LOGO_W\t21\n#define LOGO_H\t10\n#define FRAME_COUT\t\t2\n"
      "uint16_t __devinitconst orb_animation_mask[] = {\n";
  for (const auto& frame : words) {
    expected += "/" + QByteArray(109, '*') + "/\n";
    // The count starts again with each frame. 210 words make 13 full lines and 2 words over, so
    // the second frame's line of stars follows those 2 words with no line end between them.
    int onLine = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const unsigned word = frame[(y < kH / 2 ? 0 : 2) + (x < kW / 2 ? 0 : 1)];
        // The added bit 0x10000 makes the number five digits long and mid(1) drops the leading 1,
        // which leaves four digits with their zeros: 0x001F becomes 1001F, then 001F. The prefix
        // is put on after toUpper, so its x stays small.
        expected += "0x" + QByteArray::number(word | 0x10000, 16).toUpper().mid(1) + ',';
        if (++onLine == 16) {
          expected += '\n';
          onLine = 0;
        }
      }
    }
  }
  // The last frame ends in mid-line too, so the closing brace comes straight after its last comma.
  expected += "};\n";
  EXPECT_EQ(ReadWholeFile(Path(QStringLiteral("out/logo.c"))), expected);
  EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("out/0001.bmp"))));
  EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("out/0002.bmp"))));
  // Frame files are numbered from 0001, so two frames must leave no 0003.bmp.
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out/0003.bmp"))));

  // The echo is the last frame at the target size: only the hue of each quadrant is checked
  // here, the exact drawing against the dialog's below.
  const QImage echo(Path(QStringLiteral("echo.png")));
  ASSERT_EQ(echo.size(), QSize(kW, kH));
  // Reduces a pixel to which of its channels are above zero. That is enough to tell white, red,
  // green and blue apart without fixing the exact values the echo gives them. The pixels read are
  // the outermost corners, away from the borders between quadrants.
  auto hue = [](QRgb c) { return std::array<bool, 3>{qRed(c) > 0, qGreen(c) > 0, qBlue(c) > 0}; };
  EXPECT_EQ(hue(echo.pixel(0, 0)), (std::array<bool, 3>{true, true, true}));
  EXPECT_EQ(hue(echo.pixel(kW - 1, 0)), (std::array<bool, 3>{true, false, false}));
  EXPECT_EQ(hue(echo.pixel(0, kH - 1)), (std::array<bool, 3>{false, true, false}));
  EXPECT_EQ(hue(echo.pixel(kW - 1, kH - 1)), (std::array<bool, 3>{false, false, true}));

  // Not a terminal: no progress; one summary line saying what went where.
  EXPECT_EQ(run.err, QString());
  EXPECT_EQ(run.out.count(QLatin1Char('\n')), 1) << run.out.toStdString();
  const QString outDir = QDir(Dir()).filePath(QStringLiteral("out"));
  EXPECT_TRUE(run.out.contains(QStringLiteral("2 frames of 21x10 rgb565 to %1").arg(outDir)))
      << run.out.toStdString();
  // The size in the summary is that of logo.c alone, without the bitmaps. Here it is 107 bytes of
  // head, 1,595 for each of the two frames and 3 for the closing line, 3,300 in all.
  EXPECT_TRUE(run.out.contains(QStringLiteral("(%1 bytes)").arg(expected.size())))
      << run.out.toStdString();
}

// Converts one animation twice, once through the engine inside the test process and once through
// the program, and expects the same files. The parameter is the index of the pixel format, which
// the engine takes as a number and the program as the text of --format.
class SameFilesAsTheDialog : public ConvertCli, public ::testing::WithParamInterface<int> {};

TEST_P(SameFilesAsTheDialog, ForEveryPixelFormat) {
  const int choice = GetParam();
  const QString gif = BusyGif();
  const QString cliDir = Path(QStringLiteral("cli"));
  const QString dialogDir = Path(QStringLiteral("dialog"));
  // Made here for the run inside the test process. The program's folder is left out on purpose of
  // the comparison: the program has to make that one itself.
  ASSERT_TRUE(QDir().mkpath(dialogDir));

  RecordingHost host(dialogDir, QSize(640, 480));
  RunConversion(host, gif, 57, 23, static_cast<std::uint8_t>(choice));
  // The conversion's output has to be closed, and closed without an error, before logo.c is read
  // back below; otherwise the comparison could be made against an incomplete file.
  ASSERT_TRUE(CloseOutputStream());

  const CliRun run = RunConverter(
      {QStringLiteral("--width=57"), QStringLiteral("--height=23"),
       QStringLiteral("--format=%1").arg(choice), QStringLiteral("--work-dir=%1").arg(cliDir),
       QStringLiteral("-q"), QStringLiteral("--echo=echo.png"), gif},
      Dir());
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(run.out, QString());

  const QStringList names = QDir(dialogDir).entryList(QDir::Files, QDir::Name);
  // Fatal, because the loops below walk over these names: with an empty list they would compare
  // nothing and pass.
  ASSERT_EQ(names, (QStringList{QStringLiteral("0001.bmp"), QStringLiteral("0002.bmp"),
                                QStringLiteral("0003.bmp"), QStringLiteral("logo.c")}));
  EXPECT_EQ(QDir(cliDir).entryList(QDir::Files, QDir::Name), names);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray dialogBytes = ReadWholeFile(dialogDir + u'/' + name);
    // Two empty results would compare as equal, so the dialog's side has to hold something first.
    EXPECT_FALSE(dialogBytes.isEmpty());
    // The comparison sits inside EXPECT_TRUE so that a mismatch reports the file's name from the
    // trace and does not print two whole binary files.
    EXPECT_TRUE(ReadWholeFile(cliDir + u'/' + name) == dialogBytes);
  }
  // The echo picture is what the dialog's canvas shows in its top-left corner.
  const QImage echo =
      QImage(Path(QStringLiteral("echo.png"))).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(echo.size(), QSize(57, 23));
  // QImage equality looks at the format as well as the pixels, which is why the PNG was converted
  // to RGB32 before this comparison with the snapshot. The 57x23 copy cuts the canvas down to the
  // area of the echo.
  EXPECT_EQ(echo, host.m_window.Snapshot().copy(0, 0, 57, 23));

  // The panel options at their defaults, and those that only add files beside, change nothing.
  const QString optionsDir = Path(QStringLiteral("options"));
  // Relative side outputs such as t.h and sheet.png go to the working directory, not to
  // optionsDir, so the listing of optionsDir must still show just the four names of the plain run.
  QStringList args = {QStringLiteral("-W57"),
                      QStringLiteral("-H23"),
                      QStringLiteral("-f%1").arg(choice),
                      QStringLiteral("-o"),
                      optionsDir,
                      QStringLiteral("--fit=stretch"),
                      QStringLiteral("--dither=none"),
                      QStringLiteral("--max-bytes=1000000"),
                      QStringLiteral("--timing=t.h"),
                      gif};
  // The contact sheet is accepted for rgb565 alone, which is choice 0; with the other two formats
  // the run would end as a usage error. Options may come in any order before the picture, so it
  // can go in front.
  if (choice == 0) args.prepend(QStringLiteral("--contact-sheet=sheet.png"));
  const CliRun withOptions = RunConverter(args, Dir());
  ASSERT_EQ(withOptions.status, 0) << withOptions.err.toStdString();
  EXPECT_EQ(QDir(optionsDir).entryList(QDir::Files, QDir::Name), names);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(ReadWholeFile(optionsDir + u'/' + name) == ReadWholeFile(dialogDir + u'/' + name));
  }
}

// 0, 1 and 2 stand for rgb565, rgb888 and argb8888, the same numbers that --format accepts in
// place of a name.
INSTANTIATE_TEST_SUITE_P(Choices, SameFilesAsTheDialog, ::testing::Values(0, 1, 2));

TEST_F(ConvertCli, DefaultsAreTheDialogsFirstEntriesAndWorkDirParentsAreMade) {
  const QString gif = BusyGif();
  // With nothing but a picture given, the run falls back on 200x100, rgb565 and a folder named
  // work in the working directory. The checks below read these off the head of logo.c, the size of
  // the last bitmap and the 16 bits of the first.
  const CliRun run = RunConverter({gif}, Dir());
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(
      ReadWholeFile(Path(QStringLiteral("work/logo.c")))
          .startsWith("#define LOGO_W\t200\n#define LOGO_H\t100\n#define FRAME_COUT\t\t3\n"));
  EXPECT_EQ(QImage(Path(QStringLiteral("work/0003.bmp"))).size(), QSize(200, 100));
  EXPECT_EQ(BitCountOf(Path(QStringLiteral("work/0001.bmp"))), 16);

  // Neither a nor a/b exists yet, so the run has to make three levels of folders.
  const CliRun nested = RunConverter({QStringLiteral("-o"), QStringLiteral("a/b/c"), gif}, Dir());
  ASSERT_EQ(nested.status, 0) << nested.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("a/b/c/logo.c"))));
}

TEST_F(ConvertCli, AcceptsEveryNameOfEachFormat) {
  // The fourth colour is 0 in its alpha as well, the same value that marks the transparent corners
  // in BusyAnimation, so each format is also tried with a transparent area.
  const QString gif =
      WriteGif(QStringLiteral("tiny.gif"),
               GifOf({4, 4}, {Quadrants(4, 4, {qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), 0})}));
  // Each format goes by three names: a short one, a long one and its index. The bit count read
  // from the bitmap shows which format the run really used.
  const struct {
    const char* name;
    std::uint16_t bitCount;
  } cases[] = {
      {"rgb565", 16},   {"PixelFormat16bppRGB565", 16}, {"0", 16},
      {"rgb888", 24},   {"PixelFormat24bppRGB", 24},    {"1", 24},
      {"argb8888", 32}, {"PixelFormat32bppARGB", 32},   {"2", 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each name gets a folder of its own. In a shared one, the 0001.bmp left by an earlier name of
    // the same format would satisfy the check even if this run had written nothing.
    const QString out = Path(QString::fromLatin1(c.name));
    // The size is given in two spellings, -W8 in one argument and -H 6 in two, and both have to be
    // understood.
    const CliRun run =
        RunConverter({QStringLiteral("-f"), QString::fromLatin1(c.name), QStringLiteral("-o"), out,
                      QStringLiteral("-W8"), QStringLiteral("-H"), QStringLiteral("6"), gif},
                     Dir());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(BitCountOf(out + QStringLiteral("/0001.bmp")), c.bitCount);
  }
}

TEST_F(ConvertCli, BadCommandLinesAreUsageErrorsThatTouchNothing) {
  // A picture that converts well, so a refusal can come only from the rest of the command line.
  const QString gif = BusyGif();
  const QString formats = QStringLiteral(
      "accepted: rgb565, rgb888, argb8888, PixelFormat16bppRGB565, "
      "PixelFormat24bppRGB, PixelFormat32bppARGB, 0, 1, 2");
  // 0 and 8193 lie just outside the range of 1 to 8192. The -5 after --height has to be taken as
  // its value, not as an unknown option. The rows with --swap-bytes, --dither=ordered and
  // --contact-sheet hold options that are valid one by one and are refused for the format they are
  // combined with.
  const struct {
    QStringList args;
    QString message;  // a regular expression for the one line on stderr
  } cases[] = {
      {{QStringLiteral("--bogus"), gif}, QStringLiteral("Unknown option 'bogus'")},
      {{QStringLiteral("-W"), QStringLiteral("0"), gif},
       QStringLiteral("--width: '0' is not a size in pixels; accepted: 1 to 8192")},
      {{QStringLiteral("--width=8193"), gif}, QStringLiteral("--width: '8193' .*1 to 8192")},
      {{QStringLiteral("-H"), QStringLiteral("tall"), gif},
       QStringLiteral("--height: 'tall' .*1 to 8192")},
      {{QStringLiteral("--height"), QStringLiteral("-5"), gif},
       QStringLiteral("--height: '-5' .*1 to 8192")},
      {{QStringLiteral("-f"), QStringLiteral("rgb555"), gif},
       QStringLiteral("--format: unknown format 'rgb555'; ") + QRegularExpression::escape(formats)},
      {{QStringLiteral("-f"), QStringLiteral("3"), gif}, QStringLiteral("unknown format '3'")},
      {{QStringLiteral("-o"), QString(), gif}, QStringLiteral("--work-dir: .*empty")},
      {{}, QStringLiteral("no picture given")},
      {{gif, QStringLiteral("-W")}, QStringLiteral("Missing value after '-W'")},
      {{QStringLiteral("--fit"), QStringLiteral("squash"), gif},
       QStringLiteral("--fit: unknown mode 'squash'; accepted: stretch, contain, cover, none")},
      {{QStringLiteral("--dither=floyd"), gif},
       QStringLiteral("--dither: unknown mode 'floyd'; accepted: none, ordered")},
      {{QStringLiteral("--background"), QStringLiteral("12345"), gif},
       QStringLiteral("--background: '12345' is not a colour; accepted: RRGGBB")},
      {{QStringLiteral("--background=GG0000"), gif}, QStringLiteral("'GG0000' is not a colour")},
      {{QStringLiteral("--max-bytes"), QStringLiteral("-1"), gif},
       QStringLiteral("--max-bytes: '-1' is not a number of bytes")},
      {{QStringLiteral("--max-bytes=1e6"), gif}, QStringLiteral("'1e6' is not a number of bytes")},
      {{QStringLiteral("--timing="), gif}, QStringLiteral("--timing: the file name is empty")},
      {{QStringLiteral("--contact-sheet="), gif},
       QStringLiteral("--contact-sheet: the file name is empty")},
      {{QStringLiteral("-f"), QStringLiteral("rgb888"), QStringLiteral("--swap-bytes"), gif},
       QStringLiteral("--swap-bytes: only rgb565 frames put words into logo.c, not rgb888")},
      {{QStringLiteral("-f2"), QStringLiteral("--dither=ordered"), gif},
       QStringLiteral("--dither: only rgb565 .*, not argb8888")},
      {{QStringLiteral("-f1"), QStringLiteral("--contact-sheet=s.png"), gif},
       QStringLiteral("--contact-sheet: only rgb565")},
      {{gif, Dir()},
       QRegularExpression::escape(Dir()) +
           QStringLiteral(": a folder is converted on its own, not among other pictures")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const CliRun run = RunConverter(c.args, Dir());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("tessarin-convert: ")));
    // contains looks for the pattern anywhere in the text, so the cases can give just the telling
    // part of a message; the program's prefix and the single line are checked on their own above.
    EXPECT_TRUE(run.err.contains(QRegularExpression(c.message))) << run.err.toStdString();
    // The default folder would appear here if a run had gone past its command line, so its absence
    // shows that the options are checked before anything is made.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("work"))));
  }
}

// TESSARIN_THREADS as a converter started from here sees it; put back as it was afterwards.
class ThreadsEnvironment {
 public:
  // qgetenv gives an empty value both for a variable that is unset and for one that is set to
  // nothing, so whether it was set is noted separately, and both are read before the new value
  // goes in.
  explicit ThreadsEnvironment(const QByteArray& value)
      : m_wasSet(qEnvironmentVariableIsSet(kName)), m_earlier(qgetenv(kName)) {
    qputenv(kName, value);
  }
  // A variable that was not set is removed again; putting back an empty value would leave it set,
  // and later runs would see the difference.
  ~ThreadsEnvironment() { m_wasSet ? qputenv(kName, m_earlier) : qunsetenv(kName); }
  // A copy would restore the variable a second time, perhaps while another value was meant to
  // hold.
  ThreadsEnvironment(const ThreadsEnvironment&) = delete;
  ThreadsEnvironment& operator=(const ThreadsEnvironment&) = delete;

 private:
  static constexpr char kName[] = "TESSARIN_THREADS";
  bool m_wasSet;
  QByteArray m_earlier;
};

// Calls the parser inside the test process and hands it the value of the variable as an argument,
// so no environment has to be changed. The list starts with the program's name, as a real command
// line does.
TEST(ThreadCount, CommandLineBeforeEnvironmentBeforeDefault) {
  const struct {
    QStringList args;
    QString environment;
    unsigned threads;  // 0: the engine's default
    // An unusable value in the environment costs a warning and the default count, in contrast to a
    // bad --threads, which is an error. 256 is the last accepted count, 257 the first refused one.
    bool warned;
  } cases[] = {
      {{}, QString(), 0, false},
      {{}, QStringLiteral("3"), 3, false},
      {{}, QStringLiteral("256"), 256, false},
      {{QStringLiteral("--threads=2")}, QStringLiteral("3"), 2, false},
      // Not even looked at when --threads gives the count.
      {{QStringLiteral("--threads=2")}, QStringLiteral("lots"), 2, false},
      {{}, QStringLiteral("0"), 0, true},
      {{}, QStringLiteral("lots"), 0, true},
      {{}, QStringLiteral("257"), 0, true},
      {{}, QStringLiteral("999999"), 0, true},
      {{}, QStringLiteral("-1"), 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(
        (c.args.join(u' ') + QStringLiteral(" TESSARIN_THREADS=") + c.environment).toStdString());
    const cli::ParsedCommandLine parsed =
        cli::ParseCommandLine(QStringList{QStringLiteral("tessarin-convert")} + c.args +
                                  QStringList{QStringLiteral("a.gif")},
                              c.environment);
    ASSERT_EQ(parsed.action, cli::ParsedCommandLine::Action::Convert) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options.threads, c.threads);
    // The whole list is compared, so a second warning, or one where --threads made the variable
    // irrelevant, fails the row too.
    EXPECT_EQ(parsed.warnings,
              c.warned ? QStringList{QStringLiteral("TESSARIN_THREADS: '%1' is not a thread count "
                                                    "(1 to 256); using the default")
                                         .arg(c.environment)}
                       : QStringList{});
  }
}

// Follows the same rules through the real program: the variable comes from the environment, the
// warning has to reach stderr, and the files have to come out the same however many threads did
// the work.
TEST_F(ConvertCli, ThreadsFromTheEnvironmentWarnOnlyWhenUnusable) {
  const QString gif = BusyGif();
  const QStringList size{QStringLiteral("-W23"), QStringLiteral("-H11")};
  // Run without a --threads option; its logo.c is the measure for each row below that succeeds.
  const CliRun reference = RunConverter(
      size + QStringList{QStringLiteral("-o"), QStringLiteral("reference"), gif}, Dir());
  ASSERT_EQ(reference.status, 0) << reference.err.toStdString();
  const QByteArray logo = ReadWholeFile(Path(QStringLiteral("reference/logo.c")));

  const QString warning = QStringLiteral(
      "tessarin-convert: TESSARIN_THREADS: '%1' is not a thread count (1 to 256); using the "
      "default\n");
  const struct {
    QByteArray environment;
    QStringList args;
    int status;
    QString err;
  } cases[] = {
      {"3", {}, 0, QString()},
      {"lots", {QStringLiteral("--threads=2")}, 0, QString()},
      {"0", {}, 0, warning.arg(QStringLiteral("0"))},
      {"lots", {}, 0, warning.arg(QStringLiteral("lots"))},
      {"999999", {}, 0, warning.arg(QStringLiteral("999999"))},
      // A bad --threads is the one error, the environment not told about.
      {"lots",
       {QStringLiteral("--threads=0")},
       2,
       QStringLiteral("tessarin-convert: --threads: '0' is not a thread count; accepted: 1 to "
                      "256\n")},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE((QStringLiteral("TESSARIN_THREADS=") + QString::fromLatin1(c.environment) + u' ' +
                  c.args.join(u' '))
                     .toStdString());
    // Each row gets a new folder, run1, run2 and so on. The row that fails can therefore be
    // checked for a folder that does not exist, and no successful row can pass on the files of an
    // earlier one.
    const QString workDir = QStringLiteral("run%1").arg(++run);
    // Lives until the end of this pass of the loop, so it covers the run below and the next row
    // starts from the variable as it was before the test.
    const ThreadsEnvironment environment(c.environment);
    const CliRun converted =
        RunConverter(size + c.args + QStringList{QStringLiteral("-o"), workDir, gif}, Dir());
    EXPECT_EQ(converted.status, c.status);
    EXPECT_EQ(converted.err, c.err);
    if (c.status == 0) {
      EXPECT_TRUE(converted.out.startsWith(QStringLiteral("Wrote 3 frames")))
          << converted.out.toStdString();
      // Equal bytes for 3 threads, 2 threads and the default show that the thread count does not
      // affect the result.
      EXPECT_TRUE(ReadWholeFile(Path(workDir + QStringLiteral("/logo.c"))) == logo);
    } else {
      EXPECT_FALSE(QFileInfo::exists(Path(workDir)));
    }
  }
}

TEST_F(ConvertCli, UnreadablePictureIsStatusOneAndTouchesNothing) {
  ASSERT_TRUE(WriteWholeFile(Path(QStringLiteral("notes.gif")), "GIF89a but not really"));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder.png"))));
  // A JPEG cut before its scan: the decoder's own complaint must not reach stderr.
  QByteArray jpeg;
  {
    // The inner block ends the buffer before the array it writes into is cut and saved.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage(64, 64, QImage::Format_RGB32).save(&buffer, "JPEG");
  }
  ASSERT_TRUE(WriteWholeFile(Path(QStringLiteral("cut.jpg")), jpeg.left(100)));
  // A folder with an earlier result, in which both files hold a short marker text. A run that
  // opened either of them for writing before it had read the picture would lose that text.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("old"))));
  ASSERT_TRUE(WriteWholeFile(Path(QStringLiteral("old/logo.c")), "earlier"));
  ASSERT_TRUE(WriteWholeFile(Path(QStringLiteral("old/0001.bmp")), "earlier"));
  const struct {
    QString picture;
    QString message;
  } cases[] = {
      {Path(QStringLiteral("missing.jpg")), QStringLiteral("no such file; nothing was written")},
      {Path(QStringLiteral("notes.gif")),
       QStringLiteral("cannot be decoded as a picture (it holds no image); nothing was written")},
      // A folder is a sequence of its pictures; this one holds none.
      {Path(QStringLiteral("folder.png")),
       QStringLiteral("holds no picture files; nothing was written")},
      {Path(QStringLiteral("cut.jpg")),
       QStringLiteral("cannot be decoded as a picture (Unable to read image data); nothing was "
                      "written")},
  };
  for (const auto& c : cases) {
    // Each picture is tried with a folder that holds a result, one that is missing and one whose
    // parent is missing as well. The last would show a run that made deep and then gave up before
    // deep/new.
    for (const QString& workDir :
         {QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("deep/new")}) {
      SCOPED_TRACE((c.picture + u' ' + workDir).toStdString());
      const CliRun run = RunConverter({QStringLiteral("-o"), workDir, c.picture}, Dir());
      EXPECT_EQ(run.status, 1);
      // Compared as a whole, so a line printed by an image decoder in front of or behind the
      // message would fail the test.
      EXPECT_EQ(run.err, QStringLiteral("tessarin-convert: %1: %2\n").arg(c.picture, c.message));
      EXPECT_EQ(run.out, QString());
      EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("new"))));
      EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("deep"))));
      EXPECT_EQ(ReadWholeFile(Path(QStringLiteral("old/logo.c"))), "earlier");
      EXPECT_EQ(ReadWholeFile(Path(QStringLiteral("old/0001.bmp"))), "earlier");
      EXPECT_EQ(QDir(Path(QStringLiteral("old"))).entryList(QDir::Files).size(), 2);
    }
  }
}

TEST_F(ConvertCli, UnwritableOutputIsStatusThree) {
  // A work folder in the way is one of the faults (tests/hostile), told there with what the
  // engine does.
  const QString gif = BusyGif();
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("full"))));
  // /dev/full accepts being opened and refuses each write for want of space. The message expected
  // below is about the link's target not being a file, so the run has to give up on the link
  // itself, before a write could fail.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), Path(QStringLiteral("full/logo.c"))));
  const struct {
    QStringList args;
    QString message;
  } cases[] = {
      // A link to a device: no file can take logo.c's place there.
      {{QStringLiteral("-o"), Path(QStringLiteral("full"))},
       Path(QStringLiteral("full/logo.c")) +
           QStringLiteral(": cannot be opened for writing (a link to /dev/full, which is not a "
                          "file)")},
      {{QStringLiteral("-o"), Path(QStringLiteral("echoed")), QStringLiteral("--echo"),
        Path(QStringLiteral("nowhere/echo.png"))},
       Path(QStringLiteral("nowhere/echo.png")) +
           QStringLiteral(": cannot be written (the folder %1 does not exist); nothing was written")
               .arg(Path(QStringLiteral("nowhere")))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const CliRun run = RunConverter(c.args + QStringList{gif}, Dir());
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, QStringLiteral("tessarin-convert: ") + c.message + u'\n');
    EXPECT_EQ(run.out, QString());
  }
}

// A side output goes with the result or not at all: one that names a file the run reads or
// writes is refused (2), one that cannot be written fails the run (3), and either way the
// earlier result and the input stay as they were; a device is written through, not replaced.
TEST_F(ConvertCli, SideOutputTargetsAreCheckedAndGoWithTheResult) {
  const QString gif = BusyGif();
  const QString work = Path(QStringLiteral("work"));
  const QStringList size{QStringLiteral("-W20"), QStringLiteral("-H10"), QStringLiteral("-q"),
                         QStringLiteral("-o"), work};
  // Produces the earlier result, logo.c and three frames, that the refused and failed runs below
  // must leave alone.
  ASSERT_EQ(RunConverter(size + QStringList{gif}, Dir()).status, 0);
  const Files earlier = FilesIn(work);
  const QByteArray input = ReadWholeFile(gif);
  // Used in two ways: as a target that is a folder, and as a step in folder/../work/./0003.bmp, a
  // path the system can resolve only because this folder exists.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder"))));
  ASSERT_TRUE(QFile::link(work + QStringLiteral("/0002.bmp"), Path(QStringLiteral("to-frame"))));
  const QString fifo = Path(QStringLiteral("fifo"));
  // Needed for the run after the loop, where a reader waits at its other end. Within the loop it
  // is just checked to be a pipe still.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  testing::SmallDisk disk(Path(QStringLiteral("full")), "16k");
  if (disk.Mounted()) {
    // Filled to the last page, so not even the smallest side output fits.
    QFile filler(disk.Path() + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray page(4096, 'x');
    // The flush sends each page to the disk at once, so a page that no longer fits ends the loop
    // here; without it, write could report success for bytes that are still in QFile's buffer.
    while (filler.write(page) == page.size() && filler.flush()) {
    }
  }
  // Status 2 marks targets that name a file the run itself reads or writes, even by a detour or
  // through a link; 3 marks targets that cannot be written; 0 is for the device that takes the
  // output.
  const struct {
    const char* name;
    QString target;
    QStringList extra;  // more options
    int status;
  } cases[] = {
      {"the run's logo.c", work + QStringLiteral("/logo.c"), {}, 2},
      {"one of its frames", work + QStringLiteral("/0001.bmp"), {}, 2},
      {"a frame by another way", Dir() + QStringLiteral("/folder/../work/./0003.bmp"), {}, 2},
      {"a link to a frame", Path(QStringLiteral("to-frame")), {}, 2},
      {"the input picture", gif, {}, 2},
      {"the file of another output",
       Path(QStringLiteral("side.out")),
       {QStringLiteral("--timing"), Path(QStringLiteral("side.out"))},
       2},
      {"a missing folder", Path(QStringLiteral("missing/side.out")), {}, 3},
      {"a folder", Path(QStringLiteral("folder")), {}, 3},
      {"a device that refuses the write", QStringLiteral("/dev/full"), {}, 3},
      {"a small full disk", disk.Path() + QStringLiteral("/side.out"), {}, 3},
      {"a device", QStringLiteral("/dev/null"), {}, 0},
  };
  for (const char* option : {"--timing", "--contact-sheet", "--echo"}) {
    for (const auto& c : cases) {
      // Without the mount there is no full disk to write to, so the expected 3 would have no
      // cause.
      if (QString::fromLatin1(c.name).contains(QStringLiteral("full disk")) && !disk.Mounted())
        continue;
      // Another output of the same option would be given twice.
      if (!c.extra.isEmpty() && c.extra.front() == QLatin1String(option)) continue;
      SCOPED_TRACE(std::string(option) + ": " + c.name);
      const CliRun run = RunConverter(
          size + c.extra + QStringList{QString::fromLatin1(option), c.target, gif}, Dir());
      EXPECT_EQ(run.status, c.status) << run.err.toStdString();
      EXPECT_EQ(ReadWholeFile(gif), input);
      if (c.status != 0) {
        EXPECT_FALSE(run.err.isEmpty());
        EXPECT_EQ(FilesIn(work), earlier);
        // Also covers the row in which two options name side.out: the run must be refused before
        // the first of them has written it.
        EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("side.out"))));
      }
      // Replacing a target by renaming a new file over it would turn the link into a plain file.
      // The checks on /dev/null and the pipe look for the same thing, which a run with enough
      // rights could do to a device.
      EXPECT_TRUE(QFileInfo(Path(QStringLiteral("to-frame"))).isSymLink());
      struct stat node {};
      ASSERT_EQ(::stat("/dev/null", &node), 0);
      EXPECT_TRUE(S_ISCHR(node.st_mode));
      ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &node), 0);
      EXPECT_TRUE(S_ISFIFO(node.st_mode));
      // Clears away what an unexpected success may have left, so one failing row does not make the
      // following ones fail with it.
      QFile::remove(Path(QStringLiteral("side.out")));
    }
  }
  // Written through a pipe that someone reads: the pipe stays a pipe.
  QFile reader(fifo);
  // Opening one end of a pipe waits for the other, so the reader needs a thread of its own while
  // the converter runs. The join comes after the run because readAll returns once the writing side
  // has closed the pipe, and the lambda hands out the result only after both have ended.
  const CliRun run = [&] {
    std::thread read([&] {
      if (reader.open(QIODevice::ReadOnly)) reader.readAll();
    });
    CliRun done = RunConverter(size + QStringList{QStringLiteral("--timing"), fifo, gif}, Dir());
    read.join();
    return done;
  }();
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  struct stat node {};
  ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &node), 0);
  EXPECT_TRUE(S_ISFIFO(node.st_mode));
}

// A disk that fills while the run writes. The run's 18,552 bytes fit into the 20,480 free,
// but files take whole pages: the frame file (4,098 bytes) takes two of the five, logo.c
// (14,454 bytes) would need four. Nothing replaces the earlier files.
TEST_F(ConvertCli, DiskFillingUpIsStatusThreeAndReplacesNothing) {
  const QString mountPoint = Path(QStringLiteral("tiny"));
  // 28k is seven pages of 4,096 bytes. The two short files written next take one page each, which
  // leaves five, the 20,480 bytes free.
  testing::SmallDisk disk(mountPoint, "28k");
  // Mounting needs rights that not every machine gives the tests, so the test is skipped there and
  // does not fail.
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();
  ASSERT_TRUE(WriteWholeFile(mountPoint + QStringLiteral("/logo.c"), "earlier logo"));
  ASSERT_TRUE(WriteWholeFile(mountPoint + QStringLiteral("/0001.bmp"), "earlier frame"));
  const QString still = Path(QStringLiteral("still.png"));
  ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(still));
  // One row of 2,016 pixels is 4,032 bytes, and the BMP head adds 66. At 4,098 bytes the frame
  // passes the first page by 2 bytes and so takes a second; a slightly narrower picture would
  // leave logo.c the page it lacks.
  const CliRun run = RunConverter(
      {QStringLiteral("-W2016"), QStringLiteral("-H1"), QStringLiteral("-o"), mountPoint, still},
      Dir());
  // Hidden names are listed too, so a temporary file left behind under a dotted name would show
  // up.
  const QStringList left =
      QDir(mountPoint).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  const QByteArray logo = ReadWholeFile(mountPoint + QStringLiteral("/logo.c"));
  const QByteArray frame = ReadWholeFile(mountPoint + QStringLiteral("/0001.bmp"));
  EXPECT_EQ(run.status, 3);
  // Two lines are expected: the first names the file and the system's reason, the second says in
  // what state the folder was left.
  EXPECT_EQ(run.err,
            QStringLiteral("tessarin-convert: %1/logo.c: not all of it could be written (No space "
                           "left on device)\ntessarin-convert: %1: nothing was replaced; logo.c "
                           "and the frame files there are those of the earlier run\n")
                .arg(mountPoint));
  EXPECT_EQ(run.out, QString());
  EXPECT_EQ(left, (QStringList{QStringLiteral("0001.bmp"), QStringLiteral("logo.c")}));
  EXPECT_EQ(logo, "earlier logo");
  EXPECT_EQ(frame, "earlier frame");
}

TEST_F(ConvertCli, FrameThatCannotBeSavedIsStatusFourNamedAndReplacesNothing) {
  const QString gif = BusyGif();
  const QString workDir = Path(QStringLiteral("work"));
  const QStringList size{QStringLiteral("-W"), QStringLiteral("20"), QStringLiteral("-H"),
                         QStringLiteral("10")};
  ASSERT_EQ(RunConverter(size + QStringList{gif}, Dir()).status, 0);
  ASSERT_TRUE(QFile::remove(workDir + QStringLiteral("/0002.bmp")));
  // A folder in the place of the second frame's file: the other files could be written, but this
  // name cannot be given to a file, which the system reports as "Is a directory".
  ASSERT_TRUE(QDir().mkpath(workDir + QStringLiteral("/0002.bmp")));
  // The second frame is missing from the list because its name now belongs to a folder, which the
  // listing of files below leaves out.
  const QStringList names{QStringLiteral("0001.bmp"), QStringLiteral("0003.bmp"),
                          QStringLiteral("logo.c")};
  std::vector<QByteArray> earlier;
  for (const QString& name : names) earlier.push_back(ReadWholeFile(workDir + u'/' + name));

  // One pixel wider than the earlier run. With the same width the new files would equal the old
  // ones, and a replaced file could not be told from one that was kept.
  const CliRun run = RunConverter(
      {QStringLiteral("-W"), QStringLiteral("21"), QStringLiteral("-H"), QStringLiteral("10"), gif},
      Dir());
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err,
            QStringLiteral("tessarin-convert: 1 of 3 frames could not be saved: %1/0002.bmp (Is a "
                           "directory)\ntessarin-convert: %1: nothing was replaced; logo.c and "
                           "the frame files there are those of the earlier run\n")
                .arg(workDir));
  EXPECT_EQ(run.out, QString());
  // The earlier run's files, byte for byte, and no temporary beside them.
  EXPECT_EQ(QDir(workDir).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
  for (qsizetype i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(ReadWholeFile(workDir + u'/' + names[i]) == earlier[static_cast<std::size_t>(i)])
        << names[i].toStdString();
  }
}

TEST_F(ConvertCli, ProgressOnlyOnATerminalAndNotWhenQuiet) {
  const QString gif = BusyGif();
  const CliRun shown =
      testing::RunConverterOnTerminal({QStringLiteral("-W9"), QStringLiteral("-H9"), gif}, Dir());
  ASSERT_EQ(shown.status, 0) << shown.err.toStdString();
  // The carriage return takes the line back to its start so that each update overwrites the one
  // before. The rate depends on the machine, so it is matched only as digits with one decimal,
  // while the last count has to be 3 of 3.
  EXPECT_TRUE(shown.err.contains(
      QRegularExpression(QStringLiteral(R"(\r\[#+\] frame 3 of 3, \d+\.\d fps)"))))
      << shown.err.toStdString();
  EXPECT_TRUE(shown.out.startsWith(QStringLiteral("Wrote 3 frames"))) << shown.out.toStdString();
  // Progress belongs on stderr; a carriage return here would mean that it had leaked into the
  // summary on stdout.
  EXPECT_FALSE(shown.out.contains(u'\r'));

  // On a terminal too, -q takes away both the progress and the summary.
  const CliRun quiet = testing::RunConverterOnTerminal(
      {QStringLiteral("-q"), QStringLiteral("-W9"), QStringLiteral("-H9"), gif}, Dir());
  ASSERT_EQ(quiet.status, 0) << quiet.err.toStdString();
  EXPECT_EQ(quiet.err, QString());
  EXPECT_EQ(quiet.out, QString());
}

// A name with a line end, a tab or an escape sequence in it shows them as \xHH, so the one line
// that says what is wrong stays one line; other characters stay as they are.
TEST_F(ConvertCli, ControlsInNamesShowEscapedInMessages) {
  // In the names, \x1B ends at the bracket and \x7F at the dot, as neither is a hexadecimal digit.
  // In the expected texts the backslash is doubled, so they hold the four visible characters. 0x7F
  // is a control character although it lies above the printable ASCII range; the ï is none and
  // passes through unchanged.
  const struct {
    QString name;
    QString shown;
  } cases[] = {
      {QStringLiteral("two\nlines.gif"), QStringLiteral("two\\x0Alines.gif")},
      {QStringLiteral("tab\tbed.gif"), QStringLiteral("tab\\x09bed.gif")},
      {QStringLiteral("red\x1B[31m.gif"), QStringLiteral("red\\x1B[31m.gif")},
      {QStringLiteral("del\x7F.gif"), QStringLiteral("del\\x7F.gif")},
      {QStringLiteral("naïve.gif"), QStringLiteral("naïve.gif")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown.toStdString());
    ASSERT_TRUE(WriteWholeFile(Path(c.name), "GIF89a but not really"));
    const CliRun run = RunConverter({Path(c.name)}, Dir());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, QStringLiteral("tessarin-convert: %1/%2: cannot be decoded as a picture (it "
                                      "holds no image); nothing was written\n")
                           .arg(Dir(), c.shown));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("work"))));
  }
}

// SIGINT and SIGTERM over a folder holding an earlier result: while the run writes, it stops,
// removes its temporaries and exits with 128 + the signal; while it waits for the folder, it
// exits at once. Either way the earlier files stay byte for byte, with nothing beside them.
struct SignalCase {
  const char* name;
  int signal;
  // Decides what the test waits for before it sends the signal: the message about waiting, or the
  // first frame's file.
  bool folderHeld;  // by another run, so the signal comes while this one waits
  // 128 plus the signal's number: SIGINT is 2, which gives 130, and SIGTERM is 15, which gives
  // 143.
  int status;
  // gtest finds this through the argument's type and shows the case by its name in place of the
  // bytes of the struct.
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class Interrupted : public ConvertCli, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Interrupted, RemovesItsTemporariesAndLeavesTheEarlierResult) {
  const SignalCase& c = GetParam();
  const QString work = Path(QStringLiteral("work"));
  const QString still = WriteGif(QStringLiteral("still.gif"),
                                 GifOf({20, 10}, {SolidFrame(0, 0, 20, 10, qRgb(9, 99, 199))}));
  // 240 frames enlarged to 800x600 mean 480,000 words a frame, so plenty of work remains when the
  // first frame's file is seen and the signal goes out. No two frames share a colour, as red and
  // green change with each.
  std::vector<GifFrame> frames;
  for (int i = 0; i < 240; ++i) frames.push_back(SolidFrame(0, 0, 48, 32, qRgb(i, 255 - i, 0)));
  const QString longer = WriteGif(QStringLiteral("long.gif"), GifOf({48, 32}, std::move(frames)));
  ASSERT_EQ(RunConverter({QStringLiteral("-o"), work, still}, Dir()).status, 0);
  const testing::Files earlier = testing::FilesIn(work);
  // One frame and logo.c. If the earlier result were empty, the comparison at the end would say
  // nothing about files being kept.
  ASSERT_EQ(earlier.size(), 2u);

  // The test takes the part of the other run by holding an exclusive lock on the work folder
  // itself; -1 means that no lock is held and nothing has to be closed later.
  const int held = c.folderHeld ? ::open(QFile::encodeName(work).constData(), O_RDONLY) : -1;
  if (c.folderHeld) {
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
  }
  // Started directly and not through RunConverter, because the test has to watch the run and send
  // it a signal before it ends.
  QProcess run;
  // As from a terminal, even when the tests run where these signals are ignored or blocked.
  run.setChildProcessModifier([] {
    // Ignored signals and the signal mask both survive exec. They are reset in the child between
    // fork and exec, so the test process keeps its own settings.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
  });
  run.start(testing::ConverterPath(),
            {QStringLiteral("-q"), QStringLiteral("-W800"), QStringLiteral("-H600"),
             QStringLiteral("-o"), work, longer});
  ASSERT_TRUE(run.waitForStarted());
  const QString waiting =
      QStringLiteral("tessarin-convert: waiting for another conversion into %1 to finish\n")
          .arg(work);
  // The first frame, staged in a folder beside the work folder (or, where the run puts its files
  // in place one by one, under a temporary name in it).
  const QString temporary =
      QString::fromLatin1(kTemporaryPrefix) + QString::number(run.processId());
  const QString staged = Path(temporary + QStringLiteral("-work/0001.bmp"));
  const QString inPlace = work + u'/' + temporary + QStringLiteral("-0001.bmp");
  const auto firstFrameWritten = [&] {
    return QFileInfo::exists(staged) || QFileInfo::exists(inPlace);
  };
  QByteArray err;
  const QDeadlineTimer deadline(120000);
  // Until the run writes its first frame, or says that it waits.
  while (!(c.folderHeld ? err.contains(waiting.toUtf8()) : firstFrameWritten()) &&
         run.state() == QProcess::Running && !deadline.hasExpired()) {
    // Serves as the pause between two looks and also lets QProcess notice output or the end of the
    // run, since no event loop is running here. What was read is collected, because the waiting
    // message may arrive in pieces.
    run.waitForReadyRead(10);
    err += run.readAllStandardError();
  }
  // Guards the kill below: processId() is 0 for a process that has ended, and kill with 0 would
  // send the signal to the whole process group, the tests included.
  ASSERT_EQ(run.state(), QProcess::Running) << "the run ended before the signal";
  ::kill(static_cast<pid_t>(run.processId()), c.signal);
  ASSERT_TRUE(run.waitForFinished(120000));
  // The lock is given up only after the run has ended, so a run that was waiting must have stopped
  // because of the signal and not because the folder became free.
  if (held >= 0) ::close(held);
  err += run.readAllStandardError();

  // A process that a signal kills outright counts as a crash exit. A normal exit shows that the
  // converter caught the signal and left by itself, after it could clean up.
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), c.status);
  EXPECT_EQ(QString::fromUtf8(err),
            (c.folderHeld ? waiting : QString()) +
                QStringLiteral("tessarin-convert: interrupted: nothing was replaced\n"));
  // Covers temporaries inside the work folder; the listing below looks for the staged folder
  // beside it.
  EXPECT_EQ(testing::FilesIn(work), earlier);
  EXPECT_EQ(QDir(Dir()).entryList({QString::fromLatin1(kTemporaryPrefix) + u'*'},
                                  QDir::AllEntries | QDir::Hidden),
            QStringList())
      << "a staged folder was left beside the work folder";
}

// The last function turns each case's name into the suffix of its test, so the names must differ
// and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, false, 130},
                                           SignalCase{"SIGTERM", SIGTERM, false, 143},
                                           SignalCase{"SIGTERMWhileWaiting", SIGTERM, true, 143}),
                         [](const auto& p) { return std::string(p.param.name); });

// --help and --version: what they print, on stdout alone, and nothing made.
struct InfoCase {
  const char* name;
  const char* option;
  QString out;  // a regular expression for the whole of stdout
};

// Shows the option in gtest's messages, not the long pattern or the raw bytes of the struct.
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.option; }

class HelpAndVersion : public ConvertCli, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(HelpAndVersion, GoToStdoutAndTouchNothing) {
  const CliRun run = RunConverter({QString::fromLatin1(GetParam().option)}, Dir());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, QString());
  // The anchors make the pattern cover all of stdout, so additional output before or after it
  // fails. The dot has to match line ends as well, since HelpPattern joins its parts across many
  // lines.
  const QRegularExpression out(QRegularExpression::anchoredPattern(GetParam().out),
                               QRegularExpression::DotMatchesEverythingOption);
  EXPECT_TRUE(out.match(run.out).hasMatch()) << run.out.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("work"))));
}

// Every option in the help, in the order given, with the defaults and the formats.
QString HelpPattern() {
  // The part before the program's name is left open within the first line, so a path in front of
  // it is accepted.
  QString pattern =
      QStringLiteral("Usage: [^\n]*tessarin-convert \\[options\\] PICTURE\\.\\.\\. \\| FOLDER\n");
  // The order matters: each text is looked for after the one before it. The first "default 200"
  // must therefore come after the width option and before the height option, which ties each
  // default to its own entry.
  for (const char* text :
       {"-W, --width <N>", "default 200", "-H, --height <N>", "default 100", "-f, --format <F>",
        "argb8888", "-o, --work-dir <DIR>", "--echo <FILE.png>", "-q, --quiet", "--swap-bytes",
        "--bgr", "--fit <MODE>", "--background <RRGGBB>", "--dither <MODE>", "--timing <FILE.h>",
        "--max-bytes <N>", "--contact-sheet <FILE.png>", "PICTURE", "folder"}) {
    // The texts hold characters with a meaning in patterns, such as the dot in FILE.png, so each
    // is escaped, and the .* in front skips whatever the help says in between.
    pattern += QStringLiteral(".*") + QRegularExpression::escape(QLatin1String(text));
  }
  return pattern + QStringLiteral(".*\n");
}

QString VersionPattern() {
  // Escaped so that the dots of a version number match dots and nothing else; together with the
  // anchors in the test, stdout has to be exactly this one line.
  return QRegularExpression::escape(
      QStringLiteral("tessarin-convert %1\n").arg(QStringLiteral(TESSARIN_VERSION)));
}

// The long and the short spelling of each option share a pattern, so both have to print the same
// kind of text.
INSTANTIATE_TEST_SUITE_P(Options, HelpAndVersion,
                         ::testing::Values(InfoCase{"LongHelp", "--help", HelpPattern()},
                                           InfoCase{"ShortHelp", "-h", HelpPattern()},
                                           InfoCase{"LongVersion", "--version", VersionPattern()},
                                           InfoCase{"ShortVersion", "-v", VersionPattern()}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tessarin
