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
#include <sys/inotify.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "engine/run/Conversion.h"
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

// --- a disk that fills up: the earlier result stays, and the loss is told ------------------

// Watches a folder for names made in it while it lives.
class CreationWatch {
 public:
  explicit CreationWatch(const QString& dir) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (m_fd >= 0)
      inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), IN_CREATE | IN_MOVED_TO);
  }
  ~CreationWatch() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Active() const { return m_fd >= 0; }
  QStringList Made() const {
    QStringList names;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t length; (length = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
      for (const char* at = buffer; at < buffer + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0) names << QFile::decodeName(event->name);
        at += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  int m_fd;
};

QString FreeBytesOf(const QString& dir) {
  struct statvfs info {};
  if (::statvfs(QFile::encodeName(dir).constData(), &info) != 0) return {};
  return QString::number(std::uint64_t{info.f_bavail} * info.f_frsize);
}

// One 200 x 100 RGB565 frame file (40,066 bytes) and its logo.c (141,474 bytes) do not fit
// into 100 kB: the run is refused before it writes anything, and says what it needs.
TEST_F(Fault, DiskTooSmallForTheRunIsRefusedBeforeAnythingIsWritten) {
  const QString work = Path(QStringLiteral("disk"));
  const SmallDisk disk(work, "100k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();
  ASSERT_TRUE(PlantEarlierRun(work));

  EngineRun run;
  {
    const CreationWatch watch(work);
    ASSERT_TRUE(watch.Active());
    run = RunEngine(m_picture, work);
    EXPECT_EQ(watch.Made(), QStringList());
  }
  EXPECT_EQ(run.result, RunResult::NotEnoughSpace);
  EXPECT_EQ(run.saved + run.notSaved, 0);
  EXPECT_TRUE(EarlierRunIntact(work));

  if (!HaveConverter()) return;
  const CliRun cli = RunConverter({QStringLiteral("-o"), work, m_picture});
  EXPECT_EQ(cli.status, 3);
  EXPECT_EQ(cli.Messages(), kPrefix + QStringLiteral("%1: not enough space: the run needs 181540 "
                                                     "bytes, %2 bytes are free; nothing was "
                                                     "written\n")
                                          .arg(work, FreeBytesOf(work)));
  EXPECT_TRUE(EarlierRunIntact(work));
}

// Room for two more files only (five inodes, three taken by the folder and the earlier
// files): logo.c and frame 1 are written, frames 2 and 3 find no room. The run goes on to its
// end, then replaces nothing. One thread, so that the frames take the room in their order.
TEST_F(Fault, DiskFillingUpWhileFramesAreSavedReplacesNothing) {
  GifPicture gif = GifOf({8, 4}, {});
  for (int i = 0; i < 3; ++i) gif.frames.push_back(SolidFrame(0, 0, 8, 4, qRgb(80 * i, 40, 200)));
  const QString picture = Path(QStringLiteral("three.gif"));
  ASSERT_TRUE(WriteWholeFile(picture, WriteGif(gif)));
  const QString work = Path(QStringLiteral("disk"));
  const SmallDisk disk(work, "1m,nr_inodes=5");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();
  ASSERT_TRUE(PlantEarlierRun(work));

  const EngineRun run = RunEngine(picture, work, 200, 100, 1, 1);
  EXPECT_EQ(run.result, RunResult::FramesMissing);
  EXPECT_EQ(run.saved, 1);
  EXPECT_EQ(run.notSaved, 2);
  EXPECT_TRUE(EarlierRunIntact(work));

  if (!HaveConverter()) return;
  const CliRun cli =
      RunConverter({QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("-f"),
                    QStringLiteral("rgb888"), QStringLiteral("-o"), work, picture});
  EXPECT_EQ(cli.status, 4);
  EXPECT_EQ(
      cli.Messages(),
      kPrefix +
          QStringLiteral("2 of 3 frames could not be saved: %1/0002.bmp (No space left on device), "
                         "%1/0003.bmp (No space left on device)\n")
              .arg(work) +
          kPrefix +
          QStringLiteral("%1: nothing was replaced; logo.c and the frame files there are those of "
                         "the earlier run\n")
              .arg(work));
  EXPECT_EQ(cli.out, QString());
  EXPECT_TRUE(EarlierRunIntact(work));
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
  // Run from inside the work folder, a run writes its frames there under temporary names (it
  // cannot stage them in a folder of their own and exchange the two), where the blocker sees
  // them.
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work));
  EngineRun run;
  {
    const FrameReadBlocker blocker(work);
    if (!blocker.Active()) {
      QDir::setCurrent(before);
      GTEST_SKIP() << "fanotify cannot deny reads here: " << blocker.Error();
    }
    run = RunEngine(picture, work);
    EXPECT_GT(blocker.Denied(), 0);
  }
  ASSERT_TRUE(QDir::setCurrent(before));
  // Both frames saved, neither read back: the reader skipped the files it could not read, the
  // run went on, told its host, and put nothing in place, since logo.c lacks their words.
  EXPECT_EQ(run.result, RunResult::FramesMissing);
  EXPECT_EQ(run.saved, 0);
  EXPECT_EQ(run.notReadBack, 2);
  EXPECT_TRUE(run.closed);
  EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());

  if (!HaveConverter()) return;
  CliRun cli;
  {
    const FrameReadBlocker blocker(work);
    cli = RunConverter({QStringLiteral("-o"), QStringLiteral("."), picture}, work);
  }
  ASSERT_TRUE(cli.finished) << cli.err.toStdString();
  EXPECT_EQ(cli.status, 4);
  EXPECT_TRUE(cli.Messages().contains(work + QStringLiteral("/0001.bmp")) &&
              cli.Messages().contains(work + QStringLiteral("/0002.bmp")))
      << cli.Messages().toStdString();
}

}  // namespace
}  // namespace tessarin::testing
