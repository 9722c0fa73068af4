// tessarin-convert run as a program: its command line, its files, its messages, its statuses.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/Conversion.h"
#include "engine/OutputStream.h"
#include "platform/DeviceContext.h"
#include "tests/support/TestSupport.h"
#include "tools/GifWriter.h"

// Readable failure messages for the texts the program prints.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tessarin {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

const QString kConvert = QStringLiteral(TESSARIN_CONVERT_PATH);

struct Result {
  int status = -1;
  QString out;
  QString err;
};

Result RunConvert(const QStringList& args, const QString& cwd) {
  QProcess process;
  process.setWorkingDirectory(cwd);
  process.start(kConvert, args);
  process.closeWriteChannel();
  Result result;
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
    result.err = QStringLiteral("did not finish: ") + process.errorString();
    return result;
  }
  result.status = process.exitCode();
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

// A frame of the whole screen in four quadrants of the given colours (top-left, top-right,
// bottom-left, bottom-right).
GifFrame Quadrants(int width, int height, const std::array<QRgb, 4>& colours) {
  GifFrame frame;
  frame.width = width;
  frame.height = height;
  frame.disposal = 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      frame.pixels.push_back(colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]);
    }
  }
  return frame;
}

// An animation whose stretch, colours and disposal all matter: gradients, a partial frame
// with transparent corners that restores to background, and one that restores to previous.
GifPicture BusyAnimation() {
  GifPicture picture;
  picture.screenWidth = 40;
  picture.screenHeight = 30;
  GifFrame full;
  full.width = 40;
  full.height = 30;
  full.disposal = 1;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x)
      full.pixels.push_back(qRgb(x / 4 * 25, y / 3 * 25, 255 - x / 4 * 12));  // 100 colours
  }
  picture.frames.push_back(full);
  for (int i = 0; i < 2; ++i) {
    GifFrame sprite;
    sprite.left = 5 + 10 * i;
    sprite.top = 4 + 6 * i;
    sprite.width = 12;
    sprite.height = 10;
    sprite.disposal = i == 0 ? 2 : 3;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 12; ++x) {
        const bool corner = (x < 2 || x > 9) && (y < 2 || y > 7);
        sprite.pixels.push_back(corner ? qRgba(0, 0, 0, 0) : qRgb(250, 200 - x * 10, y * 20));
      }
    }
    picture.frames.push_back(sprite);
  }
  return picture;
}

class ConvertCli : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString Path(const QString& name) const { return m_dir.filePath(name); }
  QString WriteGif(const QString& name, const GifPicture& picture) const {
    const QString path = Path(name);
    EXPECT_TRUE(WriteGifFile(path, picture));
    return path;
  }
  QString BusyGif() const { return WriteGif(QStringLiteral("busy.gif"), BusyAnimation()); }
  QString Dir() const { return m_dir.path(); }

  QTemporaryDir m_dir;
};

// The run as the dialog drives it: the engine on a host whose work directory is given, then
// the stream closed.
class DialogLikeHost final : public ConversionHost {
 public:
  explicit DialogLikeHost(QString workDir) : m_workDir(std::move(workDir)) {}
  QString GetWorkDirectory() const override { return m_workDir; }
  HWND GetEchoWindow() override { return &m_canvas; }
  const MemoryWindow& Canvas() const { return m_canvas; }

 private:
  QString m_workDir;
  MemoryWindow m_canvas{QSize(640, 480)};
};

std::uint16_t BitCountOf(const QString& bmpPath) {
  const QByteArray bytes = ReadWholeFile(bmpPath);
  if (bytes.size() < 30) return 0;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[28]) |
                                    (static_cast<std::uint8_t>(bytes[29]) << 8));
}

TEST_F(ConvertCli, WritesExactlyTheWordsOfThePicture) {
  // Picture size = target size, so every word is known; an odd width gives padded BMP rows
  // and a frame block that does not end on a line end.
  constexpr int kW = 21;
  constexpr int kH = 10;
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
             white = qRgb(255, 255, 255);
  GifPicture picture;
  picture.screenWidth = kW;
  picture.screenHeight = kH;
  picture.frames.push_back(Quadrants(kW, kH, {red, green, blue, white}));
  picture.frames.push_back(Quadrants(kW, kH, {white, red, green, blue}));
  const QString gif = WriteGif(QStringLiteral("quadrants.gif"), picture);

  const Result run = RunConvert({QStringLiteral("-W"), QString::number(kW), QStringLiteral("-H"),
                                 QString::number(kH), QStringLiteral("-o"), QStringLiteral("out"),
                                 QStringLiteral("--echo"), QStringLiteral("echo.png"), gif},
                                Dir());
  ASSERT_EQ(run.status, 0) << run.err.toStdString();

  const std::array<std::array<std::uint16_t, 4>, 2> words{
      {{0xF800, 0x07E0, 0x001F, 0xFFFF}, {0xFFFF, 0xF800, 0x07E0, 0x001F}}};
  QByteArray expected =
      "#define LOGO_W\t21\n#define LOGO_H\t10\n#define FRAME_COUT\t\t2\n"
      "uint16_t __devinitconst orb_animation_mask[] = {\n";
  for (const auto& frame : words) {
    expected += "/" + QByteArray(109, '*') + "/\n";
    int onLine = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const unsigned word = frame[(y < kH / 2 ? 0 : 2) + (x < kW / 2 ? 0 : 1)];
        expected += "0x" + QByteArray::number(word | 0x10000, 16).toUpper().mid(1) + ',';
        if (++onLine == 16) {
          expected += '\n';
          onLine = 0;
        }
      }
    }
  }
  expected += "};\n";
  EXPECT_EQ(ReadWholeFile(Path(QStringLiteral("out/logo.c"))), expected);
  EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("out/0001.bmp"))));
  EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("out/0002.bmp"))));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out/0003.bmp"))));

  // The echo is the last frame at the target size: only the hue of each quadrant is checked
  // here, the exact drawing against the dialog's below.
  const QImage echo(Path(QStringLiteral("echo.png")));
  ASSERT_EQ(echo.size(), QSize(kW, kH));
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
  EXPECT_TRUE(run.out.contains(QStringLiteral("(%1 bytes)").arg(expected.size())))
      << run.out.toStdString();
}

class SameFilesAsTheDialog : public ConvertCli, public ::testing::WithParamInterface<int> {};

TEST_P(SameFilesAsTheDialog, ForEveryPixelFormat) {
  const int choice = GetParam();
  const QString gif = BusyGif();
  const QString cliDir = Path(QStringLiteral("cli"));
  const QString dialogDir = Path(QStringLiteral("dialog"));
  ASSERT_TRUE(QDir().mkpath(dialogDir));

  const Result run = RunConvert(
      {QStringLiteral("--width=57"), QStringLiteral("--height=23"),
       QStringLiteral("--format=%1").arg(choice), QStringLiteral("--work-dir=%1").arg(cliDir),
       QStringLiteral("-q"), QStringLiteral("--echo=echo.png"), gif},
      Dir());
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(run.out, QString());

  DialogLikeHost host(dialogDir);
  RunConversion(host, gif, 57, 23, static_cast<std::uint8_t>(choice));
  ASSERT_TRUE(CloseOutputStream());

  const QStringList names = QDir(dialogDir).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(names, (QStringList{QStringLiteral("0001.bmp"), QStringLiteral("0002.bmp"),
                                QStringLiteral("0003.bmp"), QStringLiteral("logo.c")}));
  EXPECT_EQ(QDir(cliDir).entryList(QDir::Files, QDir::Name), names);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray dialogBytes = ReadWholeFile(dialogDir + u'/' + name);
    EXPECT_FALSE(dialogBytes.isEmpty());
    EXPECT_TRUE(ReadWholeFile(cliDir + u'/' + name) == dialogBytes);
  }
  // The echo picture is what the dialog's canvas shows in its top-left corner.
  const QImage echo =
      QImage(Path(QStringLiteral("echo.png"))).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(echo.size(), QSize(57, 23));
  EXPECT_EQ(echo, host.Canvas().Snapshot().copy(0, 0, 57, 23));
}

INSTANTIATE_TEST_SUITE_P(Choices, SameFilesAsTheDialog, ::testing::Values(0, 1, 2));

TEST_F(ConvertCli, DefaultsAreTheDialogsFirstEntriesAndWorkDirParentsAreMade) {
  const QString gif = BusyGif();
  const Result run = RunConvert({gif}, Dir());
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(
      ReadWholeFile(Path(QStringLiteral("work/logo.c")))
          .startsWith("#define LOGO_W\t200\n#define LOGO_H\t100\n#define FRAME_COUT\t\t3\n"));
  EXPECT_EQ(QImage(Path(QStringLiteral("work/0003.bmp"))).size(), QSize(200, 100));
  EXPECT_EQ(BitCountOf(Path(QStringLiteral("work/0001.bmp"))), 16);

  const Result nested = RunConvert({QStringLiteral("-o"), QStringLiteral("a/b/c"), gif}, Dir());
  ASSERT_EQ(nested.status, 0) << nested.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("a/b/c/logo.c"))));
}

TEST_F(ConvertCli, AcceptsEveryNameOfEachFormat) {
  GifPicture picture;
  picture.screenWidth = picture.screenHeight = 4;
  picture.frames.push_back(Quadrants(4, 4, {qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), 0}));
  const QString gif = WriteGif(QStringLiteral("tiny.gif"), picture);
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
    const QString out = Path(QString::fromLatin1(c.name));
    const Result run =
        RunConvert({QStringLiteral("-f"), QString::fromLatin1(c.name), QStringLiteral("-o"), out,
                    QStringLiteral("-W8"), QStringLiteral("-H"), QStringLiteral("6"), gif},
                   Dir());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(BitCountOf(out + QStringLiteral("/0001.bmp")), c.bitCount);
  }
}

TEST_F(ConvertCli, BadCommandLinesAreUsageErrorsThatTouchNothing) {
  const QString gif = BusyGif();
  const QString formats = QStringLiteral(
      "accepted: rgb565, rgb888, argb8888, PixelFormat16bppRGB565, "
      "PixelFormat24bppRGB, PixelFormat32bppARGB, 0, 1, 2");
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
      {{gif, gif}, QStringLiteral("one picture at a time, 2 given")},
      {{gif, QStringLiteral("-W")}, QStringLiteral("Missing value after '-W'")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const Result run = RunConvert(c.args, Dir());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("tessarin-convert: ")));
    EXPECT_TRUE(run.err.contains(QRegularExpression(c.message))) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("work"))));
  }
}

TEST_F(ConvertCli, UnreadablePictureIsStatusOneAndTouchesNothing) {
  ASSERT_TRUE(WriteWholeFile(Path(QStringLiteral("notes.gif")), "GIF89a but not really"));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder.png"))));
  // A JPEG cut before its scan: the decoder's own complaint must not reach stderr.
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage(64, 64, QImage::Format_RGB32).save(&buffer, "JPEG");
  }
  ASSERT_TRUE(WriteWholeFile(Path(QStringLiteral("cut.jpg")), jpeg.left(100)));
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
      {Path(QStringLiteral("folder.png")),
       QStringLiteral("is a directory, not a picture; nothing was written")},
      {Path(QStringLiteral("cut.jpg")),
       QStringLiteral("cannot be decoded as a picture (Unable to read image data); nothing was "
                      "written")},
  };
  for (const auto& c : cases) {
    for (const QString& workDir :
         {QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("deep/new")}) {
      SCOPED_TRACE((c.picture + u' ' + workDir).toStdString());
      const Result run = RunConvert({QStringLiteral("-o"), workDir, c.picture}, Dir());
      EXPECT_EQ(run.status, 1);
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
  const QString gif = BusyGif();
  ASSERT_TRUE(WriteWholeFile(Path(QStringLiteral("plain")), "a file"));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("full"))));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), Path(QStringLiteral("full/logo.c"))));
  const struct {
    QStringList args;
    QString message;
  } cases[] = {
      {{QStringLiteral("-o"), Path(QStringLiteral("plain"))},
       Path(QStringLiteral("plain")) +
           QStringLiteral(": exists and is not a directory; cannot write logo.c there")},
      {{QStringLiteral("-o"), Path(QStringLiteral("plain/sub"))},
       Path(QStringLiteral("plain/sub")) + QStringLiteral(": the directory cannot be created")},
      // A full disk: every write of logo.c fails, which only closing the stream can tell.
      {{QStringLiteral("-o"), Path(QStringLiteral("full"))},
       Path(QStringLiteral("full/logo.c")) +
           QStringLiteral(": not all of it could be written (No space left on device)")},
      {{QStringLiteral("-o"), Path(QStringLiteral("echoed")), QStringLiteral("--echo"),
        Path(QStringLiteral("nowhere/echo.png"))},
       Path(QStringLiteral("nowhere/echo.png")) + QStringLiteral(": cannot be written")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const Result run = RunConvert(c.args + QStringList{gif}, Dir());
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, QStringLiteral("tessarin-convert: ") + c.message + u'\n');
    EXPECT_EQ(run.out, QString());
  }
}

// A disk that fills while the run writes: the frames fit, logo.c does not.
TEST_F(ConvertCli, DiskFillingUpIsStatusThree) {
  const QString mountPoint = Path(QStringLiteral("tiny"));
  ASSERT_TRUE(QDir().mkpath(mountPoint));
  QProcess mount;
  mount.start(QStringLiteral("mount"),
              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
               QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mountPoint});
  if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit ||
      mount.exitCode() != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: "
                 << (QString::fromLocal8Bit(mount.readAllStandardError()) + mount.errorString())
                        .toStdString();
  }
  // Frame files of 10 kB fit at first; logo.c, 35 kB a frame, does not.
  const Result run = RunConvert({QStringLiteral("-W100"), QStringLiteral("-H50"),
                                 QStringLiteral("-o"), mountPoint, BusyGif()},
                                Dir());
  const QByteArray logo = ReadWholeFile(mountPoint + QStringLiteral("/logo.c"));
  // Frames that did not fit leave no cut-off file behind.
  QStringList frames = QDir(mountPoint).entryList({QStringLiteral("*.bmp")}, QDir::Files);
  QStringList incomplete;
  for (const QString& frame : frames)
    if (QImage(mountPoint + u'/' + frame).size() != QSize(100, 50)) incomplete << frame;
  QProcess::execute(QStringLiteral("umount"), {mountPoint});
  EXPECT_FALSE(frames.isEmpty());
  EXPECT_EQ(incomplete, QStringList());
  EXPECT_EQ(run.status, 3);
  // Frames saved after the disk filled are reported on a line of their own.
  EXPECT_TRUE(run.err.startsWith(QStringLiteral("tessarin-convert: ") + mountPoint +
                                 QStringLiteral("/logo.c: not all of it could be written (No "
                                                "space left on device)\n")))
      << run.err.toStdString();
  EXPECT_LT(logo.size(), 3 * 5000 * 7);
}

TEST_F(ConvertCli, FrameThatCannotBeSavedIsStatusFourAndNamed) {
  const QString gif = BusyGif();
  const QString workDir = Path(QStringLiteral("work"));
  ASSERT_TRUE(QDir().mkpath(workDir + QStringLiteral("/0002.bmp")));
  const Result run = RunConvert(
      {QStringLiteral("-W"), QStringLiteral("20"), QStringLiteral("-H"), QStringLiteral("10"), gif},
      Dir());
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(
      run.err,
      QStringLiteral("tessarin-convert: 1 of 3 frames could not be saved: %1 (Is a directory)\n")
          .arg(workDir + QStringLiteral("/0002.bmp")));
  EXPECT_TRUE(run.out.startsWith(QStringLiteral("Wrote 2 of 3 frames of 20x10 rgb565")))
      << run.out.toStdString();
  // The other frames and a complete logo.c are there, the lost frame without a block.
  EXPECT_EQ(QImage(workDir + QStringLiteral("/0003.bmp")).size(), QSize(20, 10));
  const QByteArray logo = ReadWholeFile(workDir + QStringLiteral("/logo.c"));
  EXPECT_TRUE(logo.contains("#define FRAME_COUT\t\t3\n"));
  EXPECT_EQ(logo.count("/" + QByteArray(109, '*') + "/\n"), 2);
  EXPECT_TRUE(logo.endsWith("};\n"));
}

// Runs the converter with stderr on a pseudo-terminal and stdout on a pipe.
Result RunOnTerminal(const QStringList& args, const QString& cwd) {
  int master = -1;
  int slave = -1;
  Result result;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    result.err = QStringLiteral("no pseudo-terminal");
    return result;
  }
  QProcess process;
  process.setWorkingDirectory(cwd);
  process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(kConvert, args);
  process.closeWriteChannel();
  QByteArray terminal;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  auto drain = [&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) terminal.append(buffer, n);
  };
  while (!process.waitForFinished(20)) {
    drain();
    if (process.state() == QProcess::NotRunning) break;
  }
  ::close(slave);
  pollfd pfd{master, POLLIN, 0};
  while (::poll(&pfd, 1, 100) > 0 && (pfd.revents & POLLIN)) drain();
  ::close(master);
  result.status = process.exitCode();
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(terminal);
  return result;
}

TEST_F(ConvertCli, ProgressOnlyOnATerminalAndNotWhenQuiet) {
  const QString gif = BusyGif();
  const Result shown = RunOnTerminal({QStringLiteral("-W9"), QStringLiteral("-H9"), gif}, Dir());
  ASSERT_EQ(shown.status, 0) << shown.err.toStdString();
  EXPECT_TRUE(shown.err.contains(
      QRegularExpression(QStringLiteral(R"(\r\[#+\] frame 3 of 3, \d+\.\d fps)"))))
      << shown.err.toStdString();
  EXPECT_TRUE(shown.out.startsWith(QStringLiteral("Wrote 3 frames"))) << shown.out.toStdString();
  EXPECT_FALSE(shown.out.contains(u'\r'));

  const Result quiet = RunOnTerminal(
      {QStringLiteral("-q"), QStringLiteral("-W9"), QStringLiteral("-H9"), gif}, Dir());
  ASSERT_EQ(quiet.status, 0) << quiet.err.toStdString();
  EXPECT_EQ(quiet.err, QString());
  EXPECT_EQ(quiet.out, QString());
}

TEST_F(ConvertCli, HelpAndVersionGoToStdout) {
  const Result help = RunConvert({QStringLiteral("--help")}, Dir());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, QString());
  for (const char* option :
       {"-W, --width <N>", "-H, --height <N>", "-f, --format <F>", "-o, --work-dir <DIR>",
        "--echo <FILE.png>", "-q, --quiet", "PICTURE", "default 200", "default 100", "argb8888"}) {
    EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
  }
  const Result version = RunConvert({QStringLiteral("--version")}, Dir());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out,
            QStringLiteral("tessarin-convert %1\n").arg(QStringLiteral(TESSARIN_VERSION)));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("work"))));
}

}  // namespace
}  // namespace tessarin
