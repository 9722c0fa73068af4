#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tests/support/Process.h"

namespace tessarin::testing {

SmallDisk::SmallDisk(const QString& mountPoint, const char* size) : m_mountPoint(mountPoint) {
  QDir().mkpath(mountPoint);
  const CliRun mount = RunProgram(
      QStringLiteral("mount"),
      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
       QStringLiteral("size=%1").arg(QLatin1String(size)), QStringLiteral("tmpfs"), mountPoint});
  m_mounted = mount.finished && mount.status == 0;
  if (!m_mounted) m_error = mount.err;
}

SmallDisk::~SmallDisk() {
  if (m_mounted) RunProgram(QStringLiteral("umount"), {m_mountPoint});
}

void SmallDisk::Clear() const {
  const QDir disk(m_mountPoint);
  for (const QFileInfo& entry :
       disk.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (entry.isDir() && !entry.isSymLink()) {
      QDir(entry.filePath()).removeRecursively();
    } else {
      QFile::remove(entry.filePath());
    }
  }
}

}  // namespace tessarin::testing
