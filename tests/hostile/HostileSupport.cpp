/*
 * Runs conversions for the tests, inside the test process or through the command-line program, and
 * boils each run down to a plain struct. RunEngine hands the engine a RecordingHost and tallies
 * what that host was told, while RunConverter starts the program and collects its exit code and
 * output. A further pair of functions plants two known files before a run and compares them byte
 * for byte afterwards, both working from the same constants.
 */
#include "tests/hostile/HostileSupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/resource.h>

#include <algorithm>

#include "engine/OutputStream.h"
#include "tests/support/TestSupport.h"

namespace tessarin::testing {

namespace {
const QByteArray kEarlierLogo = "#define LOGO_W\t1\n/* an earlier run */\n};\n";
const QByteArray kEarlierFrame = "BM an earlier frame";
}  // namespace

int RecordingHost::Count(FrameResult result) const {
  return static_cast<int>(std::count(m_frames.begin(), m_frames.end(), result));
}

EngineRun RunEngine(const QString& picture, const QString& workDir, int width, int height,
                    std::uint8_t choice) {
  RecordingHost host(workDir, QSize(width, height));
  RunConversion(host, picture, width, height, choice);
  EngineRun run;
  run.closed = CloseOutputStream();
  // Two reported ends leave the result empty just as none does, so a test that expects a value
  // catches both.
  if (host.m_runs.size() == 1) run.result = host.m_runs.front();
  run.saved = host.Count(FrameResult::Saved);
  run.notSaved = host.Count(FrameResult::NotSaved);
  run.notReadBack = host.Count(FrameResult::SavedNotReadBack);
  run.damaged = host.Count(FrameResult::Damaged);
  return run;
}

bool HaveConverter() {
#ifdef TESSARIN_CONVERT
  return true;
#else
  return false;
#endif
}

CliRun RunConverter(const QStringList& arguments) {
  CliRun run;
#ifdef TESSARIN_CONVERT
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
  // Options are separated by colons: the caller's "a=1" becomes "a=1:max_allocation_size_mb=...",
  // so the caller's settings are kept.
  if (!asan.isEmpty()) asan += u':';
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             asan + QStringLiteral("max_allocation_size_mb=1100:allocator_may_return_null=0"));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(TESSARIN_CONVERT), arguments);
  // Gives the child end-of-file on its standard input, so it cannot sit waiting for input until
  // the timeout.
  process.closeWriteChannel();
  // A timeout of two minutes and a crash both count as not finished, and the status then stays -1.
  run.finished = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
  run.status = run.finished ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
#else
  (void)arguments;
#endif
  return run;
}

QString CliRun::Messages() const {
  QString own;
  for (const QString& line : err.split(u'\n', Qt::SkipEmptyParts))
    if (line.startsWith(QStringLiteral("tessarin-convert: "))) own += line + u'\n';
  return own;
}

bool PlantEarlierRun(const QString& workDir) {
  return QDir().mkpath(workDir) &&
         WriteWholeFile(workDir + QStringLiteral("/logo.c"), kEarlierLogo) &&
         WriteWholeFile(workDir + QStringLiteral("/0001.bmp"), kEarlierFrame);
}

bool EarlierRunIntact(const QString& workDir) {
  return QDir(workDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() == 2 &&
         ReadWholeFile(workDir + QStringLiteral("/logo.c")) == kEarlierLogo &&
         ReadWholeFile(workDir + QStringLiteral("/0001.bmp")) == kEarlierFrame;
}

long PeakResidentMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB. It is a high-water mark that never falls, so compare a reading
  // from before the work with one from after.
  return usage.ru_maxrss / 1024;
}

QByteArray SeparatorLine() { return "/" + QByteArray(109, '*') + "/\n"; }

}  // namespace tessarin::testing
