#include "tests/support/Process.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace tessarin::testing {

namespace {

CliRun Run(const QString& program, const QStringList& arguments, const QString& workingDirectory,
           const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
  process.start(program, arguments);
  process.closeWriteChannel();
  CliRun run;
  run.finished = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
  run.status = run.finished ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  if (!run.finished)
    run.err += program + QStringLiteral(": did not finish: ") + process.errorString() + u'\n';
  return run;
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
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
  if (!asan.isEmpty()) asan += u':';
  environment.insert(
      QStringLiteral("ASAN_OPTIONS"),
      asan + QStringLiteral("max_allocation_size_mb=1100:allocator_may_return_null=0"));
  return Run(ConverterPath(), arguments, workingDirectory, environment);
}

}  // namespace tessarin::testing
