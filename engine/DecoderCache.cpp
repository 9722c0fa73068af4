#include "engine/DecoderCache.h"

#include "engine/FailureReason.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

namespace tessarin::imaging {
namespace {

// A kept decoder holds two frames; beyond this size per frame (64 megapixels), a picture is
// not kept. The conversion run lets go of its decoder when it ends, so what is kept while it
// runs (a large photo decoded once instead of twice) is not held by an idle program.
constexpr qsizetype kMaxKeptFrameBytes = qsizetype{256} << 20;

std::atomic<std::uint64_t> g_decodedFrames{0};

std::mutex g_keptMutex;
// Most recently used first. Two, because a file dialog's selection moving from one picture to
// the next previews the old and the new one in turn.
constexpr std::size_t kKeptDecoders = 2;
std::vector<std::shared_ptr<Decoder>> g_kept;

// Damage is told naming the picture it was found in.
QString Named(const QString& path, const QString& damage) {
  return damage.isEmpty() ? damage : QStringLiteral("%1: %2").arg(path, damage);
}

}  // namespace

Decoder::~Decoder() = default;

Status Decoder::Open(const QString& path, std::shared_ptr<Decoder>& decoder) {
  decoder.reset();
  std::unique_ptr<ParkedFile> file;
  if (const Status status = ParkedFile::Open(path, file); status != Ok) return status;
  std::shared_ptr<Decoder> fresh(new Decoder);
  fresh->m_path = path;
  fresh->m_identity = file->Identity();
  if (const Status status = OpenFrameSource(std::move(file), fresh->m_source); status != Ok)
    return status;
  fresh->m_info = fresh->m_source->Info();

  QImage first;
  QString damage;
  const Status status = fresh->m_source->Next(first, damage);
  ++g_decodedFrames;
  if (status != Ok) return status;
  if (first.isNull()) return Undecodable(path, damage);
  fresh->m_first = std::move(first);
  fresh->m_firstDamage = Named(path, damage);
  fresh->m_next = 1;
  if (fresh->m_info.frameCount <= 1)
    fresh->m_source.reset();  // nothing more to read: let go of the file and the reader
  else
    fresh->m_source->Park();
  decoder = std::move(fresh);
  return Ok;
}

Status Decoder::Frame(std::uint32_t index, QImage& frame, QString& damage) {
  if (index >= m_info.frameCount) return InvalidParameter;
  if (index == 0) {
    frame = m_first;
    damage = m_firstDamage;
    return Ok;
  }
  if (index == m_lastIndex && !m_last.isNull()) {
    frame = m_last;
    damage = m_lastDamage;
    return Ok;
  }
  if (!m_source) return InvalidParameter;
  if (m_spent || index < m_next) {
    if (const Status status = m_source->Rewind(); status != Ok) return status;
    m_next = 0;
    m_spent = false;
  }
  // No hold on the frame the source composes the next one from, so that it is drawn on in
  // place instead of copied.
  m_last = QImage();
  m_lastDamage.clear();
  QImage image;
  QString lack;
  while (m_next <= index) {
    const Status status = m_source->Next(image, lack);
    ++g_decodedFrames;
    if (status != Ok) {
      m_spent = true;
      m_source->Park();
      return status;
    }
    ++m_next;
  }
  m_source->Park();
  if (image.isNull()) {
    return Fail(
        GenericError,
        QStringLiteral("%1: frame %2 cannot be decoded (%3)").arg(m_path).arg(index + 1).arg(lack));
  }
  m_last = image;
  m_lastDamage = Named(m_path, lack);
  m_lastIndex = index;
  frame = std::move(image);
  damage = m_lastDamage;
  return Ok;
}

Status AcquireDecoder(const QString& path, std::shared_ptr<Decoder>& decoder) {
  decoder.reset();
  if (path.isEmpty()) return InvalidParameter;
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  const bool exists = ::stat(native.constData(), &st) == 0;
  const int statErrno = exists ? 0 : errno;
  {
    std::lock_guard lock(g_keptMutex);
    const auto kept = std::find_if(g_kept.begin(), g_kept.end(), [&](const auto& candidate) {
      return candidate->Path() == path;
    });
    if (kept != g_kept.end()) {
      if (exists && (*kept)->Identity() == IdentityOf(st)) {
        std::rotate(g_kept.begin(), kept, kept + 1);
        decoder = g_kept.front();
        return Ok;
      }
      g_kept.erase(kept);  // the file changed or vanished
    }
  }
  if (!exists) {
    return Fail(Win32Error,
                statErrno == ENOENT || statErrno == ENOTDIR
                    ? QStringLiteral("%1: no such file").arg(path)
                    : QStringLiteral("%1: cannot be read (%2)").arg(path, SystemError(statErrno)));
  }
  if (S_ISDIR(st.st_mode))
    return Fail(Win32Error, QStringLiteral("%1: is a directory, not a picture").arg(path));
  if (!S_ISREG(st.st_mode))
    return Fail(Win32Error, QStringLiteral("%1: is not a regular file").arg(path));

  // Decoded outside the lock, so that the files a sequence decodes ahead go side by side.
  std::shared_ptr<Decoder> fresh;
  if (const Status status = Decoder::Open(path, fresh); status != Ok) return status;
  if (fresh->FirstFrame().sizeInBytes() <= kMaxKeptFrameBytes) {
    std::lock_guard lock(g_keptMutex);
    std::erase_if(g_kept, [&](const auto& candidate) { return candidate->Path() == path; });
    g_kept.insert(g_kept.begin(), fresh);
    if (g_kept.size() > kKeptDecoders) g_kept.pop_back();
  }
  decoder = std::move(fresh);
  return Ok;
}

void ClearDecoderCache() {
  std::lock_guard lock(g_keptMutex);
  g_kept.clear();
}

std::uint64_t DecodedFrameCount() { return g_decodedFrames.load(); }

}  // namespace tessarin::imaging
