#include "engine/output/WorkFolder.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "engine/core/FailureReason.h"
#include "engine/imaging/Imaging.h"

namespace tessarin {

namespace {

QByteArray Encoded(const QString& path) { return QFile::encodeName(path); }

QByteArray DirectoryOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : path.left(slash);
}

QByteArray FileNameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

bool RemoveFile(const QByteArray& path) {
  return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

}  // namespace

WorkFolder::WorkFolder(QString folder)
    : m_folder(std::move(folder)),
      m_prefix(QByteArray(kTemporaryPrefix) + QByteArray::number(::getpid()) + '-') {}

WorkFolder::~WorkFolder() { Release(); }

bool WorkFolder::Open() {
  if (m_fd < 0) m_fd = ::open(Encoded(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return m_fd >= 0;
}

void WorkFolder::Lock(const std::function<void()>& onWait) {
  if (m_fd < 0 || m_locked) return;
  if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
    m_locked = true;
    return;
  }
  if (errno != EWOULDBLOCK) return;
  if (onWait) onWait();
  int result;
  while ((result = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  m_locked = result == 0;
}

void WorkFolder::RemoveLeftovers() {
  if (m_fd < 0) return;
  const int fd = ::dup(m_fd);
  if (fd < 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    ::close(fd);
    return;
  }
  // The copy shares its position with the folder's own descriptor.
  ::rewinddir(dir.get());
  const std::size_t prefixLength = std::strlen(kTemporaryPrefix);
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strncmp(entry->d_name, kTemporaryPrefix, prefixLength) != 0) continue;
    // Without the lock a live run may own what is there; only this process's are certain.
    if (!m_locked && std::strncmp(entry->d_name, m_prefix.constData(),
                                  static_cast<std::size_t>(m_prefix.size())) != 0)
      continue;
    struct stat info {};
    if (::fstatat(m_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
      ::unlinkat(m_fd, entry->d_name, 0);
  }
}

std::optional<std::uint64_t> WorkFolder::FreeBytes() const {
  struct statvfs info {};
  if (m_fd < 0 || ::fstatvfs(m_fd, &info) != 0) return std::nullopt;
  // A file system that gives no size (tmpfs without a limit, some network ones) has no say.
  if (info.f_blocks == 0) return std::nullopt;
  std::uint64_t bytes = 0;
  // Saturated: more than 64 bits hold is room enough for any run.
  if (__builtin_mul_overflow(std::uint64_t{info.f_bavail}, std::uint64_t{info.f_frsize}, &bytes))
    return std::numeric_limits<std::uint64_t>::max();
  return bytes;
}

QString WorkFolder::Temporary(const QString& name, QString& reason) {
  for (const Slot& slot : m_slots)
    if (slot.name == name) return QFile::decodeName(slot.temporary);

  QByteArray target = Encoded(m_folder + u'/' + name);
  struct stat info {};
  const bool exists = ::lstat(target.constData(), &info) == 0;
  if (exists && S_ISLNK(info.st_mode)) {
    // The link stays; the file it leads to is replaced, which is what writing through the
    // link did before.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(target.constData(), nullptr),
                                                     &std::free);
    if (!real) {
      reason = QStringLiteral("a link to nothing that can be replaced (%1)")
                   .arg(imaging::SystemError(errno));
      return {};
    }
    target = real.get();
    if (::stat(target.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
      reason = QStringLiteral("a link to %1, which is not a file").arg(QFile::decodeName(target));
      return {};
    }
  } else if (exists && !S_ISREG(info.st_mode)) {
    reason = S_ISDIR(info.st_mode) ? imaging::SystemError(EISDIR)
                                   : QStringLiteral("not a file, so it is left as it is");
    return {};
  }
  // A file its owner made read-only stays, as it did when it was written over in place.
  if (exists && ::access(target.constData(), W_OK) != 0) {
    reason = imaging::SystemError(errno);
    return {};
  }
  Slot slot{name, target, DirectoryOf(target) + '/' + m_prefix + FileNameOf(target),
            exists ? std::optional<unsigned>(info.st_mode & 07777u) : std::nullopt};
  m_slots.push_back(slot);
  return QFile::decodeName(slot.temporary);
}

bool WorkFolder::Commit(const QString& last, QString& reason) {
  std::vector<const Slot*> order;
  for (const Slot& slot : m_slots)
    if (slot.name != last) order.push_back(&slot);
  for (const Slot& slot : m_slots)
    if (slot.name == last) order.push_back(&slot);

  enum class Done { Exchanged, Moved, Replaced };
  std::vector<Done> done;
  for (const Slot* slot : order) {
    const char* temporary = slot->temporary.constData();
    const char* target = slot->target.constData();
    // The file replaced keeps its permissions, as it did when it was written over in place.
    if (slot->mode) ::chmod(temporary, static_cast<mode_t>(*slot->mode));
    // An exchange leaves the earlier file under the temporary's name, so it can be put back.
    int failure = 0;
    if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
      // A directory made there since would now stand under the temporary's name.
      struct stat info {};
      if (::lstat(temporary, &info) != 0 || !S_ISDIR(info.st_mode)) {
        done.push_back(Done::Exchanged);
        continue;
      }
      ::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE);
      failure = EISDIR;
    } else {
      const int exchangeErrno = errno;
      if (exchangeErrno == ENOENT || exchangeErrno == EINVAL || exchangeErrno == ENOSYS ||
          exchangeErrno == EOPNOTSUPP) {
        if (std::rename(temporary, target) == 0) {
          done.push_back(exchangeErrno == ENOENT ? Done::Moved : Done::Replaced);
          continue;
        }
      }
      failure = errno;
    }
    int lost = 0;
    for (std::size_t i = done.size(); i-- > 0;) {
      const char* from = order[i]->temporary.constData();
      const char* to = order[i]->target.constData();
      if (done[i] == Done::Exchanged)
        lost += ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0;
      else if (done[i] == Done::Moved)
        lost += std::rename(to, from) != 0;
      else
        ++lost;
    }
    reason = QStringLiteral("%1: cannot be put in place (%2)")
                 .arg(QFile::decodeName(slot->target), imaging::SystemError(failure));
    reason +=
        lost == 0
            ? QStringLiteral("; nothing was replaced")
            : QStringLiteral("; %1 file(s) of the earlier run were already replaced").arg(lost);
    return false;
  }
  return true;
}

void WorkFolder::Release() {
  for (const Slot& slot : m_slots) RemoveFile(slot.temporary);
  m_slots.clear();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_locked = false;
}

}  // namespace tessarin
