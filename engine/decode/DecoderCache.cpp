#include "engine/decode/DecoderCache.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "engine/core/FailureReason.h"

namespace tessarin::imaging {
namespace {

// A kept decoder holds two frames; beyond this size per frame (64 megapixels), a picture is
// not kept. A run's cache goes when the run ends, so what is kept while it runs (a large photo
// decoded once instead of twice) is not held by an idle program.
constexpr qsizetype kMaxKeptFrameBytes = qsizetype{256} << 20;

// Two, because a file dialog's selection moving from one picture to the next shows the old
// and the new one in turn.
constexpr std::size_t kKeptDecoders = 2;

}  // namespace

Status RegularFile(const QString& path, FileIdentity& identity) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    const int statErrno = errno;
    return Fail(Win32Error,
                statErrno == ENOENT || statErrno == ENOTDIR
                    ? QStringLiteral("%1: no such file").arg(path)
                    : QStringLiteral("%1: cannot be read (%2)").arg(path, SystemError(statErrno)));
  }
  if (S_ISDIR(st.st_mode))
    return Fail(Win32Error, QStringLiteral("%1: is a directory, not a picture").arg(path));
  if (!S_ISREG(st.st_mode))
    return Fail(Win32Error, QStringLiteral("%1: is not a regular file").arg(path));
  identity = IdentityOf(st);
  return Ok;
}

Status DecoderCache::Acquire(const QString& path, std::shared_ptr<Decoder>& decoder) {
  decoder.reset();
  if (path.isEmpty()) return Fail(InvalidParameter, QStringLiteral("no picture was named"));
  FileIdentity identity;
  const Status regular = RegularFile(path, identity);
  {
    std::lock_guard lock(m_mutex);
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(), [&](const auto& candidate) {
      return candidate->Path() == path;
    });
    if (kept != m_kept.end()) {
      if (regular == Ok && (*kept)->Identity() == identity) {
        std::rotate(m_kept.begin(), kept, kept + 1);
        decoder = m_kept.front();
        return Ok;
      }
      m_kept.erase(kept);  // the file changed or vanished
    }
  }
  if (regular != Ok) return regular;

  // Decoded outside the lock, so that the files a sequence decodes ahead go side by side.
  std::shared_ptr<Decoder> fresh;
  if (const Status status = Decoder::Open(path, m_threads, fresh, m_options); status != Ok)
    return status;
  if (fresh->FirstFrame().sizeInBytes() <= kMaxKeptFrameBytes) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_kept, [&](const auto& candidate) { return candidate->Path() == path; });
    m_kept.insert(m_kept.begin(), fresh);
    if (m_kept.size() > kKeptDecoders) m_kept.pop_back();
  }
  decoder = std::move(fresh);
  return Ok;
}

void DecoderCache::Clear() {
  std::lock_guard lock(m_mutex);
  m_kept.clear();
}

}  // namespace tessarin::imaging
