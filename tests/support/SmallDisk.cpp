#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace tessarin::testing {

SmallDisk::SmallDisk(const QString& mountPoint, const char* size) : m_mountPoint(mountPoint) {
  QDir().mkpath(mountPoint);
  // The system call rather than mount(8): a child started through QProcess shares the test's
  // memory until it execs, and under ThreadSanitizer its steps there blur the test's own
  // record of which locks its threads hold.
  const QByteArray where = QFile::encodeName(mountPoint);
  const QByteArray options = QByteArrayLiteral("size=") + size;
  m_mounted =
      ::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
  if (!m_mounted) m_error = QString::fromLocal8Bit(std::strerror(errno));
}

SmallDisk::~SmallDisk() {
  if (m_mounted) ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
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
