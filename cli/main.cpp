// tessarin-convert: the dialog's conversion for scripts, builds and machines without a display.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/CommandLineHost.h"
#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "engine/Conversion.h"
#include "engine/FailureReason.h"
#include "engine/Imaging.h"
#include "engine/OutputStream.h"
#include "platform/Paths.h"

namespace tessarin::cli {

namespace {

constexpr char kProgram[] = "tessarin-convert";
// Frame files named in one error line; the rest are counted.
constexpr std::size_t kFramesNamed = 8;

void Error(const QString& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, qUtf8Printable(message));
}

QString FrameFile(const QString& workDir, std::uint32_t frameNumber) {
  return FrameBmpPath(workDir + u'/', frameNumber);
}

// One line naming the frame files a problem concerns; after the first few they are counted.
void ReportFrames(const CommandLineHost& host, const std::vector<std::uint32_t>& frames,
                  std::uint32_t frameCount, const QString& workDir, const char* what) {
  if (frames.empty()) return;
  QStringList files;
  for (std::uint32_t n : frames) {
    if (files.size() == static_cast<qsizetype>(kFramesNamed)) {
      files << QStringLiteral("and %1 more").arg(frames.size() - kFramesNamed);
      break;
    }
    const QString reason = host.FrameReason(n);
    files << (reason.isEmpty() ? FrameFile(workDir, n)
                               : QStringLiteral("%1 (%2)").arg(FrameFile(workDir, n), reason));
  }
  Error(QStringLiteral("%1 of %2 frames %3: %4")
            .arg(QString::number(frames.size()), QString::number(frameCount), QLatin1String(what),
                 files.join(QStringLiteral(", "))));
}

// The picture would be loaded by the run anyway; loading it first only matters when the
// command line must make directories before the run, which it may do only for a picture that
// will be converted. Empty when it decodes, else why not.
QString PictureProblem(const QString& picture) {
  BitmapPtr bitmap;
  const Status status = GdipCreateBitmapFromFile(picture, bitmap);
  return status == Ok ? QString() : imaging::TakeFailureReason(status);
}

QString NothingWritten(const QString& reason) {
  return reason + QStringLiteral("; nothing was written");
}

// After a run that replaced nothing: what the work directory holds.
QString NothingReplaced(const QString& workDir) {
  return QFileInfo::exists(workDir + QStringLiteral("/logo.c"))
             ? QStringLiteral(
                   "%1: nothing was replaced; logo.c and the frame files there are "
                   "those of the earlier run")
                   .arg(workDir)
             : QStringLiteral("%1: nothing was written there").arg(workDir);
}

// Frame files of an earlier, longer run stay beside a run's own; the summary names them.
QString EarlierFramesLeft(const QString& workDir, std::uint32_t frameCount) {
  std::uint32_t last = frameCount;
  while (last < UINT32_MAX && QFileInfo::exists(FrameFile(workDir, last + 1))) ++last;
  if (last == frameCount) return {};
  const QString first = QFileInfo(FrameFile(workDir, frameCount + 1)).fileName();
  if (last == frameCount + 1) return QStringLiteral("; %1 is left from an earlier run").arg(first);
  return QStringLiteral("; %1 to %2 are left from an earlier run")
      .arg(first, QFileInfo(FrameFile(workDir, last)).fileName());
}

// An argument as it was given, with the bytes that are not printable ASCII as \xHH.
QString Escaped(const QByteArray& bytes) {
  QString text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text +=
        byte >= 0x20 && byte < 0x7F
            ? QString(QChar(byte))
            : QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, u'0').toUpper();
  }
  return text;
}

int Convert(const Options& options) {
  std::uintptr_t token = 0;
  GdiplusStartupInput startup;
  GdiplusStartup(&token, &startup, nullptr);

  const QString workDir = QDir::cleanPath(QDir::current().absoluteFilePath(options.workDir));
  Outcome outcome;

  // The run makes the work directory itself but not its parents.
  const QString parent = QFileInfo(workDir).path();
  if (!QFileInfo::exists(workDir) && !QFileInfo::exists(parent)) {
    const QString problem = PictureProblem(options.picture);
    outcome.pictureReadable = problem.isEmpty();
    if (!outcome.pictureReadable) {
      Error(NothingWritten(problem));
      return static_cast<int>(StatusOf(outcome));
    }
    outcome.workDirMade = QDir().mkpath(parent);
    if (!outcome.workDirMade) {
      Error(QStringLiteral("%1: the directory cannot be created").arg(parent));
      return static_cast<int>(StatusOf(outcome));
    }
  }

  ProgressBar progress(stderr, !options.quiet && ::isatty(STDERR_FILENO) == 1);
  // Without --echo nobody sees the echo: a window with no client area clips it all away.
  const QSize echoSize =
      options.echoPath.isEmpty() ? QSize() : QSize(options.width, options.height);
  CommandLineHost host(workDir, echoSize, progress);
  RunConversion(host, options.picture, options.width, options.height, options.pixelFormatChoice);
  progress.Finish();
  errno = 0;
  outcome.outputComplete = CloseOutputStream();
  const int closeErrno = errno;
  outcome.run = host.Result();

  const std::uint32_t frameCount = host.m_conversion.m_nFrameCount;
  std::uint32_t reloadFailedAt = host.ReloadFailedAt();
  // A failed load happens before the frame is counted as begun.
  if (outcome.run == RunResult::ReloadFailed && reloadFailedAt == 0) {
    reloadFailedAt = host.m_conversion.m_nFrameIndex + 1;
  }
  const std::uint32_t lostToReload = reloadFailedAt > 0 ? frameCount - reloadFailedAt + 1 : 0;
  outcome.unsavedFrames = static_cast<std::uint32_t>(host.UnsavedFrames().size()) + lostToReload;
  outcome.unreadFrames = static_cast<std::uint32_t>(host.UnreadFrames().size());
  outcome.damagedFrames = static_cast<std::uint32_t>(host.DamagedFrames().size());

  const bool framesProcessed =
      outcome.run == RunResult::Completed || outcome.run == RunResult::ReloadFailed;
  if (framesProcessed && !options.echoPath.isEmpty()) {
    outcome.echoSaved = host.Echo().Snapshot().save(options.echoPath, "PNG");
  }

  // One line for each thing that went wrong.
  if (outcome.run == RunResult::PictureUnreadable || outcome.run == RunResult::PathNotUtf8 ||
      outcome.run == RunResult::NotEnoughSpace) {
    Error(NothingWritten(host.RunReason()));
  }
  if (outcome.run == RunResult::OutputUnopenable || outcome.run == RunResult::OutputIncomplete ||
      outcome.run == RunResult::NotPutInPlace) {
    Error(host.RunReason());
  }
  if (!outcome.outputComplete) {
    Error(QStringLiteral("%1/logo.c: not all of it could be written (%2)")
              .arg(workDir, closeErrno != 0 ? QString::fromLocal8Bit(std::strerror(closeErrno))
                                            : QStringLiteral("is the disk full?")));
  }
  ReportFrames(host, host.UnsavedFrames(), frameCount, workDir, "could not be saved");
  ReportFrames(host, host.UnreadFrames(), frameCount, workDir,
               "were saved but could not be read back into logo.c");
  ReportFrames(host, host.DamagedFrames(), frameCount, workDir,
               "were written as far as the damaged picture holds them");
  if (reloadFailedAt > 0) {
    Error(QStringLiteral("%1: could not be loaded again for frame %2 (%4); frames %2 to %3 of %3 "
                         "were not converted")
              .arg(options.picture, QString::number(reloadFailedAt), QString::number(frameCount),
                   host.RunReason()));
  }
  if (outcome.run == RunResult::ReloadFailed || outcome.run == RunResult::FramesMissing ||
      outcome.run == RunResult::OutputIncomplete) {
    Error(NothingReplaced(workDir));
  }
  if (!outcome.echoSaved) Error(QStringLiteral("%1: cannot be written").arg(options.echoPath));

  const ExitStatus status = StatusOf(outcome);
  const bool summarise = outcome.run == RunResult::Completed &&
                         (status == ExitStatus::Success || status == ExitStatus::FramesNotSaved);
  if (summarise && !options.quiet) {
    const std::uint32_t saved = host.SavedFrames();
    QString frames = saved == frameCount
                         ? QStringLiteral("%1 frame%2").arg(saved).arg(saved == 1 ? "" : "s")
                         : QStringLiteral("%1 of %2 frames").arg(saved).arg(frameCount);
    QString range;
    if (frameCount > 0) {
      range = frameCount == 1 ? QStringLiteral(" (0001.bmp)")
                              : QStringLiteral(" (%1 to %2)")
                                    .arg(QFileInfo(FrameFile(workDir, 1)).fileName(),
                                         QFileInfo(FrameFile(workDir, frameCount)).fileName());
    }
    // One call for all values, so that a '%' in a path is never taken for a placeholder.
    QString line = QStringLiteral("Wrote %1 of %2x%3 %4 to %5%6 and logo.c (%7 bytes)")
                       .arg(frames, QString::number(options.width), QString::number(options.height),
                            QLatin1String(FormatName(options.pixelFormatChoice)), workDir, range,
                            QString::number(QFileInfo(workDir + QStringLiteral("/logo.c")).size()));
    line += EarlierFramesLeft(workDir, frameCount);
    if (!options.echoPath.isEmpty()) line += QStringLiteral("; echo in %1").arg(options.echoPath);
    std::printf("%s\n", qUtf8Printable(line));
  }
  GdiplusShutdown(token);
  return static_cast<int>(status);
}

}  // namespace

}  // namespace tessarin::cli

int main(int argc, char** argv) {
  using namespace tessarin::cli;
  // No display is needed: the echo goes to a memory window.
  QCoreApplication app(argc, argv);
  // The decoders' own complaints would stand before the one line that says what is wrong;
  // QT_LOGGING_RULES can still bring them back.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
  QCoreApplication::setApplicationName(QString::fromLatin1(kProgram));
  QCoreApplication::setApplicationVersion(QStringLiteral(TESSARIN_VERSION));

  // Qt holds names as UTF-16: one that is not UTF-8 would come back as another name.
  for (int i = 1; i < argc; ++i) {
    if (!tessarin::IsValidUtf8(QByteArray(argv[i]))) {
      Error(QStringLiteral("%1: not valid UTF-8; names must be UTF-8 to be used as they stand")
                .arg(Escaped(QByteArray(argv[i]))));
      return static_cast<int>(ExitStatus::Usage);
    }
  }

  const ParsedCommandLine parsed = ParseCommandLine(QCoreApplication::arguments());
  switch (parsed.action) {
    case ParsedCommandLine::Action::ShowHelp:
      std::fputs(qUtf8Printable(parsed.helpText), stdout);
      return static_cast<int>(ExitStatus::Success);
    case ParsedCommandLine::Action::ShowVersion:
      std::printf("%s %s\n", kProgram, TESSARIN_VERSION);
      return static_cast<int>(ExitStatus::Success);
    case ParsedCommandLine::Action::UsageError:
      Error(parsed.error);
      return static_cast<int>(ExitStatus::Usage);
    case ParsedCommandLine::Action::Convert:
      break;
  }
  return Convert(parsed.options);
}
