/*
 * Opens a picture, holds its first frame for the decoder's lifetime, and decodes later frames on
 * demand through a source that only steps forward. Open hands out a decoder only after the first
 * frame has decoded. Frame then answers from a held frame or steps the source on, rewinding first
 * when the wanted frame lies behind. It changes the position and the held frame without a lock, so
 * calls on one decoder must not overlap.
 */
#include "engine/decode/Decoder.h"

#include <atomic>

#include "engine/core/FailureReason.h"

namespace tessarin::imaging {
namespace {

std::atomic<std::uint64_t> g_decodedFrames{0};

// Damage is told naming the picture it was found in.
QString Named(const QString& path, const QString& damage) {
  // Empty damage stays empty, because that is what marks a frame as whole.
  return damage.isEmpty() ? damage : QStringLiteral("%1: %2").arg(path, damage);
}

}  // namespace

Decoder::~Decoder() = default;

Status Decoder::Probe(const QString& path, PictureInfo& info, FileIdentity& identity) {
  std::unique_ptr<ParkedFile> file;
  if (const Status status = ParkedFile::Open(path, file); status != Ok) return status;
  // Read before the file is moved into the source, so it is filled in even when opening the source
  // then fails.
  identity = file->Identity();
  std::unique_ptr<FrameSource> source;
  if (const Status status = OpenFrameSource(std::move(file), 1, source); status != Ok)
    return status;
  info = source->Info();
  return Ok;
}

Status Decoder::Open(const QString& path, unsigned threads, std::shared_ptr<Decoder>& decoder,
                     const DecodeOptions& options) {
  decoder.reset();
  std::unique_ptr<ParkedFile> file;
  if (const Status status = ParkedFile::Open(path, file); status != Ok) return status;
  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<Decoder> fresh(new Decoder);
  fresh->m_path = path;
  fresh->m_identity = file->Identity();
  fresh->m_options = options;
  if (const Status status = OpenFrameSource(std::move(file), threads, fresh->m_source, options);
      status != Ok)
    return status;
  fresh->m_info = fresh->m_source->Info();

  QImage first;
  QString damage;
  const Status status = fresh->m_source->Next(first, damage);
  // Counted before the status is checked, so failed attempts count too.
  ++g_decodedFrames;
  if (status != Ok) return status;
  if (first.isNull()) return Undecodable(path, damage);
  ShowAsAsked(first, options, fresh->m_info.orientation);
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
  if (index >= m_info.frameCount) {
    return Fail(InvalidParameter, QStringLiteral("%1: has no frame %2 (it holds %3)")
                                      .arg(m_path)
                                      .arg(index + 1)
                                      .arg(m_info.frameCount));
  }
  if (index == 0) {
    frame = m_first;
    damage = m_firstDamage;
    return Ok;
  }
  // m_lastIndex starts at 0 and outlives a failed decode, so only a non-null m_last shows that a
  // frame is held.
  if (index == m_lastIndex && !m_last.isNull()) {
    frame = m_last;
    damage = m_lastDamage;
    return Ok;
  }
  if (!m_source) {
    return Fail(InvalidParameter,
                QStringLiteral("%1: frame %2 can no longer be decoded").arg(m_path).arg(index + 1));
  }
  // With frame 5 decoded last, m_next is 6: asking for 7 decodes 6 and 7, while asking for 3
  // rewinds and decodes 0 to 3.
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
  // A null image with Ok does not stop the loop, so an undecodable frame on the way does not block
  // the ones after it.
  while (m_next <= index) {
    const Status status = m_source->Next(image, lack);
    ++g_decodedFrames;
    if (status != Ok) {
      // The source cannot go on after a failure, so the next call that needs it rewinds first.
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
  ShowAsAsked(image, m_options, m_info.orientation);
  m_last = image;
  m_lastDamage = Named(m_path, lack);
  m_lastIndex = index;
  frame = std::move(image);
  damage = m_lastDamage;
  return Ok;
}

std::uint64_t DecodedFrameCount() { return g_decodedFrames.load(); }

}  // namespace tessarin::imaging
