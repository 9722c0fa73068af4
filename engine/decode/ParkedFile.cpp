/*
 * Reads a regular file through one buffer and lets its descriptor be closed and reopened between
 * reads. Open records the file's identity; Read copies from the buffer and calls Fill when the
 * position lies outside it, and Fill reopens a parked file through Resume. Resume compares
 * identities, so bytes of two different states of a file are not mixed. A failed read or resume
 * sets m_failed for good.
 */
#include "engine/decode/ParkedFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/core/FailureReason.h"

namespace tessarin::imaging {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} << 10;

// Tries again when a signal interrupts the call; on failure errno is left for the caller to read.
int OpenReadOnly(const QByteArray& native) {
  int fd;
  do {
    fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.mtimeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.mtimeNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  id.ctimeSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  id.ctimeNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  return id;
}

ParkedFile::~ParkedFile() { Park(); }

Status ParkedFile::Open(const QString& path, std::unique_ptr<ParkedFile>& file) {
  file.reset();
  std::unique_ptr<ParkedFile> opened(new ParkedFile);
  opened->m_path = path;
  opened->m_native = QFile::encodeName(path);
  opened->m_fd = OpenReadOnly(opened->m_native);
  if (opened->m_fd < 0) {
    // Saved at once, since building the message may change errno.
    const int openErrno = errno;
    return Fail(
        Win32Error,
        openErrno == EACCES || openErrno == EPERM
            ? QStringLiteral("%1: cannot be read (permission denied)").arg(path)
            : QStringLiteral("%1: cannot be opened (%2)").arg(path, SystemError(openErrno)));
  }
  // Only regular files: a folder cannot be decoded, and a FIFO or device would block or never end.
  struct stat st {};
  if (::fstat(opened->m_fd, &st) != 0 || !S_ISREG(st.st_mode))
    return Fail(Win32Error, QStringLiteral("%1: is not a regular file").arg(path));
  // Taken from the open descriptor, not the path, so it describes the very file being read. On the
  // failures above, the destructor of `opened` closes the descriptor.
  opened->m_identity = IdentityOf(st);
  opened->m_buffer.resize(kBufferBytes);
  file = std::move(opened);
  return Ok;
}

// The buffer is marked empty first, so a failure leaves no stale bytes to serve. True with nothing
// buffered means the end of the file. pread takes its own offset, so a reopened descriptor needs
// no seek.
bool ParkedFile::Fill(std::int64_t at) {
  m_bufferAt = at;
  m_buffered = 0;
  if (m_fd < 0 && !Resume()) return false;
  ssize_t got;
  do {
    got = ::pread(m_fd, m_buffer.data(), m_buffer.size(), static_cast<off_t>(at));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    m_failed = true;
    return false;
  }
  m_buffered = static_cast<std::size_t>(got);
  return true;
}

// With 65536 bytes buffered from offset 0 and the position at 65530, a read of 10 copies 6,
// refills at 65536 and copies 4.
std::size_t ParkedFile::Read(void* into, std::size_t length) {
  auto* out = static_cast<std::uint8_t*>(into);
  std::size_t done = 0;
  m_atEnd = false;
  while (done < length) {
    const std::int64_t offset = m_position - m_bufferAt;
    if (offset < 0 || offset >= static_cast<std::int64_t>(m_buffered)) {
      if (m_failed || !Fill(m_position)) return done;
      if (m_buffered == 0) {
        m_atEnd = true;
        return done;
      }
      continue;
    }
    const std::size_t run = std::min(length - done, m_buffered - static_cast<std::size_t>(offset));
    std::memcpy(out + done, m_buffer.data() + offset, run);
    done += run;
    m_position += static_cast<std::int64_t>(run);
  }
  return done;
}

// The buffer stays, so a seek within it costs no file access.
void ParkedFile::Seek(std::int64_t position) {
  m_position = position;
  m_atEnd = false;
}

void ParkedFile::Park() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

// After one failure it does not try again, even if the old file comes back.
bool ParkedFile::Resume() {
  if (m_fd >= 0) return true;
  if (m_failed) return false;
  m_fd = OpenReadOnly(m_native);
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !(IdentityOf(st) == m_identity)) {
    Park();
    m_failed = true;
    return false;
  }
  return true;
}

}  // namespace tessarin::imaging
