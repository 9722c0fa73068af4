#include "engine/output/WorkFolder.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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

std::atomic<unsigned> g_stopAtStep{0};
std::atomic<unsigned> g_steps{0};

// One step of putting files in place; where a test asked, the process ends right before it.
void Step() {
  const unsigned stopAt = g_stopAtStep.load();
  if (stopAt != 0 && ++g_steps == stopAt) ::_exit(WorkFolder::kCommitStopStatus);
}

QByteArray Encoded(const QString& path) { return QFile::encodeName(path); }

QByteArray DirectoryOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : path.left(slash);
}

QByteArray FileNameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

bool RemoveFile(const QByteArray& path) {
  return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Calls `onEntry` with every name in the folder `fd` but . and ..; false to stop.
template <typename OnEntry>
void ForEachEntry(int fd, OnEntry onEntry) {
  const int copy = ::dup(fd);
  if (copy < 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(copy), ::closedir);
  if (!dir) {
    ::close(copy);
    return;
  }
  // The copy shares its position with the folder's own descriptor.
  ::rewinddir(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!onEntry(entry->d_name)) return;
  }
}

// Removes the files of the folder at `path` and the folder, unless it holds anything else.
void RemoveFolderOfFiles(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ForEachEntry(fd, [fd](const char* name) {
    struct stat info {};
    if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
      ::unlinkat(fd, name, 0);
    return true;
  });
  ::close(fd);
  ::rmdir(path.constData());
}

enum class Done { Exchanged, Moved, Replaced };

// Puts one temporary in its target's place. An exchange leaves the earlier file under the
// temporary's name, so it can be put back.
bool PutOne(const QByteArray& temporaryPath, const QByteArray& targetPath,
            std::optional<unsigned> mode, Done& how, int& failure) {
  const char* temporary = temporaryPath.constData();
  const char* target = targetPath.constData();
  // The file replaced keeps its permissions, as it did when it was written over in place.
  if (mode) ::chmod(temporary, static_cast<mode_t>(*mode));
  Step();
  if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
    // A directory made there since would now stand under the temporary's name.
    struct stat info {};
    if (::lstat(temporary, &info) != 0 || !S_ISDIR(info.st_mode)) {
      how = Done::Exchanged;
      return true;
    }
    ::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE);
    failure = EISDIR;
    return false;
  }
  const int exchangeErrno = errno;
  if (exchangeErrno == ENOENT || exchangeErrno == EINVAL || exchangeErrno == ENOSYS ||
      exchangeErrno == EOPNOTSUPP) {
    if (std::rename(temporary, target) == 0) {
      how = exchangeErrno == ENOENT ? Done::Moved : Done::Replaced;
      return true;
    }
  }
  failure = errno;
  return false;
}

struct Placed {
  QByteArray temporary;
  QByteArray target;
  Done how;
};

// Puts back what was put in place, last first; how many earlier files could not be.
int PutBack(const std::vector<Placed>& placed) {
  int lost = 0;
  for (std::size_t i = placed.size(); i-- > 0;) {
    const char* from = placed[i].temporary.constData();
    const char* to = placed[i].target.constData();
    if (placed[i].how == Done::Exchanged)
      lost += ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0;
    else if (placed[i].how == Done::Moved)
      lost += std::rename(to, from) != 0;
    else
      ++lost;
  }
  return lost;
}

QString NotPlaced(const QByteArray& target, int failure, int lost) {
  return QStringLiteral("%1: cannot be put in place (%2)")
             .arg(QFile::decodeName(target), imaging::SystemError(failure)) +
         (lost == 0
              ? QStringLiteral("; nothing was replaced")
              : QStringLiteral("; %1 file(s) of the earlier run were already replaced").arg(lost));
}

}  // namespace

void WorkFolder::FailCommitAfterRenamesForTesting(unsigned n) {
  g_steps = 0;
  g_stopAtStep = n;
}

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
  bool told = false;
  for (;;) {
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return;
      if (onWait && !told) onWait();
      told = true;
      int result;
      while ((result = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (result != 0) return;
    }
    m_locked = true;
    // The run that held it may have put a new folder in its place: that one is the work
    // folder now, and the one locked is on its way out.
    struct stat held {};
    struct stat there {};
    if (::fstat(m_fd, &held) != 0 || ::stat(Encoded(m_folder).constData(), &there) != 0 ||
        SameFile(held, there))
      return;
    const int fd = ::open(Encoded(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::close(m_fd);
    m_fd = fd;
    m_locked = false;
  }
}

void WorkFolder::RemoveLeftovers() {
  if (m_fd < 0) return;
  const std::size_t prefixLength = std::strlen(kTemporaryPrefix);
  ForEachEntry(m_fd, [&](const char* name) {
    if (std::strncmp(name, kTemporaryPrefix, prefixLength) != 0) return true;
    // Without the lock a live run may own what is there; only this process's are certain.
    if (!m_locked &&
        std::strncmp(name, m_prefix.constData(), static_cast<std::size_t>(m_prefix.size())) != 0)
      return true;
    struct stat info {};
    if (::fstatat(m_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
      ::unlinkat(m_fd, name, 0);
    return true;
  });
  // A run killed while it staged its result, or before it removed the folder it replaced,
  // left that folder beside this one: ".tessarin-<pid>-<name>". Only the lock makes it dead.
  const QByteArray path = Encoded(m_folder);
  const QByteArray parent = DirectoryOf(path);
  const QByteArray name = FileNameOf(path);
  if (m_locked && !name.isEmpty()) {
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd >= 0) {
      std::vector<QByteArray> stale;
      ForEachEntry(parentFd, [&](const char* entry) {
        if (std::strncmp(entry, kTemporaryPrefix, prefixLength) != 0) return true;
        const char* at = entry + prefixLength;
        const char* digits = at;
        while (std::isdigit(static_cast<unsigned char>(*at))) ++at;
        if (at != digits && *at == '-' && name == at + 1)
          stale.push_back(parent + '/' + QByteArray(entry));
        return true;
      });
      ::close(parentFd);
      for (const QByteArray& folder : stale) RemoveFolderOfFiles(folder);
    }
  }
  ChooseStaging();
}

// The whole new result is made in a folder beside the work folder, with every file of the
// work folder that it does not replace linked in, and the two folders change places in one
// exchange: whenever the process stops, the path names the earlier result or the new one.
// Where that cannot be done the files take their places one by one, which a kill in the
// middle leaves half done: a folder no lock guards, one that is a mount point or on another
// file system than its parent, a parent this process cannot write, a folder named through a
// link, a folder holding anything but files (a link, a folder: logo.c as a link replaces the
// file it names), or the process's current directory, which would be left on the earlier folder.
bool WorkFolder::ChooseStaging() {
  if (!m_locked || !m_staging.isEmpty()) return !m_staging.isEmpty();
  const QByteArray path = Encoded(m_folder);
  const QByteArray parent = DirectoryOf(path);
  const QByteArray name = FileNameOf(path);
  if (name.isEmpty() || name == "." || name == "..") return false;
  struct stat folder {};
  struct stat above {};
  struct stat current {};
  struct stat named {};
  if (::fstat(m_fd, &folder) != 0 || ::stat(parent.constData(), &above) != 0) return false;
  // A folder named through a link: the exchange would move the link, not the folder it names.
  if (::lstat(path.constData(), &named) != 0 || !S_ISDIR(named.st_mode) || !SameFile(named, folder))
    return false;
  if (folder.st_dev != above.st_dev || SameFile(folder, above)) return false;
  if (::stat(".", &current) == 0 && SameFile(current, folder)) return false;
  if (::access(parent.constData(), W_OK) != 0) return false;
  bool onlyFiles = true;
  ForEachEntry(m_fd, [&](const char* entry) {
    struct stat info {};
    onlyFiles = ::fstatat(m_fd, entry, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    return onlyFiles;
  });
  if (!onlyFiles) return false;
  const QByteArray staging = parent + '/' + m_prefix + name;
  if (::mkdir(staging.constData(), 0700) != 0) return false;
  m_stagingFd = ::open(staging.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (m_stagingFd < 0) {
    ::rmdir(staging.constData());
    return false;
  }
  m_staging = staging;
  return true;
}

namespace {

std::optional<std::uint64_t> FreeOf(const struct statvfs& info) {
  // A file system that gives no size (tmpfs without a limit, some network ones) has no say.
  if (info.f_blocks == 0) return std::nullopt;
  std::uint64_t bytes = 0;
  // Saturated: more than 64 bits hold is room enough for any run.
  if (__builtin_mul_overflow(std::uint64_t{info.f_bavail}, std::uint64_t{info.f_frsize}, &bytes))
    return std::numeric_limits<std::uint64_t>::max();
  return bytes;
}

}  // namespace

std::optional<std::uint64_t> WorkFolder::FreeBytes() const {
  struct statvfs info {};
  if (m_fd < 0 || ::fstatvfs(m_fd, &info) != 0) return std::nullopt;
  return FreeOf(info);
}

bool RoomBeside(const QString& path, dev_t& device, std::optional<std::uint64_t>& free) {
  const QByteArray encoded = Encoded(path);
  struct stat info {};
  if (::stat(encoded.constData(), &info) == 0 && !S_ISREG(info.st_mode)) return false;
  const QByteArray directory = DirectoryOf(encoded);
  if (::stat(directory.constData(), &info) != 0) return false;
  device = info.st_dev;
  struct statvfs room {};
  free = ::statvfs(directory.constData(), &room) == 0 ? FreeOf(room) : std::nullopt;
  return true;
}

dev_t WorkFolder::Device() const {
  struct stat info {};
  return m_fd >= 0 && ::fstat(m_fd, &info) == 0 ? info.st_dev : dev_t{};
}

QString WorkFolder::Temporary(const QString& name, QString& reason) {
  for (const Slot& slot : m_slots)
    if (slot.name == name) return QFile::decodeName(slot.temporary);

  const QByteArray direct = Encoded(m_folder + u'/' + name);
  QByteArray target = direct;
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
  // Staged where the name is the folder's own; a link's file is replaced beside itself.
  const QByteArray temporary = !m_staging.isEmpty() && target == direct
                                   ? m_staging + '/' + Encoded(name)
                                   : DirectoryOf(target) + '/' + m_prefix + FileNameOf(target);
  Slot slot{name, target, temporary,
            exists ? std::optional<unsigned>(info.st_mode & 07777u) : std::nullopt};
  m_slots.push_back(slot);
  return QFile::decodeName(slot.temporary);
}

QString WorkFolder::SideTemporary(const QString& target, QString& reason) {
  const QByteArray given = Encoded(target);
  for (const Slot& slot : m_sideSlots)
    if (slot.name == target) return QFile::decodeName(slot.temporary);

  struct stat info {};
  struct stat link {};
  const bool exists = ::stat(given.constData(), &info) == 0;
  const int statErrno = errno;
  if (exists && S_ISDIR(info.st_mode)) {
    reason = imaging::SystemError(EISDIR);
    return {};
  }
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a pipe takes what is written to it; it cannot be put back, nor replaced.
    m_sideSlots.push_back(Slot{target, given, given, std::nullopt, true});
    return target;
  }
  if (!exists && ::lstat(given.constData(), &link) == 0) {
    reason = QStringLiteral("a link to nothing that can be replaced (%1)")
                 .arg(imaging::SystemError(statErrno));
    return {};
  }
  QByteArray real = given;
  if (exists) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(given.constData(), nullptr),
                                                         &std::free);
    if (resolved) real = resolved.get();
    if (::access(real.constData(), W_OK) != 0) {
      reason = imaging::SystemError(errno);
      return {};
    }
  }
  struct stat folder {};
  const QByteArray directory = DirectoryOf(real);
  if (::stat(directory.constData(), &folder) != 0) {
    reason = errno == ENOENT || errno == ENOTDIR
                 ? QStringLiteral("the folder %1 does not exist").arg(QFile::decodeName(directory))
                 : imaging::SystemError(errno);
    return {};
  }
  if (!S_ISDIR(folder.st_mode)) {
    reason = QStringLiteral("%1 is not a folder").arg(QFile::decodeName(directory));
    return {};
  }
  // One beside the run's own files goes with them, staged where they are.
  struct stat work {};
  if (m_fd >= 0 && ::fstat(m_fd, &work) == 0 && SameFile(work, folder))
    return Temporary(QFile::decodeName(FileNameOf(real)), reason);
  Slot slot{target, real, directory + '/' + m_prefix + FileNameOf(real),
            exists ? std::optional<unsigned>(info.st_mode & 07777u) : std::nullopt};
  m_sideSlots.push_back(slot);
  return QFile::decodeName(slot.temporary);
}

void WorkFolder::Withdraw(const QString& name, const QByteArray& mark) {
  for (const Slot& slot : m_slots)
    if (slot.name == name) return;
  if (m_fd < 0) return;
  const int fd = ::openat(m_fd, Encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  char head[256];
  struct stat info {};
  const ssize_t got =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::read(fd, head, sizeof head) : -1;
  ::close(fd);
  if (got > 0 && QByteArray::fromRawData(head, got).contains(mark)) m_withdrawn.push_back(name);
}

bool WorkFolder::Commit(const QString& last, QString& reason) {
  std::vector<const Slot*> order;
  for (const Slot& slot : m_slots)
    if (slot.name != last) order.push_back(&slot);
  for (const Slot& slot : m_slots)
    if (slot.name == last) order.push_back(&slot);

  // The side files first: they can be put back when the folder's cannot take their places.
  std::vector<Placed> placed;
  for (const Slot& slot : m_sideSlots) {
    if (slot.through) continue;
    Done how{};
    int failure = 0;
    if (!PutOne(slot.temporary, slot.target, slot.mode, how, failure)) {
      reason = NotPlaced(slot.target, failure, PutBack(placed));
      return false;
    }
    placed.push_back({slot.temporary, slot.target, how});
  }

  if (!m_staging.isEmpty()) {
    int failure = 0;
    switch (Exchange(order, failure)) {
      case Exchanged::Yes:
        return true;
      case Exchanged::Failed:
        reason = NotPlaced(Encoded(m_folder), failure, PutBack(placed));
        return false;
      case Exchanged::CannotBe:
        break;
    }
  }
  for (const Slot* slot : order) {
    Done how{};
    int failure = 0;
    if (!PutOne(slot->temporary, slot->target, slot->mode, how, failure)) {
      reason = NotPlaced(slot->target, failure, PutBack(placed));
      return false;
    }
    placed.push_back({slot->temporary, slot->target, how});
  }
  // A withdrawn file is moved aside, so that it can be put back like the others until the end.
  std::vector<QByteArray> aside;
  for (const QString& name : m_withdrawn) {
    const QByteArray target = Encoded(m_folder + u'/' + name);
    const QByteArray moved = Encoded(m_folder) + '/' + m_prefix + Encoded(name);
    Step();
    if (std::rename(target.constData(), moved.constData()) != 0) {
      if (errno == ENOENT) continue;
      reason = NotPlaced(target, errno, PutBack(placed));
      return false;
    }
    placed.push_back({target, moved, Done::Moved});
    aside.push_back(moved);
  }
  for (const QByteArray& moved : aside) RemoveFile(moved);
  m_withdrawn.clear();
  return true;
}

WorkFolder::Exchanged WorkFolder::Exchange(const std::vector<const Slot*>& order, int& failure) {
  const QByteArray path = Encoded(m_folder);
  for (const Slot* slot : order) {
    if (slot->target != path + '/' + Encoded(slot->name) ||
        slot->temporary != m_staging + '/' + Encoded(slot->name))
      return Exchanged::CannotBe;
  }
  // What the new result does not replace stays: earlier frames past its own, the user's files.
  bool linked = true;
  ForEachEntry(m_fd, [&](const char* entry) {
    if (std::strncmp(entry, m_prefix.constData(), static_cast<std::size_t>(m_prefix.size())) == 0)
      return true;
    // Anything but a file made there since (a folder in a frame's way, a link) is for the
    // one-by-one way to meet as it always did.
    struct stat info {};
    if (::fstatat(m_fd, entry, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      linked = false;
      return false;
    }
    const QString name = QFile::decodeName(entry);
    for (const Slot* slot : order)
      if (slot->name == name) return true;
    if (std::find(m_withdrawn.begin(), m_withdrawn.end(), name) != m_withdrawn.end()) return true;
    Step();
    linked = ::linkat(m_fd, entry, m_stagingFd, entry, 0) == 0;
    return linked;
  });
  if (!linked) return Exchanged::CannotBe;
  for (const Slot* slot : order)
    if (slot->mode) ::chmod(slot->temporary.constData(), static_cast<mode_t>(*slot->mode));
  struct stat folder {};
  if (::fstat(m_fd, &folder) == 0) {
    if (::geteuid() == 0) ::fchown(m_stagingFd, folder.st_uid, folder.st_gid);
    ::fchmod(m_stagingFd, folder.st_mode & 07777u);
  }
  Step();
  if (::renameat2(AT_FDCWD, m_staging.constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE) !=
      0) {
    failure = errno;
    return failure == EINVAL || failure == ENOSYS || failure == EOPNOTSUPP ? Exchanged::CannotBe
                                                                           : Exchanged::Failed;
  }
  // The earlier folder now has the staging name (and m_fd); the new one is the work folder.
  struct stat staged {};
  const bool earlierThere = ::stat(m_staging.constData(), &staged) == 0 && SameFile(staged, folder);
  if (earlierThere) LeaveEarlierFolder();
  ::close(m_stagingFd);
  m_stagingFd = -1;
  m_staging.clear();
  m_slots.clear();
  return Exchanged::Yes;
}

void WorkFolder::LeaveEarlierFolder() {
  // m_stagingFd is the new work folder now. What the new one holds, replaced or linked in, goes
  // from the earlier one; a file made there after the links were made moves across, so that
  // nothing written into the folder meanwhile is lost.
  ForEachEntry(m_fd, [this](const char* entry) {
    struct stat info {};
    if (::fstatat(m_fd, entry, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
      return true;
    const bool withdrawn = std::find(m_withdrawn.begin(), m_withdrawn.end(),
                                     QFile::decodeName(entry)) != m_withdrawn.end();
    if (withdrawn || std::strncmp(entry, kTemporaryPrefix, std::strlen(kTemporaryPrefix)) == 0 ||
        ::fstatat(m_stagingFd, entry, &info, AT_SYMLINK_NOFOLLOW) == 0)
      ::unlinkat(m_fd, entry, 0);
    else
      ::renameat(m_fd, entry, m_stagingFd, entry);
    return true;
  });
  ::rmdir(m_staging.constData());
}

void WorkFolder::Release() {
  for (const Slot& slot : m_slots) RemoveFile(slot.temporary);
  m_slots.clear();
  m_withdrawn.clear();
  for (const Slot& slot : m_sideSlots)
    if (!slot.through) RemoveFile(slot.temporary);
  m_sideSlots.clear();
  if (m_stagingFd >= 0) ::close(m_stagingFd);
  m_stagingFd = -1;
  if (!m_staging.isEmpty()) RemoveFolderOfFiles(m_staging);
  m_staging.clear();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_locked = false;
}

}  // namespace tessarin
