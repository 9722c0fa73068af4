// tessarin-convert: the dialog's conversion for scripts, builds and machines without a display.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "cli/CommandLineHost.h"
#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "cli/Signals.h"
#include "engine/core/FailureReason.h"
#include "engine/core/ProcessTuning.h"
#include "engine/decode/PictureFiles.h"
#include "engine/decode/SequencePicture.h"
#include "engine/device/ContactSheet.h"
#include "engine/device/Timing.h"
#include "engine/imaging/Imaging.h"
#include "engine/run/Conversion.h"
#include "platform/Paths.h"

namespace tessarin::cli {

namespace {

constexpr char kProgram[] = "tessarin-convert";
// Frame files named in one error line; the rest are counted.
constexpr std::size_t kFramesNamed = 8;

// The one place lines go to stderr: a name with a line end or an escape sequence in it shows
// as \xHH, so it cannot forge a line of its own.
void Error(const QString& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, qUtf8Printable(EscapedControls(message)));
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

// What the command line names, resolved: one picture as it stands, or the files of a
// sequence (several pictures, or a folder's picture files in natural order).
struct Inputs {
  QStringList files;
  bool sequence = false;
  QString label;  // how messages name the input
};

// False with the error line and its status when the inputs cannot be converted.
bool ResolveInputs(const QStringList& pictures, Inputs& inputs, QString& error,
                   ExitStatus& status) {
  if (pictures.size() == 1 && QFileInfo(pictures.front()).isDir()) {
    const QString& folder = pictures.front();
    status = ExitStatus::PictureUnreadable;
    if (!QFileInfo(folder).isReadable() || !QFileInfo(folder).isExecutable()) {
      error = NothingWritten(QStringLiteral("%1: the folder cannot be read").arg(folder));
      return false;
    }
    inputs.files = imaging::PictureFilesIn(folder);
    if (inputs.files.isEmpty()) {
      error = NothingWritten(QStringLiteral("%1: holds no picture files").arg(folder));
      return false;
    }
    inputs.sequence = true;
    inputs.label = folder;
    return true;
  }
  if (pictures.size() > 1) {
    for (const QString& picture : pictures) {
      if (QFileInfo(picture).isDir()) {
        status = ExitStatus::Usage;
        error = QStringLiteral(
                    "%1: a folder is converted on its own, not among other pictures "
                    "(see --help)")
                    .arg(picture);
        return false;
      }
    }
  }
  inputs.files = pictures;
  inputs.sequence = pictures.size() > 1;
  inputs.label =
      inputs.sequence ? QStringLiteral("the %1 pictures").arg(pictures.size()) : pictures.front();
  return true;
}

// The bytes the pixel array of logo.c takes for `frames` frames: only rgb565 frames add words.
std::uint64_t PixelArrayBytes(const Options& options, std::uint64_t frames) {
  if (options.pixelFormatChoice != 0) return 0;
  return 2 * std::uint64_t(options.width) * std::uint64_t(options.height) * frames;
}

QString FramesText(std::uint64_t frames) {
  return QStringLiteral("%1 frame%2").arg(frames).arg(frames == 1 ? "" : "s");
}

// The picture the run converts: the one file, or the sequence of the files.
bool OpenPicture(const Inputs& inputs, unsigned threads, imaging::Picture& picture) {
  if (!inputs.sequence) {
    picture = imaging::Picture(inputs.files.front());
    return true;
  }
  std::shared_ptr<imaging::SequencePicture> sequence;
  if (const Status status = imaging::SequencePicture::Open(inputs.files, threads, sequence);
      status != Ok) {
    Error(NothingWritten(imaging::TakeFailureReason(status)));
    return false;
  }
  picture = imaging::Picture(std::move(sequence));
  return true;
}

// What is checked before anything is written: that the picture can be read, and the budget;
// then the parents of the work directory are made. The run makes the work directory itself but
// not its parents, so they are made only for a picture that will be converted. False, with
// the error told and the outcome marked, when the conversion goes no further.
bool CheckBeforeWriting(const Options& options, const QString& workDir,
                        const imaging::Picture& picture, imaging::DecoderCache& cache,
                        Outcome& outcome) {
  const QString parent = QFileInfo(workDir).path();
  const bool makesParents = !QFileInfo::exists(workDir) && !QFileInfo::exists(parent);
  if (makesParents || options.maxBytes) {
    // The run loads it again from the kept decoder.
    BitmapPtr loaded;
    const Status status = imaging::LoadPicture(picture, cache, loaded);
    if (status != Ok) {
      Error(NothingWritten(imaging::TakeFailureReason(status)));
      outcome.pictureReadable = false;
      return false;
    }
    const std::uint32_t frames = imaging::FrameCountOf(loaded.get());
    const std::uint64_t needed = PixelArrayBytes(options, frames);
    if (options.maxBytes && needed > *options.maxBytes) {
      const std::uint64_t fit = *options.maxBytes / PixelArrayBytes(options, 1);
      Error(QStringLiteral("the pixel array of %1 at %2x%3 needs %4 bytes, more than --max-bytes "
                           "%5; %6 would fit; nothing was written")
                .arg(FramesText(frames), QString::number(options.width),
                     QString::number(options.height), QString::number(needed),
                     QString::number(*options.maxBytes), FramesText(fit)));
      outcome.withinBudget = false;
      return false;
    }
  }
  if (makesParents) {
    outcome.workDirMade = QDir().mkpath(parent);
    if (!outcome.workDirMade) {
      Error(QStringLiteral("%1: the directory cannot be created").arg(parent));
      return false;
    }
  }
  return true;
}

// The frames a failed reload cost, and how the frames came out, from what the host heard.
void CountFrameOutcomes(const CommandLineHost& host, Outcome& outcome,
                        std::uint32_t& reloadFailedAt) {
  const std::uint32_t frameCount = host.m_conversion.m_nFrameCount;
  reloadFailedAt = host.ReloadFailedAt();
  // A failed load happens before the frame is counted as begun.
  if (outcome.run == RunResult::ReloadFailed && reloadFailedAt == 0)
    reloadFailedAt = host.m_conversion.m_nFrameIndex + 1;
  const std::uint32_t lostToReload = reloadFailedAt > 0 ? frameCount - reloadFailedAt + 1 : 0;
  outcome.unsavedFrames = static_cast<std::uint32_t>(host.UnsavedFrames().size()) + lostToReload;
  outcome.unreadFrames = static_cast<std::uint32_t>(host.UnreadFrames().size());
  outcome.damagedFrames = static_cast<std::uint32_t>(host.DamagedFrames().size());
}

// What went wrong with the side outputs, for their error lines.
struct SideErrors {
  QString timing;
  QString sheet;
};

// The echo, the timing header and the contact sheet, beside the run's result.
void WriteSideOutputs(const Options& options, const QString& workDir,
                      const imaging::Picture& picture, CommandLineHost& host, Outcome& outcome,
                      SideErrors& errors) {
  const bool framesProcessed =
      outcome.run == RunResult::Completed || outcome.run == RunResult::ReloadFailed;
  if (framesProcessed && !options.echoPath.isEmpty())
    outcome.echoSaved = host.Echo().Snapshot().save(options.echoPath, "PNG");
  // The header and the sheet go with a result that was put in place, never beside an earlier one.
  if (outcome.run != RunResult::Completed) return;
  if (!options.timingPath.isEmpty()) {
    std::vector<std::uint32_t> delaysMs;
    std::uint32_t loopCount = 1;
    FrameTiming(picture, *host.GetDecoderCache(), delaysMs, loopCount);
    // One delay per frame of FRAME_COUT, which counts every frame of the picture.
    delaysMs.resize(host.m_conversion.m_nFrameCount, 0);
    outcome.timingSaved = WriteTimingHeader(options.timingPath, delaysMs, loopCount, errors.timing);
  }
  if (!options.contactSheetPath.isEmpty()) {
    // From the file as written, so the sheet shows what a build of it will hold.
    const QImage sheet =
        MakeContactSheet(workDir + QStringLiteral("/logo.c"), host.FramesWithBlocks(),
                         options.frame.swapBytes, options.frame.bgr, errors.sheet);
    outcome.sheetSaved = !sheet.isNull() && sheet.save(options.contactSheetPath, "PNG");
    if (!sheet.isNull() && !outcome.sheetSaved)
      errors.sheet = QStringLiteral("%1: cannot be written").arg(options.contactSheetPath);
  }
}

// One line for each thing that went wrong.
void ReportProblems(const Options& options, const QString& workDir, const Inputs& inputs,
                    const CommandLineHost& host, const Outcome& outcome,
                    std::uint32_t reloadFailedAt, const SideErrors& errors) {
  const std::uint32_t frameCount = host.m_conversion.m_nFrameCount;
  if (outcome.run == RunResult::PictureUnreadable || outcome.run == RunResult::PathNotUtf8 ||
      outcome.run == RunResult::NotEnoughSpace) {
    Error(NothingWritten(host.RunReason()));
  }
  if (outcome.run == RunResult::OutputUnopenable || outcome.run == RunResult::OutputIncomplete ||
      outcome.run == RunResult::NotPutInPlace) {
    Error(host.RunReason());
  }
  ReportFrames(host, host.UnsavedFrames(), frameCount, workDir, "could not be saved");
  ReportFrames(host, host.UnreadFrames(), frameCount, workDir,
               "were saved but could not be read back into logo.c");
  ReportFrames(host, host.DamagedFrames(), frameCount, workDir,
               "were written as far as the damaged picture holds them");
  if (reloadFailedAt > 0) {
    Error(QStringLiteral("%1: could not be loaded again for frame %2 (%4); frames %2 to %3 of %3 "
                         "were not converted")
              .arg(inputs.label, QString::number(reloadFailedAt), QString::number(frameCount),
                   host.RunReason()));
  }
  if (outcome.run == RunResult::ReloadFailed || outcome.run == RunResult::FramesMissing ||
      outcome.run == RunResult::OutputIncomplete) {
    Error(NothingReplaced(workDir));
  }
  if (!outcome.echoSaved) Error(QStringLiteral("%1: cannot be written").arg(options.echoPath));
  if (!outcome.timingSaved) {
    Error(QStringLiteral("%1: cannot be written (%2)").arg(options.timingPath, errors.timing));
  }
  if (!outcome.sheetSaved) Error(errors.sheet);
}

// The summary line of a run that put its result in place.
void Summarise(const Options& options, const QString& workDir, const CommandLineHost& host) {
  const std::uint32_t frameCount = host.m_conversion.m_nFrameCount;
  const std::uint32_t saved = host.SavedFrames();
  const QString frames = saved == frameCount
                             ? FramesText(saved)
                             : QStringLiteral("%1 of %2 frames").arg(saved).arg(frameCount);
  QString range;
  if (frameCount > 0) {
    range = frameCount == 1 ? QStringLiteral(" (0001.bmp)")
                            : QStringLiteral(" (%1 to %2)")
                                  .arg(QFileInfo(FrameFile(workDir, 1)).fileName(),
                                       QFileInfo(FrameFile(workDir, frameCount)).fileName());
  }
  // One call for all values, so that a '%' in a path is never taken for a placeholder.
  QString line =
      QStringLiteral(
          "Wrote %1 of %2x%3 %4 to %5%6 and logo.c (%7 bytes), a pixel array of %8 bytes")
          .arg(frames, QString::number(options.width), QString::number(options.height),
               QLatin1String(FormatName(options.pixelFormatChoice)), workDir, range,
               QString::number(QFileInfo(workDir + QStringLiteral("/logo.c")).size()),
               QString::number(PixelArrayBytes(options, saved)));
  if (!options.timingPath.isEmpty())
    line += QStringLiteral("; timing in %1").arg(options.timingPath);
  if (!options.contactSheetPath.isEmpty())
    line += QStringLiteral("; contact sheet in %1").arg(options.contactSheetPath);
  line += EarlierFramesLeft(workDir, frameCount);
  if (!options.echoPath.isEmpty()) line += QStringLiteral("; echo in %1").arg(options.echoPath);
  std::printf("%s\n", qUtf8Printable(line));
}

int Convert(const Options& options) {
  const QString workDir = QDir::cleanPath(QDir::current().absoluteFilePath(options.workDir));
  Outcome outcome;
  Inputs inputs;
  {
    QString error;
    ExitStatus status = ExitStatus::Success;
    if (!ResolveInputs(options.pictures, inputs, error, status)) {
      Error(error);
      return static_cast<int>(status);
    }
  }
  imaging::Picture picture;
  if (!OpenPicture(inputs, ConversionThreads(options.threads), picture))
    return static_cast<int>(ExitStatus::PictureUnreadable);

  ProgressBar progress(stderr, !options.quiet && ::isatty(STDERR_FILENO) == 1);
  // Without --echo nobody sees the echo: a window with no client area clips it all away.
  const QSize echoSize =
      options.echoPath.isEmpty() ? QSize() : QSize(options.width, options.height);
  CommandLineHost host(workDir, echoSize, progress, options.frame, options.threads);
  if (!CheckBeforeWriting(options, workDir, picture, *host.GetDecoderCache(), outcome))
    return static_cast<int>(StatusOf(outcome));

  RunConversion(host, picture, options.width, options.height, options.pixelFormatChoice);
  progress.Finish();
  // The run closed logo.c itself; a write that failed is its OutputIncomplete.
  outcome.run = host.Result();
  std::uint32_t reloadFailedAt = 0;
  CountFrameOutcomes(host, outcome, reloadFailedAt);
  SideErrors errors;
  WriteSideOutputs(options, workDir, picture, host, outcome, errors);
  ReportProblems(options, workDir, inputs, host, outcome, reloadFailedAt, errors);

  const ExitStatus status = StatusOf(outcome);
  if (outcome.run == RunResult::Completed && !options.quiet &&
      (status == ExitStatus::Success || status == ExitStatus::FramesNotSaved))
    Summarise(options, workDir, host);
  return static_cast<int>(status);
}

}  // namespace

}  // namespace tessarin::cli

int main(int argc, char** argv) {
  using namespace tessarin::cli;
  // Before any thread, so that every one inherits the blocked signals.
  TakeStopSignals();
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

  const ParsedCommandLine parsed =
      ParseCommandLine(QCoreApplication::arguments(), qEnvironmentVariable("TESSARIN_THREADS"));
  for (const QString& warning : parsed.warnings) Error(warning);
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
  tessarin::TuneProcess();
  std::uintptr_t token = 0;
  tessarin::GdiplusStartupInput startup;
  tessarin::GdiplusStartup(&token, &startup, nullptr);
  const int status = Convert(parsed.options);
  tessarin::GdiplusShutdown(token);
  // The run removed its temporaries before it returned.
  if (const int signal = StopSignal(); signal != 0) {
    Error(status == static_cast<int>(ExitStatus::Interrupted)
              ? QStringLiteral("interrupted: nothing was replaced")
              : QStringLiteral("interrupted after the conversion ended"));
    return static_cast<int>(ExitStatus::Interrupted) + signal;
  }
  return status;
}
