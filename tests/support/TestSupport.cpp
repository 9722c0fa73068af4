#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace tessarin::testing {

QString TestOutputDir() {
  QString dir = qEnvironmentVariable("TESSARIN_TEST_OUTPUT");
  if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/tessarin-test-output");
  QDir().mkpath(dir);
  return dir;
}

QByteArray ReadWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace tessarin::testing
