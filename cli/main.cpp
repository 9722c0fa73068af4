// tessarin-convert: the dialog's conversion for scripts, builds and machines without a display.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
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
#include "engine/device/DeviceChecks.h"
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

// The bytes the pixel array of logo.c takes for `frames` frames, uncompressed.
std::uint64_t PixelArrayBytes(const Options& options, std::uint64_t frames) {
  return tessarin::PixelArrayBytes(options.width, options.height, options.pixelFormatChoice,
                                   frames);
}

QString FramesText(std::uint64_t frames) {
  return QStringLiteral("%1 frame%2").arg(frames).arg(frames == 1 ? "" : "s");
}

// The picture the run converts: the one file, or the sequence of the files.
bool OpenPicture(const Inputs& inputs, unsigned threads, const imaging::DecodeOptions& options,
                 imaging::Picture& picture) {
  if (!inputs.sequence) {
    picture = imaging::Picture(inputs.files.front());
    return true;
  }
  std::shared_ptr<imaging::SequencePicture> sequence;
  if (const Status status =
          imaging::SequencePicture::Open(inputs.files, threads, sequence, options);
      status != Ok) {
    Error(NothingWritten(imaging::TakeFailureReason(status)));
    return false;
  }
  picture = imaging::Picture(std::move(sequence));
  return true;
}

// Where a path leads: its folders' links resolved, and the file itself where it exists
// (identity compares hard links too). A missing part is taken as it is named.
struct FileKey {
  QString path;
  std::optional<std::pair<dev_t, ino_t>> id;
  bool regular = true;  // a file, or nothing yet
  nlink_t links = 0;    // names the file has
};

QString Resolved(const QString& path) {
  const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  const QFileInfo info(absolute);
  if (info.exists() || info.isSymLink()) {
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
  }
  const QString parent = info.path();
  if (parent == absolute) return absolute;
  return QDir::cleanPath(Resolved(parent) + u'/' + info.fileName());
}

FileKey KeyOf(const QString& path) {
  FileKey key{Resolved(path), std::nullopt, true};
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
    key.id = std::make_pair(info.st_dev, info.st_ino);
    key.regular = S_ISREG(info.st_mode);
    key.links = info.st_nlink;
  }
  return key;
}

bool SameFile(const FileKey& a, const FileKey& b) {
  return (a.id && b.id && *a.id == *b.id) || a.path == b.path;
}

// The side outputs asked for, with their options' names.
std::vector<std::pair<QString, QString>> SideOutputsOf(const Options& options) {
  std::vector<std::pair<QString, QString>> sides;
  if (!options.echoPath.isEmpty()) sides.emplace_back(QStringLiteral("--echo"), options.echoPath);
  if (!options.timingPath.isEmpty())
    sides.emplace_back(QStringLiteral("--timing"), options.timingPath);
  if (!options.contactSheetPath.isEmpty())
    sides.emplace_back(QStringLiteral("--contact-sheet"), options.contactSheetPath);
  if (!options.rawPath.isEmpty()) sides.emplace_back(QStringLiteral("--raw"), options.rawPath);
  return sides;
}

// The files the run writes into the work folder besides its frames.
QStringList RunOwnFiles(const Options& options) {
  QStringList files{QStringLiteral("logo.c")};
  if (options.logo.header) files << QLatin1String(kLogoHeaderFile);
  if (options.codec.mode != CompressMode::None) files << QLatin1String(kPlayerHeaderFile);
  return files;
}

// What a side output must not be: a file the run writes (logo.c, frames 1 to `frames`), a
// picture it reads, or another side output, which one would write over the other. A device
// or a pipe is written through and left as it is, so two may share one. Empty when it is none.
QString SideOutputClash(const Options& options, const QString& workDir, const Inputs& inputs,
                        std::uint32_t frames, std::size_t index) {
  const auto sides = SideOutputsOf(options);
  const FileKey key = KeyOf(sides[index].second);
  const QString folder = Resolved(workDir);
  const QFileInfo resolved(key.path);
  if (resolved.path() == folder) {
    const QString name = resolved.fileName();
    for (const QString& own : RunOwnFiles(options)) {
      if (name == own) return QStringLiteral("the run's own %1").arg(own);
    }
    bool number = false;
    const std::uint32_t n =
        name.endsWith(QStringLiteral(".bmp")) ? name.chopped(4).toUInt(&number) : 0;
    if (number && n >= 1 && n <= frames && FrameBmpPath({}, n) == name)
      return QStringLiteral("frame file %1 of the run").arg(name);
  }
  // A file of one name is a frame or logo.c only under its own name, seen above; one of several
  // names may be one of them under another.
  if (key.id && key.links > 1) {
    for (const QString& own : RunOwnFiles(options)) {
      if (SameFile(key, KeyOf(workDir + u'/' + own)))
        return QStringLiteral("the run's own %1").arg(own);
    }
    for (std::uint32_t n = 1; n <= frames; ++n) {
      if (SameFile(key, KeyOf(FrameFile(workDir, n))))
        return QStringLiteral("frame file %1 of the run").arg(FrameBmpPath({}, n));
    }
  }
  for (const QString& input : inputs.files) {
    if (SameFile(key, KeyOf(input))) return QStringLiteral("the input picture %1").arg(input);
  }
  if (key.regular) {
    for (std::size_t other = 0; other < sides.size(); ++other) {
      if (other != index && SameFile(key, KeyOf(sides[other].second)))
        return QStringLiteral("the file given to %1 too").arg(sides[other].first);
    }
  }
  return {};
}

// Why a side output cannot be written whatever the run does: it is a folder, or its folder is
// missing and not one the run makes. Empty when it can be.
QString SideOutputUnwritable(const QString& path, const QString& workDir) {
  const QFileInfo target(QDir::current().absoluteFilePath(path));
  if (target.isDir()) return QStringLiteral("Is a directory");
  const QFileInfo folder(target.absolutePath());
  if (folder.isDir()) return {};
  const QString resolved = Resolved(folder.absoluteFilePath());
  const QString work = Resolved(workDir);
  if (folder.exists()) return QStringLiteral("%1 is not a folder").arg(folder.absoluteFilePath());
  // The work folder and its parents are made before the side outputs are written.
  if (work == resolved || work.startsWith(resolved + u'/')) return {};
  return QStringLiteral("the folder %1 does not exist").arg(folder.absoluteFilePath());
}

// What is checked before anything is written: that the picture can be read, the budget, and
// that every side output can go with the result; then the parents of the work directory are
// made. The run makes the work directory itself but not its parents, so they are made only
// for a picture that will be converted. False, with the error told and the outcome marked,
// when the conversion goes no further.
bool CheckBeforeWriting(const Options& options, const QString& workDir, const Inputs& inputs,
                        const imaging::Picture& picture, imaging::DecoderCache& cache,
                        Outcome& outcome) {
  const QString parent = QFileInfo(workDir).path();
  const bool makesParents = !QFileInfo::exists(workDir) && !QFileInfo::exists(parent);
  const auto sides = SideOutputsOf(options);
  if (makesParents || options.maxBytes || !sides.empty()) {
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
    // Encoded frames are counted once they are encoded, before anything takes its place.
    const bool compresses = options.codec.mode != CompressMode::None;
    if (options.maxBytes && !compresses && needed > *options.maxBytes) {
      const std::uint64_t fit = *options.maxBytes / PixelArrayBytes(options, 1);
      Error(QStringLiteral("the pixel array of %1 at %2x%3 needs %4 bytes, more than --max-bytes "
                           "%5; %6 would fit; nothing was written")
                .arg(FramesText(frames), QString::number(options.width),
                     QString::number(options.height), QString::number(needed),
                     QString::number(*options.maxBytes), FramesText(fit)));
      outcome.withinBudget = false;
      return false;
    }
    for (std::size_t i = 0; i < sides.size(); ++i) {
      const QString clash = SideOutputClash(options, workDir, inputs, frames, i);
      if (clash.isEmpty()) continue;
      Error(QStringLiteral("%1 %2: names %3; give it a name of its own; nothing was written")
                .arg(sides[i].first, sides[i].second, clash));
      outcome.sideNamesUsable = false;
      return false;
    }
    for (const auto& [option, path] : sides) {
      const QString why = SideOutputUnwritable(path, workDir);
      if (why.isEmpty()) continue;
      Error(NothingWritten(QStringLiteral("%1: cannot be written (%2)").arg(path, why)));
      outcome.sideTargetsUsable = false;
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

// One line for each thing that went wrong.
void ReportProblems(const QString& workDir, const Inputs& inputs, const CommandLineHost& host,
                    const Outcome& outcome, std::uint32_t reloadFailedAt) {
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
}

// What goes into flash: the pixel array, or the encoded frames against it.
QString FlashText(const Options& options, const CommandLineHost& host, std::uint32_t saved) {
  const auto& packed = host.FramesPacked();
  if (!packed)
    return QStringLiteral("a pixel array of %1 bytes").arg(PixelArrayBytes(options, saved));
  const double percent =
      packed->rawBytes > 0 ? 100.0 * double(packed->bytes) / double(packed->rawBytes) : 0.0;
  return QStringLiteral(
             "encoded frames of %1 bytes, %2% of the %3-byte pixel array (%4), played by "
             "logo_player.h")
      .arg(QString::number(packed->bytes), QString::number(percent, 'f', 1),
           QString::number(packed->rawBytes), QString::fromStdString(packed->encodings));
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
      QStringLiteral("Wrote %1 of %2x%3 %4 to %5%6 and logo.c (%7 bytes), %8")
          .arg(frames, QString::number(options.width), QString::number(options.height),
               QLatin1String(PixelFormatChoiceName(options.pixelFormatChoice)), workDir, range,
               QString::number(QFileInfo(workDir + QStringLiteral("/logo.c")).size()),
               FlashText(options, host, saved));
  if (options.logo.header) line += QStringLiteral("; declared in logo.h");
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
  if (!OpenPicture(inputs, ConversionThreads(options.threads), options.frame.decode, picture))
    return static_cast<int>(ExitStatus::PictureUnreadable);

  ProgressBar progress(stderr, !options.quiet && ::isatty(STDERR_FILENO) == 1);
  // Without --echo nobody sees the echo: a window with no client area clips it all away.
  const QSize echoSize =
      options.echoPath.isEmpty() ? QSize() : QSize(options.width, options.height);
  CommandLineHost host(workDir, echoSize, progress, options.Device(), options.threads);
  if (!CheckBeforeWriting(options, workDir, inputs, picture, *host.GetDecoderCache(), outcome))
    return static_cast<int>(StatusOf(outcome));

  // The echo goes with the run's result, as the device's files do: written under a temporary
  // name once logo.c is, and put in place with the run's own files, or none of them.
  host.SetEchoPath(options.echoPath);
  RunConversion(host, picture, options.width, options.height, options.pixelFormatChoice);
  progress.Finish();
  // The run closed logo.c itself; a write that failed is its OutputIncomplete.
  outcome.run = host.Result();
  std::uint32_t reloadFailedAt = 0;
  CountFrameOutcomes(host, outcome, reloadFailedAt);
  ReportProblems(workDir, inputs, host, outcome, reloadFailedAt);
  if (outcome.run == RunResult::OverBudget && host.FramesPacked()) {
    const auto& packed = *host.FramesPacked();
    Error(QStringLiteral("the encoded frames of %1 at %2x%3 need %4 bytes (%5 uncompressed), "
                         "more than --max-bytes %6; about %7 would fit; nothing was replaced")
              .arg(FramesText(host.m_conversion.m_nFrameCount), QString::number(options.width),
                   QString::number(options.height), QString::number(packed.bytes),
                   QString::number(packed.rawBytes), QString::number(*options.maxBytes),
                   FramesText(packed.framesWithinBudget)));
  }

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
