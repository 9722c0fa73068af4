// Faults of the file system around a run: the work directory or logo.c in the way, a disk
// that fills up, a frame file that cannot be read back. Each ends in its documented outcome
// in the engine, keeps what was made before, and the command line says what happened.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "engine/Conversion.h"
#include "tests/hostile/HostileFiles.h"
#include "tests/hostile/HostileSupport.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"
#include "tools/GifFrames.h"

namespace tessarin::testing {
namespace {

const QString kPrefix = QStringLiteral("tessarin-convert: ");

class Fault : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_picture = Path(QStringLiteral("picture.png"));
    ASSERT_TRUE(WriteWholeFile(m_picture, ValidPng()));
  }
  QString Path(const QString& name) const { return m_dir.filePath(name); }

  QTemporaryDir m_dir;
  QString m_picture;
};

// --- something in the way of the output: nothing is processed, nothing in the way changes --

struct InTheWayCase {
  const char* name;
  const char* work;  // the work folder, in the test's folder
  // Puts what is in the way there, before each run; false when it could not.
  bool (*plant)(const QString& dir, const QString& work);
  // Whether what was planted is as it was.
  bool (*untouched)(const QString& dir, const QString& work);
  const char* message;  // what tessarin-convert says; %1 the work folder
};

void PrintTo(const InTheWayCase& c, std::ostream* os) { *os << c.name; }

const InTheWayCase kInTheWay[] = {
    {"WorkFolderIsAFile", "work",
     [](const QString&, const QString& work) { return WriteWholeFile(work, "a file in the way"); },
     [](const QString&, const QString& work) { return ReadWholeFile(work) == "a file in the way"; },
     "%1: exists and is not a directory; cannot write logo.c there"},
    {"WorkFolderUnderAFile", "plain/sub",
     [](const QString& dir, const QString&) {
       return WriteWholeFile(dir + QStringLiteral("/plain"), "a file");
     },
     [](const QString& dir, const QString&) {
       return ReadWholeFile(dir + QStringLiteral("/plain")) == "a file";
     },
     "%1: the directory cannot be created"},
    {"LogoIsADirectory", "work",
     [](const QString&, const QString& work) {
       return QDir().mkpath(work + QStringLiteral("/logo.c")) &&
              WriteWholeFile(work + QStringLiteral("/0001.bmp"), "earlier frame");
     },
     [](const QString&, const QString& work) {
       return QFileInfo(work + QStringLiteral("/logo.c")).isDir() &&
              ReadWholeFile(work + QStringLiteral("/0001.bmp")) == "earlier frame";
     },
     "%1/logo.c: cannot be opened for writing (Is a directory)"},
};

class OutputInTheWay : public Fault, public ::testing::WithParamInterface<InTheWayCase> {};

TEST_P(OutputInTheWay, StopsBeforeAnyFrameAndChangesNothing) {
  const InTheWayCase& c = GetParam();
  const QString work = Path(QLatin1String(c.work));
  ASSERT_TRUE(c.plant(m_dir.path(), work));
  const EngineRun run = RunEngine(m_picture, work);
  EXPECT_EQ(run.result, RunResult::OutputUnopenable);
  EXPECT_EQ(run.saved + run.notSaved, 0);
  EXPECT_TRUE(run.closed);
  EXPECT_TRUE(c.untouched(m_dir.path(), work));

  const CliRun cli = RunConverter({QStringLiteral("-o"), work, m_picture});
  EXPECT_EQ(cli.status, 3);
  EXPECT_EQ(cli.err, kPrefix + QString::fromLatin1(c.message).arg(work) + u'\n');
  EXPECT_EQ(cli.out, QString());
  EXPECT_TRUE(c.untouched(m_dir.path(), work));
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputInTheWay, ::testing::ValuesIn(kInTheWay),
                         [](const auto& p) { return std::string(p.param.name); });

// --- a disk that fills up: what was cut off is not kept, and the loss is told ----------------

// Three frames of one colour each.
QByteArray ThreeFrames() {
  GifPicture gif = GifOf({8, 4}, {});
  for (int i = 0; i < 3; ++i) gif.frames.push_back(SolidFrame(0, 0, 8, 4, qRgb(80 * i, 40, 200)));
  return WriteGif(gif);
}

struct DiskFullCase {
  const char* name;
  const char* diskSize;
  QByteArray (*picture)();
  int frames;  // in the picture
  int width;
  int height;
  int choice;
  int saved;     // by the engine; -1: some, not said how many
  int notSaved;  // by the engine; -1: not said
  bool logoWhole;
  int status;           // of tessarin-convert
  const char* message;  // its first line, after the prefix; %1 the disk
  bool onlyLine;        // and all it says
};

void PrintTo(const DiskFullCase& c, std::ostream* os) { *os << c.name; }

const DiskFullCase kDiskFull[] = {
    // One RGB565 frame file of 40 kB fits; its logo.c of 141 kB does not.
    {"LogoAfterTheOnlyFrame", "100k", ValidPng, 1, 200, 100, 0, 1, 0, false, 3,
     "%1/logo.c: not all of it could be written (No space left on device)", true},
    // 24-bit frames of 60 kB: the first fits, the next two do not, so logo.c still fits.
    {"FramesAfterTheFirst", "100k", ThreeFrames, 3, 200, 100, 1, 1, 2, true, 4,
     "2 of 3 frames could not be saved: %1/0002.bmp (No space left on device), %1/0003.bmp (No "
     "space left on device)",
     true},
    // Frame files of 10 kB fit at first; logo.c, 35 kB a frame, fills the disk between them.
    // Frames saved after the disk filled are told on a line of their own.
    {"LogoBetweenFrames", "64k", ThreeFrames, 3, 100, 50, 0, -1, -1, false, 3,
     "%1/logo.c: not all of it could be written (No space left on device)", false},
};

class DiskFillingUp : public Fault, public ::testing::WithParamInterface<DiskFullCase> {
 protected:
  // The frame files on the disk: only whole ones, as many as expected when that is known.
  void ExpectOnlyWholeFrames(const QString& disk, int saved) const {
    const QStringList frames = QDir(disk).entryList({QStringLiteral("*.bmp")}, QDir::Files);
    for (const QString& frame : frames) {
      EXPECT_EQ(QImage(disk + u'/' + frame).size(), QSize(GetParam().width, GetParam().height))
          << frame.toStdString();
    }
    if (saved >= 0) {
      EXPECT_EQ(frames.size(), saved);
    } else {
      EXPECT_FALSE(frames.isEmpty());
    }
  }
};

TEST_P(DiskFillingUp, KeepsWholeFilesOnlyAndTellsOfTheLoss) {
  const DiskFullCase& c = GetParam();
  const QString picture = Path(QStringLiteral("picture"));
  ASSERT_TRUE(WriteWholeFile(picture, c.picture()));
  const QString work = Path(QStringLiteral("disk"));
  const SmallDisk disk(work, c.diskSize);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();

  const EngineRun run =
      RunEngine(picture, work, c.width, c.height, static_cast<std::uint8_t>(c.choice));
  EXPECT_EQ(run.result, RunResult::Completed);
  if (c.saved >= 0) {
    EXPECT_EQ(run.saved, c.saved);
  }
  if (c.notSaved >= 0) {
    EXPECT_EQ(run.notSaved, c.notSaved);
  }
  EXPECT_EQ(run.closed, c.logoWhole) << "a logo.c cut short must not count as written";
  ExpectOnlyWholeFrames(work, run.saved);
  const QByteArray logo = ReadWholeFile(work + QStringLiteral("/logo.c"));
  if (c.logoWhole) {
    EXPECT_TRUE(logo.startsWith(QStringLiteral("#define LOGO_W\t%1\n#define LOGO_H\t%2\n"
                                               "#define FRAME_COUT\t\t%3\n")
                                    .arg(c.width)
                                    .arg(c.height)
                                    .arg(c.frames)
                                    .toLatin1()));
    EXPECT_TRUE(logo.endsWith(SeparatorLine() + kClosingLine));
    EXPECT_EQ(logo.count(SeparatorLine()), run.saved);
  } else {
    EXPECT_LT(logo.count("0x"), c.frames * c.width * c.height);
  }

  disk.Clear();
  const CliRun cli =
      RunConverter({QStringLiteral("-W%1").arg(c.width), QStringLiteral("-H%1").arg(c.height),
                    QStringLiteral("-f%1").arg(c.choice), QStringLiteral("-o"), work, picture});
  EXPECT_EQ(cli.status, c.status);
  const QString first = kPrefix + QString::fromLatin1(c.message).arg(work) + u'\n';
  if (c.onlyLine) {
    EXPECT_EQ(cli.Messages(), first);
  } else {
    EXPECT_TRUE(cli.Messages().startsWith(first)) << cli.Messages().toStdString();
  }
  ExpectOnlyWholeFrames(work, -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskFillingUp, ::testing::ValuesIn(kDiskFull),
                         [](const auto& p) { return std::string(p.param.name); });

// Denies every read of the frame files directly in a folder, whoever reads them, while it
// lives: a file that was saved but cannot be read back.
class FrameReadBlocker {
 public:
  explicit FrameReadBlocker(const QString& dir) {
    m_fd = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (m_fd < 0 || ::pipe(m_stop) != 0 ||
        fanotify_mark(m_fd, FAN_MARK_ADD, FAN_ACCESS_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                      QFile::encodeName(dir).constData()) != 0) {
      m_error = std::strerror(errno);
      return;
    }
    m_thread = std::thread([this] { Answer(); });
  }
  ~FrameReadBlocker() {
    if (m_thread.joinable()) {
      (void)!::write(m_stop[1], "x", 1);
      m_thread.join();
    }
    for (int fd : {m_fd, m_stop[0], m_stop[1]})
      if (fd >= 0) ::close(fd);
  }
  bool Active() const { return m_thread.joinable(); }
  const std::string& Error() const { return m_error; }
  int Denied() const { return m_denied; }

 private:
  void Answer() {
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
      pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
      if (length <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->fd < 0) continue;
        char target[4096] = {};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(event->fd);
        (void)!::readlink(link.constData(), target, sizeof target - 1);
        const bool frame = QByteArray(target).endsWith(".bmp");
        const fanotify_response response{event->fd,
                                         static_cast<__u32>(frame ? FAN_DENY : FAN_ALLOW)};
        (void)!::write(m_fd, &response, sizeof response);
        if (frame) ++m_denied;
        ::close(event->fd);
      }
    }
  }

  int m_fd = -1;
  int m_stop[2] = {-1, -1};
  std::thread m_thread;
  std::atomic<int> m_denied{0};
  std::string m_error;
};

TEST_F(Fault, FrameThatCannotBeReadBackIsSkippedAndTheRunGoesOn) {
  const QString picture = Path(QStringLiteral("two.gif"));
  ASSERT_TRUE(WriteWholeFile(picture, ValidGif()));
  const QString work = Path(QStringLiteral("work"));
  ASSERT_TRUE(QDir().mkpath(work));
  EngineRun run;
  {
    const FrameReadBlocker blocker(work);
    if (!blocker.Active()) GTEST_SKIP() << "fanotify cannot deny reads here: " << blocker.Error();
    run = RunEngine(picture, work);
    EXPECT_GT(blocker.Denied(), 0);
  }
  // Both frames saved, each with its separator line and an empty block: the reader skipped
  // the file it could not read, the run went on and told its host.
  EXPECT_EQ(run.result, RunResult::Completed);
  EXPECT_EQ(run.saved, 0);
  EXPECT_EQ(run.notReadBack, 2);
  EXPECT_TRUE(run.closed);
  const QByteArray logo = ReadWholeFile(work + QStringLiteral("/logo.c"));
  EXPECT_TRUE(logo.endsWith(SeparatorLine() + SeparatorLine() + kClosingLine));
  EXPECT_EQ(logo.count("0x"), 0);
  EXPECT_EQ(QImage(work + QStringLiteral("/0002.bmp")).size(), QSize(200, 100));

  CliRun cli;
  {
    const FrameReadBlocker blocker(work);
    cli = RunConverter({QStringLiteral("-o"), work, picture});
  }
  ASSERT_TRUE(cli.finished) << cli.err.toStdString();
  EXPECT_EQ(cli.status, 4);
  EXPECT_TRUE(cli.Messages().contains(work + QStringLiteral("/0001.bmp")) &&
              cli.Messages().contains(work + QStringLiteral("/0002.bmp")))
      << cli.Messages().toStdString();
}

}  // namespace
}  // namespace tessarin::testing
