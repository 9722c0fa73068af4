/*
 * Runs outside programs and returns their output and exit status as a CliRun. The public functions
 * choose the program, the environment and whether stderr is a terminal, then share one Run, which
 * blocks for up to 120 seconds. A failed start, a crash or a timeout comes back as finished false
 * and status -1 with a line added to err, while a non-zero exit code still counts as finished.
 */
#include "tests/support/Process.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace tessarin::testing {

namespace {

// The bytes that come from the pseudo-terminal's master side without waiting.
void Drain(int master, QByteArray& into) {
  // The master must be non-blocking: the loop ends when read finds nothing and returns -1, where a
  // blocking descriptor would wait.
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) into.append(buffer, n);
}

// stderrOnTerminal: the program's stderr is a pseudo-terminal (what it writes there is err),
// its stdout a pipe.
CliRun Run(const QString& program, const QStringList& arguments, const QString& workingDirectory,
           const QProcessEnvironment& environment, bool stderrOnTerminal = false) {
  CliRun run;
  int master = -1;
  int slave = -1;
  if (stderrOnTerminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    run.err = QStringLiteral("no pseudo-terminal\n");
    return run;
  }
  QProcess process;
  process.setProcessEnvironment(environment);
  if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
  // Runs in the child after QProcess has set up its own channels, so the terminal takes the place
  // of the stderr pipe.
  if (stderrOnTerminal) process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
  process.start(program, arguments);
  // The program sees end of file on stdin at once and cannot hang waiting for input.
  process.closeWriteChannel();
  QByteArray terminal;
  if (stderrOnTerminal) {
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // The terminal holds little: read it while the program runs, or the program blocks.
    const QDeadlineTimer deadline(120000);
    // waitForFinished also returns false for a process that has already ended or did not start, so
    // the state is tested as well.
    while (!process.waitForFinished(20) && process.state() != QProcess::NotRunning &&
           !deadline.hasExpired())
      Drain(master, terminal);
    ::close(slave);
    // Output may still be waiting after the program ends. The 100 ms limit stops the loop if
    // another process keeps the slave open.
    pollfd pending{master, POLLIN, 0};
    while (::poll(&pending, 1, 100) > 0 && (pending.revents & POLLIN)) Drain(master, terminal);
    ::close(master);
  } else {
    process.waitForFinished(120000);
  }
  // A program that failed to start is also NotRunning with NormalExit, hence the test of error().
  run.finished = process.state() == QProcess::NotRunning &&
                 process.exitStatus() == QProcess::NormalExit &&
                 process.error() != QProcess::FailedToStart;
  run.status = run.finished ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(stderrOnTerminal ? terminal : process.readAllStandardError());
  if (!run.finished) {
    if (process.state() != QProcess::NotRunning) process.kill();
    run.err += program + QStringLiteral(": did not finish: ") + process.errorString() + u'\n';
  }
  return run;
}

QProcessEnvironment ConverterEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
  if (!asan.isEmpty()) asan += u':';
  // AddressSanitizer lets later options override earlier ones, so these go after the inherited
  // ones. In a converter built with it, a single allocation above 1100 MB then aborts with a
  // report instead of returning null.
  environment.insert(
      QStringLiteral("ASAN_OPTIONS"),
      asan + QStringLiteral("max_allocation_size_mb=1100:allocator_may_return_null=0"));
  return environment;
}

}  // namespace

QString CliRun::Messages() const {
  QString own;
  for (const QString& line : err.split(u'\n', Qt::SkipEmptyParts))
    if (line.startsWith(QStringLiteral("tessarin-convert: "))) own += line + u'\n';
  return own;
}

CliRun RunProgram(const QString& program, const QStringList& arguments,
                  const QString& workingDirectory) {
  return Run(program, arguments, workingDirectory, QProcessEnvironment::systemEnvironment());
}

QString ConverterPath() { return QStringLiteral(TESSARIN_CONVERT); }

bool HaveConverter() { return QFileInfo(ConverterPath()).isExecutable(); }

CliRun RunConverter(const QStringList& arguments, const QString& workingDirectory) {
  return Run(ConverterPath(), arguments, workingDirectory, ConverterEnvironment());
}

CliRun RunConverterOnTerminal(const QStringList& arguments, const QString& workingDirectory) {
  return Run(ConverterPath(), arguments, workingDirectory, ConverterEnvironment(), true);
}

}  // namespace tessarin::testing
