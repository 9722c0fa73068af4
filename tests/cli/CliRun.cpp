/*
 * Starts the converter as a child process with stdin closed, gives it a minute, and returns its
 * exit code and both streams decoded as UTF-8; a run that fails to start, hangs or crashes keeps
 * status -1, with the reason in err.
 */
#include "tests/cli/CliRun.h"

#include <QProcess>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tessarin::testing {

CliResult RunConvert(const QStringList& args, const QString& cwd) {
  QProcess process;
  process.setWorkingDirectory(cwd);
  process.start(QStringLiteral(TESSARIN_CONVERT_PATH), args);
  process.closeWriteChannel();
  CliResult result;
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
    result.err = QStringLiteral("did not finish: ") + process.errorString();
    return result;
  }
  result.status = process.exitCode();
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

}  // namespace tessarin::testing
