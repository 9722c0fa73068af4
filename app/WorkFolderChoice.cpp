/*
 * Chooses a run's output folder from existence and permission checks alone, creating nothing; a
 * separate step makes the parents of the fallback folder.
 */
#include "app/WorkFolderChoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace tessarin {

namespace {

bool CanWriteIn(const QString& folder) {
  const QByteArray native = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
  // Making an entry in a folder takes search permission as well as write permission.
  return ::access(native.constData(), W_OK | X_OK) == 0;
}

bool UsableBesideExecutable(const QString& exeDir) {
  const QString work = exeDir + QStringLiteral("work");
  const QFileInfo info(work);
  // A dangling link fails exists() but still occupies the name, so isSymLink() keeps it from
  // passing as a folder that can be made.
  if (info.exists() || info.isSymLink()) return info.isDir() && CanWriteIn(work);
  return CanWriteIn(exeDir);
}

}  // namespace

QString ChooseWorkFolder(const QString& exeDir) {
  const QString beside = exeDir + QStringLiteral("work");
  if (UsableBesideExecutable(exeDir)) return beside;
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) return beside;
  return QDir::cleanPath(data + QStringLiteral("/Tessarin/work"));
}

void PrepareWorkFolder(const QString& exeDir, const QString& workFolder) {
  if (workFolder == exeDir + QStringLiteral("work")) return;
  QDir().mkpath(QFileInfo(workFolder).path());
}

}  // namespace tessarin
