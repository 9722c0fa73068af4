#include "engine/DecoderCache.h"

#include "engine/FailureReason.h"

#include <QFile>
#include <QImageReader>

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

bool HasClearPixels(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(line[x]) != 0xFF) return true;
  }
  return false;
}

QImage ReadOne(QImageReader& reader, bool gif) {
  QImage image = reader.read();
  ++g_decodedFrames;
  // Qt composes a GIF whose first frame has no transparent colour in an RGB32 picture and then
  // clears disposed areas by writing transparent pixels into it, which RGB32 shows as opaque
  // white where every viewer shows the area transparent. Those are its only pixels without an
  // opaque alpha byte, so the picture is taken for the ARGB32 it really holds.
  if (gif && image.format() == QImage::Format_RGB32 && HasClearPixels(image))
    image.reinterpretAsFormat(QImage::Format_ARGB32);
  return image;
}

// "cannot be decoded as a picture", with the reader's own words when it has any.
Status Undecodable(const QString& path, const QImageReader& reader) {
  const QString words = reader.errorString();
  QString reason = QStringLiteral("%1: cannot be decoded as a picture").arg(path);
  if (!words.isEmpty() && words != QLatin1String("Unknown error"))
    reason += QStringLiteral(" (%1)").arg(words);
  return Fail(UnknownImageFormat, reason);
}

}  // namespace

Decoder::~Decoder() = default;

Status Decoder::Open(const QString& path, std::shared_ptr<Decoder>& decoder) {
  decoder.reset();
  std::shared_ptr<Decoder> fresh(new Decoder);
  fresh->m_path = path;
  fresh->m_file = std::make_unique<QFile>(path);
  if (!fresh->m_file->open(QIODevice::ReadOnly)) {
    return Fail(
        Win32Error,
        fresh->m_file->error() == QFileDevice::PermissionsError
            ? QStringLiteral("%1: cannot be read (permission denied)").arg(path)
            : QStringLiteral("%1: cannot be opened (%2)").arg(path, fresh->m_file->errorString()));
  }
  // Only regular files: a folder cannot be decoded, and a FIFO or device would block or never end.
  struct stat st {};
  if (::fstat(fresh->m_file->handle(), &st) != 0 || !S_ISREG(st.st_mode))
    return Fail(Win32Error, QStringLiteral("%1: is not a regular file").arg(path));
  fresh->m_identity = IdentityOf(st);

  // The reader takes the file name's suffix as a hint and falls back to the content.
  fresh->m_reader = std::make_unique<QImageReader>(fresh->m_file.get());
  if (!fresh->m_reader->canRead()) return Undecodable(path, *fresh->m_reader);
  fresh->m_animated = fresh->m_reader->supportsAnimation();
  fresh->m_gif = fresh->m_reader->format() == "gif";
  if (fresh->m_animated) {
    const int count = fresh->m_reader->imageCount();
    fresh->m_frameCount = count > 0 ? static_cast<std::uint32_t>(count) : 1;
  }
  fresh->m_first = ReadOne(*fresh->m_reader, fresh->m_gif);
  if (fresh->m_first.isNull()) return Undecodable(path, *fresh->m_reader);
  fresh->m_last = fresh->m_first;
  fresh->m_lastIndex = 0;
  fresh->m_next = 1;
  if (fresh->m_frameCount <= 1) {
    // Nothing more to read: let go of the file.
    fresh->m_reader.reset();
    fresh->m_file.reset();
  } else {
    fresh->Park();
  }
  decoder = std::move(fresh);
  return Ok;
}

void Decoder::Park() {
  // Between frames the file is closed, so that holding a decoder holds no file open (a
  // removable disk can be unmounted); the reader keeps its place in it.
  if (!m_file || !m_file->isOpen()) return;
  m_parkedAt = m_file->pos();
  m_file->close();
}

bool Decoder::Resume() {
  if (!m_file) return false;
  if (m_file->isOpen()) return true;
  if (!m_file->open(QIODevice::ReadOnly)) return false;
  // Only the very file decoded so far can be read on.
  struct stat st {};
  if (::fstat(m_file->handle(), &st) != 0 || !(IdentityOf(st) == m_identity) ||
      !m_file->seek(m_parkedAt)) {
    m_file->close();
    return false;
  }
  return true;
}

Status Decoder::Restart() {
  m_reader.reset();
  m_next = 0;
  m_parkedAt = 0;
  if (!m_file) return Win32Error;
  if (m_file->isOpen() && !m_file->seek(0)) return Win32Error;
  m_reader = std::make_unique<QImageReader>(m_file.get());
  return Ok;
}

Status Decoder::Frame(std::uint32_t index, QImage& frame) {
  if (index >= m_frameCount) return InvalidParameter;
  if (index == 0) {
    frame = m_first;
    return Ok;
  }
  if (index == m_lastIndex && !m_last.isNull()) {
    frame = m_last;
    return Ok;
  }
  if (!m_reader || index < m_next) {
    if (const Status status = Restart(); status != Ok) return status;
  }
  if (!Resume()) {
    return Fail(Win32Error,
                QStringLiteral("%1: changed or vanished while its frames were read").arg(m_path));
  }
  while (m_next <= index) {
    QImage image = ReadOne(*m_reader, m_gif);
    if (image.isNull()) {
      const QString words = m_reader->errorString();
      // The reader is spent; the next request starts over.
      m_reader.reset();
      Park();
      return Fail(GenericError, QStringLiteral("%1: frame %2 cannot be decoded (%3)")
                                    .arg(m_path)
                                    .arg(m_next + 1)
                                    .arg(words));
    }
    m_last = std::move(image);
    m_lastIndex = m_next++;
  }
  Park();
  frame = m_last;
  return Ok;
}

Status AcquireDecoder(const QString& path, std::shared_ptr<Decoder>& decoder) {
  decoder.reset();
  if (path.isEmpty()) return InvalidParameter;
  std::lock_guard lock(g_keptMutex);
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  const bool exists = ::stat(native.constData(), &st) == 0;
  const int statErrno = exists ? 0 : errno;
  const auto kept = std::find_if(g_kept.begin(), g_kept.end(),
                                 [&](const auto& candidate) { return candidate->Path() == path; });
  if (kept != g_kept.end()) {
    if (exists && (*kept)->Identity() == IdentityOf(st)) {
      std::rotate(g_kept.begin(), kept, kept + 1);
      decoder = g_kept.front();
      return Ok;
    }
    g_kept.erase(kept);  // the file changed or vanished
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

  std::shared_ptr<Decoder> fresh;
  if (const Status status = Decoder::Open(path, fresh); status != Ok) return status;
  if (fresh->FirstFrame().sizeInBytes() <= kMaxKeptFrameBytes) {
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
