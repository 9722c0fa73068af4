// tessarin-convert as build machines meet it: killed in the middle of a run, two runs into one
// folder, a folder held by another run, names that are not UTF-8.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "engine/output/WorkFolder.h"
#include "tests/safety/SafetySupport.h"
#include "tests/support/CCompile.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace tessarin::testing {
namespace {

#ifdef TESSARIN_CONVERT
const QString kConvert = QStringLiteral(TESSARIN_CONVERT);
#else
const QString kConvert;
#endif
constexpr int kWaitMs = 120000;

struct Result {
  int status = -1;  // -1: did not end by itself in time
  QString out;
  QString err;
};

Result RunConvert(const QStringList& args) {
  QProcess process;
  process.start(kConvert, args);
  process.closeWriteChannel();
  Result result;
  if (process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit)
    result.status = process.exitCode();
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

class ConverterSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kConvert.isEmpty()) GTEST_SKIP() << "tessarin-convert is not built";
    ASSERT_TRUE(m_dir.isValid());
  }
  QString Path(const QString& name) const { return m_dir.filePath(name); }

  QTemporaryDir m_dir;
};

// Waits until a name appears in a folder, without polling the folder.
class NameWatch {
 public:
  explicit NameWatch(const QString& dir) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (m_fd >= 0)
      inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), IN_CREATE | IN_MOVED_TO);
  }
  ~NameWatch() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool WaitFor(const QString& name, int timeoutMs) const {
    const QByteArray wanted = QFile::encodeName(name);
    for (int waited = 0; m_fd >= 0 && waited < timeoutMs; waited += 100) {
      pollfd pfd{m_fd, POLLIN, 0};
      if (::poll(&pfd, 1, 100) <= 0) continue;
      alignas(inotify_event) char buffer[4096];
      for (ssize_t length; (length = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
        for (const char* at = buffer; at < buffer + length;) {
          const auto* event = reinterpret_cast<const inotify_event*>(at);
          if (event->len > 0 && wanted == event->name) return true;
          at += sizeof(inotify_event) + event->len;
        }
      }
    }
    return false;
  }

 private:
  int m_fd;
};

// Killed while it writes its first frame, over a folder holding a good earlier result: the
// earlier files stay byte for byte; the next run clears what the killed one left.
class KilledRun : public ConverterSafety, public ::testing::WithParamInterface<int> {};

TEST_P(KilledRun, LeavesTheEarlierResultAndTheNextRunClearsUp) {
  const QString work = Path(QStringLiteral("work"));
  const QString still = Path(QStringLiteral("still.gif"));
  const QString longer = Path(QStringLiteral("long.gif"));
  ASSERT_TRUE(WriteAnimation(still, 1, 20, 10, 3));
  ASSERT_TRUE(WriteAnimation(longer, 240, 48, 32));
  const QStringList earlierRun{QStringLiteral("-W64"), QStringLiteral("-H48"), QStringLiteral("-o"),
                               work, still};
  ASSERT_EQ(RunConvert(earlierRun).status, 0);
  const Files earlier = FilesIn(work);
  ASSERT_EQ(earlier.size(), 2u);

  // The run stages its result in a folder beside the work folder: killed while it writes
  // there, the work folder never saw it.
  const NameWatch parentWatch(m_dir.path());
  QProcess run;
  // As from a terminal, even when the tests run in the background with the signal ignored.
  run.setChildProcessModifier([] {
    std::signal(SIGHUP, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
  });
  run.start(kConvert, {QStringLiteral("-q"), QStringLiteral("-W800"), QStringLiteral("-H600"),
                       QStringLiteral("-o"), work, longer});
  ASSERT_TRUE(run.waitForStarted());
  const QString staging = Path(QString::fromLatin1(kTemporaryPrefix) +
                               QString::number(run.processId()) + QStringLiteral("-work"));
  bool seen = parentWatch.WaitFor(QFileInfo(staging).fileName(), kWaitMs);
  if (seen) {
    const NameWatch watch(staging);
    seen = QFileInfo::exists(staging + QStringLiteral("/0001.bmp")) ||
           watch.WaitFor(QStringLiteral("0001.bmp"), kWaitMs);
  }
  ::kill(static_cast<pid_t>(run.processId()), GetParam());
  ASSERT_TRUE(run.waitForFinished(kWaitMs));
  ASSERT_TRUE(seen) << "the run never wrote its first frame";
  EXPECT_EQ(run.exitStatus(), QProcess::CrashExit);
  ASSERT_TRUE(QFileInfo(staging).isDir()) << "the run ended before it was killed";

  EXPECT_EQ(FilesIn(work), earlier);
  EXPECT_EQ(TemporariesIn(work), QStringList());

  ASSERT_EQ(RunConvert(earlierRun).status, 0);
  EXPECT_EQ(FilesIn(work), earlier);
  EXPECT_EQ(TemporariesIn(m_dir.path()), QStringList());
}

// Signals the converter does not catch (Ctrl-C and SIGTERM stop it cleanly: the command line's
// tests).
INSTANTIATE_TEST_SUITE_P(Signals, KilledRun, ::testing::Values(SIGKILL, SIGHUP),
                         [](const auto& param) {
                           return std::string(param.param == SIGKILL ? "SIGKILL" : "SIGHUP");
                         });

// Two runs into one folder started together: one after the other, both succeed, and the
// folder holds exactly one run's files.
TEST_F(ConverterSafety, TwoRunsIntoOneFolderRunOneAfterTheOther) {
  const QString first = Path(QStringLiteral("first.gif"));
  const QString second = Path(QStringLiteral("second.gif"));
  ASSERT_TRUE(WriteAnimation(first, 20, 40, 30, 1));
  ASSERT_TRUE(WriteAnimation(second, 20, 40, 30, 2));
  const auto args = [](const QString& picture, const QString& work, const char* width) {
    return QStringList{QStringLiteral("-q"),
                       QString::fromLatin1(width),
                       QStringLiteral("-H150"),
                       QStringLiteral("-o"),
                       work,
                       picture};
  };
  ASSERT_EQ(RunConvert(args(first, Path(QStringLiteral("alone1")), "-W200")).status, 0);
  ASSERT_EQ(RunConvert(args(second, Path(QStringLiteral("alone2")), "-W201")).status, 0);
  const Files alone1 = FilesIn(Path(QStringLiteral("alone1")));
  const Files alone2 = FilesIn(Path(QStringLiteral("alone2")));

  const QString work = Path(QStringLiteral("shared"));
  QProcess runs[2];
  runs[0].start(kConvert, args(first, work, "-W200"));
  runs[1].start(kConvert, args(second, work, "-W201"));
  const QString waiting =
      QStringLiteral("tessarin-convert: waiting for another conversion into %1 to finish\n")
          .arg(work);
  for (QProcess& run : runs) {
    ASSERT_TRUE(run.waitForFinished(kWaitMs));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0);
    const QString err = QString::fromUtf8(run.readAllStandardError());
    EXPECT_TRUE(err.isEmpty() || err == waiting) << err.toStdString();
  }

  const Files shared = FilesIn(work);
  EXPECT_TRUE(shared == alone1 || shared == alone2)
      << shared.size() << " files, neither run's alone";
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const CompileResult compiled = CompileLogo(work + QStringLiteral("/logo.c"), scratch.path());
  EXPECT_TRUE(compiled.ok) << compiled.output.toStdString();
}

// A folder another run holds: the run says once that it waits, writes nothing meanwhile, and
// goes on when the folder is free; a run into another folder does not wait.
TEST_F(ConverterSafety, RunIntoAHeldFolderWaitsAndSaysSoOnce) {
  const QString picture = Path(QStringLiteral("two.gif"));
  ASSERT_TRUE(WriteAnimation(picture, 2, 20, 10));
  const QString work = Path(QStringLiteral("held"));
  ASSERT_TRUE(QDir().mkpath(work));
  const int held = ::open(QFile::encodeName(work).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  QProcess run;
  run.start(kConvert, {QStringLiteral("-q"), QStringLiteral("-o"), work, picture});
  const QString waiting =
      QStringLiteral("tessarin-convert: waiting for another conversion into %1 to finish\n")
          .arg(work);
  QString err;
  for (int waited = 0; !err.contains(waiting) && waited < kWaitMs; waited += 100) {
    run.waitForReadyRead(100);
    err += QString::fromUtf8(run.readAllStandardError());
    if (run.state() == QProcess::NotRunning) break;
  }
  EXPECT_EQ(err, waiting);
  EXPECT_EQ(run.state(), QProcess::Running);
  EXPECT_EQ(FilesIn(work), Files{});

  const Result elsewhere = RunConvert(
      {QStringLiteral("-q"), QStringLiteral("-o"), Path(QStringLiteral("free")), picture});
  EXPECT_EQ(elsewhere.status, 0);
  EXPECT_EQ(elsewhere.err, QString());

  ::close(held);
  ASSERT_TRUE(run.waitForFinished(kWaitMs));
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(err + QString::fromUtf8(run.readAllStandardError()), waiting);
  EXPECT_EQ(FilesIn(work), FilesIn(Path(QStringLiteral("free"))));
}

// A frame file its owner made read-only is not replaced behind the owner's back: that frame
// cannot be saved, so nothing is replaced. Run as an unprivileged user, whom the mode binds.
// A work folder named through a link: the result goes into the folder the link names, and the
// link stays a link, whichever way the files are put in place.
TEST_F(ConverterSafety, WorkFolderNamedThroughALinkStaysALink) {
  const QString picture = Path(QStringLiteral("three.gif"));
  ASSERT_TRUE(WriteAnimation(picture, 3, 20, 10));
  const QString real = Path(QStringLiteral("real"));
  ASSERT_TRUE(QDir().mkpath(real));
  const QString link = Path(QStringLiteral("work"));
  ASSERT_TRUE(QFile::link(real, link));
  for (int run = 0; run < 2; ++run) {  // into an empty folder, then over a result
    SCOPED_TRACE(run);
    ASSERT_EQ(RunConvert({QStringLiteral("-o"), link, picture}).status, 0);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(FilesIn(real).size(), 4u);
    EXPECT_EQ(
        QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral("real"), QStringLiteral("three.gif"), QStringLiteral("work")}));
  }
}

TEST_F(ConverterSafety, ReadOnlyFrameFileIsNotReplaced) {
  const QString picture = Path(QStringLiteral("three.gif"));
  ASSERT_TRUE(WriteAnimation(picture, 3, 20, 10));
  const QString work = Path(QStringLiteral("work"));
  ASSERT_EQ(RunConvert({QStringLiteral("-o"), work, picture}).status, 0);
  const bool root = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0777), 0);
    for (const auto& [name, bytes] : FilesIn(work))
      ASSERT_EQ(::chown(QFile::encodeName(work + u'/' + name).constData(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(QFile::encodeName(work + QStringLiteral("/0002.bmp")).constData(), 0444), 0);
  const Files earlier = FilesIn(work);

  QProcess run;
  if (root) {
    run.setChildProcessModifier([] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(99);
    });
  }
  run.start(kConvert, {QStringLiteral("-W21"), QStringLiteral("-o"), work, picture});
  ASSERT_TRUE(run.waitForFinished(kWaitMs));
  EXPECT_EQ(run.exitCode(), 4);
  EXPECT_EQ(QString::fromUtf8(run.readAllStandardError()),
            QStringLiteral("tessarin-convert: 1 of 3 frames could not be saved: %1/0002.bmp "
                           "(Permission denied)\ntessarin-convert: %1: nothing was replaced; "
                           "logo.c and the frame files there are those of the earlier run\n")
                .arg(work));
  EXPECT_EQ(FilesIn(work), earlier);
}

// Runs the converter with arguments as raw bytes, which QProcess cannot pass. Its output goes
// to a folder of its own.
Result RunRaw(const std::vector<QByteArray>& args, const QString& cwd) {
  Result result;
  QTemporaryDir outputs;
  const QByteArray out = QFile::encodeName(outputs.filePath(QStringLiteral("out")));
  const QByteArray err = QFile::encodeName(outputs.filePath(QStringLiteral("err")));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.constData(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.constData(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(cwd).constData());
  QByteArray program = QFile::encodeName(kConvert);
  std::vector<QByteArray> held = args;
  std::vector<char*> argv{program.data()};
  for (QByteArray& arg : held) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = QString::fromUtf8(ReadWholeFile(QFile::decodeName(out)));
  result.err = QString::fromUtf8(ReadWholeFile(QFile::decodeName(err)));
  return result;
}

// A name that is not UTF-8 would come back from Qt as another name (wd\xFF as wd\xEF\xBF\xBD):
// refused, and nothing is written anywhere.
TEST_F(ConverterSafety, NamesThatAreNotUtf8AreRefused) {
  const QString picture = Path(QStringLiteral("one.gif"));
  ASSERT_TRUE(WriteAnimation(picture, 1, 20, 10));
  const QByteArray rawPicture = QFile::encodeName(m_dir.path()) + "/p\xFE.gif";
  {
    const int fd = ::open(rawPicture.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray bytes = ReadWholeFile(picture);
    ASSERT_EQ(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
    ::close(fd);
  }
  const struct {
    std::vector<QByteArray> args;
    const char* shown;
  } cases[] = {
      {{"-o", "wd\xFF", "one.gif"}, "wd\\xFF"},
      {{"-o", "out/w\xC3(d/sub", "one.gif"}, "out/w\\xC3(d/sub"},
      {{"p\xFE.gif"}, "p\\xFE.gif"},
  };
  const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const Result run = RunRaw(c.args, m_dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, QStringLiteral("tessarin-convert: %1: not valid UTF-8; names must be "
                                      "UTF-8 to be used as they stand\n")
                           .arg(QLatin1String(c.shown)));
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
  }
  // Qt cannot name it to remove it.
  ::unlink(rawPicture.constData());
}

}  // namespace
}  // namespace tessarin::testing
