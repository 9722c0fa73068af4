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

TEST_F(Fault, WorkDirectoryThatIsAFileStopsBeforeAnyFrame) {
  const QString work = Path(QStringLiteral("work"));
  ASSERT_TRUE(WriteWholeFile(work, "a file in the way"));
  const EngineRun run = RunEngine(m_picture, work);
  EXPECT_EQ(run.result, RunResult::OutputUnopenable);
  EXPECT_EQ(run.saved + run.notSaved, 0);
  EXPECT_EQ(ReadWholeFile(work), "a file in the way");

  if (!HaveConverter()) return;
  const CliRun cli = RunConverter({QStringLiteral("-o"), work, m_picture});
  EXPECT_EQ(cli.status, 3);
  EXPECT_EQ(cli.Messages(), kPrefix + work +
                                QStringLiteral(": exists and is not a directory; cannot "
                                               "write logo.c there\n"));
  EXPECT_EQ(ReadWholeFile(work), "a file in the way");
}

TEST_F(Fault, LogoThatIsADirectoryStopsBeforeAnyFrameAndKeepsTheOldFrames) {
  const QString work = Path(QStringLiteral("work"));
  ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/logo.c")));
  ASSERT_TRUE(WriteWholeFile(work + QStringLiteral("/0001.bmp"), "earlier frame"));
  const EngineRun run = RunEngine(m_picture, work);
  EXPECT_EQ(run.result, RunResult::OutputUnopenable);
  EXPECT_EQ(run.saved + run.notSaved, 0);
  EXPECT_TRUE(QFileInfo(work + QStringLiteral("/logo.c")).isDir());
  EXPECT_EQ(ReadWholeFile(work + QStringLiteral("/0001.bmp")), "earlier frame");

  if (!HaveConverter()) return;
  const CliRun cli = RunConverter({QStringLiteral("-o"), work, m_picture});
  EXPECT_EQ(cli.status, 3);
  EXPECT_EQ(
      cli.Messages(),
      kPrefix + work + QStringLiteral("/logo.c: cannot be opened for writing (Is a directory)\n"));
  EXPECT_EQ(ReadWholeFile(work + QStringLiteral("/0001.bmp")), "earlier frame");
}

// One 200 x 100 RGB565 frame file (40 kB) fits into 100 kB; its logo.c (141 kB) does not.
TEST_F(Fault, DiskFillingUpWithLogoKeepsTheFrameAndTellsOfTheLoss) {
  const QString work = Path(QStringLiteral("disk"));
  const SmallDisk disk(work, "100k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();

  const EngineRun run = RunEngine(m_picture, work);
  EXPECT_EQ(run.result, RunResult::Completed);
  EXPECT_EQ(run.saved, 1);
  EXPECT_FALSE(run.closed) << "a logo.c cut short must not count as written";
  EXPECT_EQ(QImage(work + QStringLiteral("/0001.bmp")).size(), QSize(200, 100));

  if (!HaveConverter()) return;
  disk.Clear();
  const CliRun cli = RunConverter({QStringLiteral("-o"), work, m_picture});
  EXPECT_EQ(cli.status, 3);
  EXPECT_EQ(cli.Messages(), kPrefix + work +
                                QStringLiteral("/logo.c: not all of it could be written (No "
                                               "space left on device)\n"));
  EXPECT_EQ(QImage(work + QStringLiteral("/0001.bmp")).size(), QSize(200, 100));
}

// 24-bit frames of 60 kB: the first fits into 100 kB, the next two do not; what a failed save
// cut off is removed, so logo.c still fits.
TEST_F(Fault, DiskFillingUpWithFramesKeepsTheFirstAndNamesTheLost) {
  GifPicture gif = GifOf({8, 4}, {});
  for (int i = 0; i < 3; ++i) gif.frames.push_back(SolidFrame(0, 0, 8, 4, qRgb(80 * i, 40, 200)));
  const QString picture = Path(QStringLiteral("three.gif"));
  ASSERT_TRUE(WriteWholeFile(picture, WriteGif(gif)));
  const QString work = Path(QStringLiteral("disk"));
  const SmallDisk disk(work, "100k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();

  const EngineRun run = RunEngine(picture, work, 200, 100, 1);
  EXPECT_EQ(run.result, RunResult::Completed);
  EXPECT_EQ(run.saved, 1);
  EXPECT_EQ(run.notSaved, 2);
  EXPECT_TRUE(run.closed);
  EXPECT_EQ(QImage(work + QStringLiteral("/0001.bmp")).size(), QSize(200, 100));
  EXPECT_FALSE(QFile::exists(work + QStringLiteral("/0002.bmp")));
  EXPECT_FALSE(QFile::exists(work + QStringLiteral("/0003.bmp")));
  const QByteArray logo = ReadWholeFile(work + QStringLiteral("/logo.c"));
  EXPECT_TRUE(
      logo.startsWith("#define LOGO_W\t200\n#define LOGO_H\t100\n#define FRAME_COUT\t\t3\n"));
  EXPECT_TRUE(logo.endsWith(SeparatorLine() + kClosingLine));
  EXPECT_EQ(logo.count(SeparatorLine()), 1);

  if (!HaveConverter()) return;
  disk.Clear();
  const CliRun cli = RunConverter(
      {QStringLiteral("-f"), QStringLiteral("rgb888"), QStringLiteral("-o"), work, picture});
  EXPECT_EQ(cli.status, 4);
  EXPECT_EQ(
      cli.Messages(),
      kPrefix +
          QStringLiteral("2 of 3 frames could not be saved: %1/0002.bmp (No space left on device), "
                         "%1/0003.bmp (No space left on device)\n")
              .arg(work));
  EXPECT_EQ(QImage(work + QStringLiteral("/0001.bmp")).size(), QSize(200, 100));
}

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

  if (!HaveConverter()) return;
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
