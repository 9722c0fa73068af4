// The run in this process: it writes exactly the bytes it announces, replaces the earlier
// result whole or not at all, clears what a killed run left, and uses names only as they are.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/output/LogoFormat.h"
#include "engine/output/OutputStream.h"
#include "engine/output/WorkFolder.h"
#include "engine/run/Conversion.h"
#include "platform/DeviceContext.h"
#include "tests/safety/SafetySupport.h"
#include "tests/support/TestSupport.h"

namespace tessarin::testing {
namespace {

class Host final : public ConversionHost {
 public:
  explicit Host(QString workDir) : m_workDir(std::move(workDir)) {}
  QString GetWorkDirectory() const override { return m_workDir; }
  HWND GetEchoWindow() override { return &m_window; }
  unsigned GetThreadCount() const override { return m_threads; }
  void OnFrameDone(std::uint32_t frameNumber, FrameResult result, const QString&) override {
    m_frames.push_back(result);
    if (m_onFrame) m_onFrame(frameNumber);
  }
  void OnRunDone(RunResult result, const QString& reason) override {
    m_runs.push_back(result);
    m_reason = reason;
    // The run has cleared up before it tells its end.
    m_temporariesAtEnd = TemporariesIn(m_workDir);
  }

  QString m_workDir;
  MemoryWindow m_window{QSize(64, 48)};
  std::vector<FrameResult> m_frames;
  std::vector<RunResult> m_runs;
  QString m_reason;
  QStringList m_temporariesAtEnd;
  std::function<void(std::uint32_t)> m_onFrame;
  unsigned m_threads = 0;
};

class RunSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_work = Path(QStringLiteral("work"));
  }
  void TearDown() override { CloseOutputStream(); }
  QString Path(const QString& name) const { return m_dir.filePath(name); }
  QString Frame(std::uint32_t n) const { return FrameBmpPath(m_work + u'/', n); }
  QString Animation(const QString& name, int frames, int seed = 0) const {
    const QString path = Path(name);
    EXPECT_TRUE(WriteAnimation(path, frames, 16, 12, seed));
    return path;
  }
  // The run as the dialog makes it: the engine, then the stream closed.
  RunResult Run(Host& host, const QString& picture, int width = 40, int height = 20,
                std::uint8_t choice = 0) {
    RunConversion(host, picture, width, height, choice);
    CloseOutputStream();
    EXPECT_EQ(host.m_runs.size(), 1u);
    return host.m_runs.empty() ? RunResult::PictureUnreadable : host.m_runs.back();
  }
  RunResult Run(const QString& picture) {
    Host host(m_work);
    return Run(host, picture);
  }

  QTemporaryDir m_dir;
  QString m_work;
};

// The figures the free-space check works with are the sizes of the files a run writes.
class RunSizes : public RunSafety,
                 public ::testing::WithParamInterface<std::tuple<std::uint8_t, QSize>> {};

TEST_P(RunSizes, AreWhatTheRunWrites) {
  const auto [choice, size] = GetParam();
  constexpr std::uint32_t kFrames = 3;
  Host host(m_work);
  ASSERT_EQ(Run(host, Animation(QStringLiteral("three.gif"), kFrames), size.width(), size.height(),
                choice),
            RunResult::Completed);
  const PixelFormat format = PixelFormatOfChoice(choice);
  std::uint64_t total = 0;
  for (const auto& [name, bytes] : FilesIn(m_work)) {
    const std::uint64_t expected = name == QStringLiteral("logo.c")
                                       ? LogoFileSize(size.width(), size.height(), format, kFrames)
                                       : FrameFileSize(size.width(), size.height(), format);
    EXPECT_EQ(std::uint64_t(bytes.size()), expected) << name.toStdString();
    total += std::uint64_t(bytes.size());
  }
  EXPECT_EQ(total, RunFileSize(size.width(), size.height(), format, kFrames));
  EXPECT_EQ(FilesIn(m_work).size(), kFrames + 1);
}

INSTANTIATE_TEST_SUITE_P(FormatsTimesSizes, RunSizes,
                         ::testing::Combine(::testing::Values<std::uint8_t>(0, 1, 2),
                                            ::testing::Values(QSize(1, 1), QSize(21, 10),
                                                              QSize(203, 101))),
                         [](const auto& param) {
                           const QSize size = std::get<1>(param.param);
                           return "choice" + std::to_string(std::get<0>(param.param)) + "_" +
                                  std::to_string(size.width()) + "x" +
                                  std::to_string(size.height());
                         });

TEST(RunSizeOfNoFrames, IsTheClosingLine) {
  EXPECT_EQ(RunFileSize(800, 600, PixelFormat16bppRGB565, 0), 3u);
}

// Runs that fail at every step where they can, each over the files of a good earlier run:
// those stay byte for byte, and no temporary is left.
struct FailingRun {
  const char* name;
  RunResult result;
  // Sets the fault up before the run; may hook into the run through the host.
  std::function<void(const QString& work, const QString& picture, Host& host)> fault;
};

class FailingRuns : public RunSafety, public ::testing::WithParamInterface<FailingRun> {};

TEST_P(FailingRuns, LeaveTheEarlierResultAsItWas) {
  ASSERT_EQ(Run(Animation(QStringLiteral("earlier.gif"), 2, 5)), RunResult::Completed);
  const Files earlier = FilesIn(m_work);
  ASSERT_EQ(earlier.size(), 3u);

  const QString picture = Animation(QStringLiteral("three.gif"), 3);
  Host host(m_work);
  GetParam().fault(m_work, picture, host);
  EXPECT_EQ(Run(host, picture), GetParam().result) << host.m_reason.toStdString();
  EXPECT_EQ(FilesIn(m_work), earlier);
  EXPECT_EQ(TemporariesIn(m_work), QStringList());
  EXPECT_EQ(host.m_temporariesAtEnd, QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailingRuns,
    ::testing::Values(FailingRun{"FrameThatCannotBeSaved", RunResult::FramesMissing,
                                 [](const QString& work, const QString&, Host&) {
                                   ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/0003.bmp")));
                                 }},
                      FailingRun{"PictureThatVanishesAfterTheFirstFrame", RunResult::ReloadFailed,
                                 [](const QString&, const QString& picture, Host& host) {
                                   // Frame 2 is loaded only after frame 1 is told.
                                   host.m_threads = 1;
                                   host.m_onFrame = [picture](std::uint32_t n) {
                                     if (n == 1) QFile::remove(picture);
                                   };
                                 }},
                      // Made after the frame's check, before the files are put in place: those put
                      // in place before it go back.
                      FailingRun{"FolderInTheWayOfTheLastFrame", RunResult::NotPutInPlace,
                                 [](const QString& work, const QString&, Host& host) {
                                   host.m_onFrame = [work](std::uint32_t n) {
                                     if (n == 3) QDir().mkpath(work + QStringLiteral("/0003.bmp"));
                                   };
                                 }}),
    [](const auto& param) { return std::string(param.param.name); });

// Stopped at any step of putting its files in place, a run leaves the work folder holding the
// earlier result or the new one, each whole (with the user's own file and the earlier frames
// the new result does not replace), never some of each.
class StoppedWhilePuttingInPlace : public RunSafety,
                                   public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(StoppedWhilePuttingInPlace, LeavesOneResultWhole) {
  const auto [earlierFrames, newFrames] = GetParam();
  const QString earlierPicture = Animation(QStringLiteral("earlier.gif"), earlierFrames, 5);
  const QString picture = Animation(QStringLiteral("new.gif"), newFrames);
  const QString fresh = Path(QStringLiteral("fresh"));
  for (const QString& folder : {m_work, fresh}) {
    Host host(folder);
    ASSERT_EQ(Run(host, earlierPicture), RunResult::Completed);
    ASSERT_TRUE(WriteWholeFile(folder + QStringLiteral("/notes.txt"), "the user's"));
  }
  const Files earlier = FilesIn(m_work);
  {
    Host host(fresh);
    ASSERT_EQ(Run(host, picture), RunResult::Completed);
  }
  const Files later = FilesIn(fresh);
  ASSERT_NE(later, earlier);

  bool stoppedAtSome = false;
  for (const unsigned step : {1u, 2u, 3u, 5u, 8u, 13u, 1000u}) {
    SCOPED_TRACE("stopped at step " + std::to_string(step));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      WorkFolder::FailCommitAfterRenamesForTesting(step);
      Host host(m_work);
      // No thread of its own: a child of a process with threads may start none under
      // ThreadSanitizer.
      host.m_threads = 1;
      RunConversion(host, picture, 40, 20, 0);
      CloseOutputStream();
      ::_exit(host.m_runs == std::vector<RunResult>{RunResult::Completed} ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == 0 || code == WorkFolder::kCommitStopStatus) << code;
    const Files after = FilesIn(m_work);
    EXPECT_EQ(after, code == 0 ? later : earlier);
    EXPECT_EQ(TemporariesIn(m_work), QStringList());
    stoppedAtSome = stoppedAtSome || code != 0;
    // The earlier result again, for the next step.
    for (const auto& [name, bytes] : after) QFile::remove(m_work + u'/' + name);
    for (const auto& [name, bytes] : earlier)
      ASSERT_TRUE(WriteWholeFile(m_work + u'/' + name, bytes));
  }
  EXPECT_TRUE(stoppedAtSome);
  // The next run clears what the stopped ones left beside the folder.
  Host host(m_work);
  ASSERT_EQ(Run(host, picture), RunResult::Completed);
  EXPECT_EQ(FilesIn(m_work), later);
  EXPECT_EQ(TemporariesIn(m_dir.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(EarlierAndNewFrames, StoppedWhilePuttingInPlace,
                         ::testing::Values(std::pair(8, 3), std::pair(3, 12)),
                         [](const auto& param) {
                           return std::to_string(param.param.second) + "FramesOver" +
                                  std::to_string(param.param.first);
                         });

// A stream an earlier caller never closed belongs to that run's folder: never appended to.
TEST_F(RunSafety, StreamLeftOpenIsNeitherReusedNorClosed) {
  ASSERT_EQ(Run(Animation(QStringLiteral("earlier.gif"), 2, 5)), RunResult::Completed);
  const Files earlier = FilesIn(m_work);
  const QString elsewhere = Path(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  ASSERT_TRUE(OpenOutputStream(elsewhere + u'/'));
  std::FILE* stale = OutputStream();
  Host host(m_work);
  RunConversion(host, Animation(QStringLiteral("one.gif"), 1), 40, 20, 0);
  EXPECT_EQ(host.m_runs, std::vector<RunResult>{RunResult::OutputUnopenable});
  EXPECT_TRUE(host.m_reason.contains(QStringLiteral("still open"))) << host.m_reason.toStdString();
  EXPECT_EQ(OutputStream(), stale);
  EXPECT_EQ(FilesIn(m_work), earlier);
  EXPECT_TRUE(CloseOutputStream());
  EXPECT_EQ(ReadWholeFile(elsewhere + QStringLiteral("/logo.c")), "};\n");
}

TEST_F(RunSafety, WhatARunThatNeverFinishedLeftIsRemoved) {
  ASSERT_TRUE(QDir().mkpath(m_work));
  const QString kept = Path(QStringLiteral("kept.txt"));
  ASSERT_TRUE(WriteWholeFile(kept, "not the run's"));
  const QString prefix = m_work + u'/' + QString::fromLatin1(kTemporaryPrefix);
  ASSERT_TRUE(WriteWholeFile(prefix + QStringLiteral("1-0001.bmp"), "BM cut off"));
  ASSERT_TRUE(WriteWholeFile(prefix + QStringLiteral("4000000-logo.c"), "#define LOGO_W"));
  ASSERT_TRUE(QFile::link(kept, prefix + QStringLiteral("2-0002.bmp")));
  // Never made by a run: a folder of that name is not the run's to remove.
  ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("folder")));

  ASSERT_EQ(Run(Animation(QStringLiteral("two.gif"), 2)), RunResult::Completed);
  EXPECT_EQ(TemporariesIn(m_work),
            QStringList{QString::fromLatin1(kTemporaryPrefix) + QStringLiteral("folder")});
  EXPECT_EQ(ReadWholeFile(kept), "not the run's");
  EXPECT_EQ(QDir(m_work).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("0001.bmp"), QStringLiteral("0002.bmp"),
                         QStringLiteral("logo.c")}));
}

unsigned ModeOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777u : 0u;
}

// Replaced files keep their permissions, as files written over in place do.
TEST_F(RunSafety, ReplacedFilesKeepTheirPermissions) {
  ASSERT_EQ(Run(Animation(QStringLiteral("earlier.gif"), 1, 5)), RunResult::Completed);
  // Only root may replace a read-only one.
  const unsigned frameMode = ::geteuid() == 0 ? 0444u : 0644u;
  const QString logo = m_work + QStringLiteral("/logo.c");
  ASSERT_EQ(::chmod(QFile::encodeName(logo).constData(), 0600), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(Frame(1)).constData(), frameMode), 0);
  const Files earlier = FilesIn(m_work);

  ASSERT_EQ(Run(Animation(QStringLiteral("two.gif"), 2)), RunResult::Completed);
  EXPECT_NE(FilesIn(m_work), earlier);
  EXPECT_EQ(ModeOf(logo), 0600u);
  EXPECT_EQ(ModeOf(Frame(1)), frameMode);
}

// A logo.c that is a link (into a firmware tree, say) keeps being one: the file it names is
// replaced, as writing through the link did.
TEST_F(RunSafety, LinkedLogoReplacesTheFileItNames) {
  const QString firmware = Path(QStringLiteral("firmware"));
  ASSERT_TRUE(QDir().mkpath(firmware));
  ASSERT_TRUE(QDir().mkpath(m_work));
  ASSERT_TRUE(WriteWholeFile(firmware + QStringLiteral("/logo.c"), "earlier"));
  ASSERT_TRUE(
      QFile::link(firmware + QStringLiteral("/logo.c"), m_work + QStringLiteral("/logo.c")));

  ASSERT_EQ(Run(Animation(QStringLiteral("one.gif"), 1)), RunResult::Completed);
  EXPECT_EQ(QFileInfo(m_work + QStringLiteral("/logo.c")).symLinkTarget(),
            firmware + QStringLiteral("/logo.c"));
  EXPECT_TRUE(
      ReadWholeFile(firmware + QStringLiteral("/logo.c")).startsWith("#define LOGO_W\t40\n"));
  EXPECT_EQ(QDir(firmware).entryList(QDir::Files | QDir::Hidden), QStringList{"logo.c"});
  EXPECT_EQ(TemporariesIn(m_work), QStringList());
}

// Qt reads names that are not UTF-8 with U+FFFD in place of the bytes it could not read: such
// a name stands for another file, so the run touches nothing with it.
TEST_F(RunSafety, NamesThatAreNotUtf8AreRefusedBeforeAnythingIsDone) {
  const QString picture = Animation(QStringLiteral("one.gif"), 1);
  const QString bad = QStringLiteral("wd") + QChar(QChar::ReplacementCharacter);
  const std::pair<QString, QString> cases[] = {{picture, Path(bad)},
                                               {Path(bad + QStringLiteral(".gif")), m_work}};
  ASSERT_TRUE(QFile::copy(picture, Path(bad + QStringLiteral(".gif"))));
  for (const auto& [name, work] : cases) {
    SCOPED_TRACE((name + u' ' + work).toStdString());
    Host host(work);
    RunConversion(host, name, 40, 20, 0);
    EXPECT_EQ(host.m_runs, std::vector<RunResult>{RunResult::PathNotUtf8});
    EXPECT_TRUE(host.m_frames.empty());
    EXPECT_EQ(OutputStream(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(work));
  }
}

}  // namespace
}  // namespace tessarin::testing
