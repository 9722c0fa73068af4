// The formats Qt's readers decode (JPEG, BMP, WebP, TIFF and the rest): Qt reaches frame n of
// a file only by reading frames 0..n in order, so the reader is kept, positioned after the
// frame it read last.

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <sys/stat.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/FailureReason.h"
#include "engine/core/FrameThreads.h"
#include "engine/decode/FrameSource.h"
#include "engine/decode/JpegBands.h"
#include "engine/decode/MendedBytes.h"

namespace tessarin::imaging {
namespace {

// Bytes of a file read forward in chunks, for a walk over its structure.
class ByteWalk {
 public:
  explicit ByteWalk(ParkedFile& file) : m_file(file) { m_file.Seek(0); }

  // The next byte, or -1 at the end (or when the file cannot be read).
  int Next() {
    if (m_at == m_size && !Refill()) return -1;
    return m_chunk[m_at++];
  }
  // Skips n bytes; false when the file ends first.
  bool Skip(std::int64_t n) {
    const std::int64_t inChunk = std::min<std::int64_t>(n, m_size - m_at);
    m_at += static_cast<std::size_t>(inChunk);
    n -= inChunk;
    if (n == 0) return true;
    if (n > m_file.Left()) return false;
    m_file.Seek(m_file.Position() + n);
    return true;
  }
  // Moves to the next 0xFF byte; false when there is none.
  bool ToNextFF() {
    for (;;) {
      const void* found = std::memchr(m_chunk + m_at, 0xFF, m_size - m_at);
      if (found != nullptr) {
        m_at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - m_chunk);
        return true;
      }
      if (!Refill()) return false;
    }
  }

 private:
  bool Refill() {
    m_size = m_file.Read(m_chunk, sizeof m_chunk);
    m_at = 0;
    return m_size > 0;
  }

  ParkedFile& m_file;
  std::uint8_t m_chunk[16384];
  std::size_t m_size = 0;
  std::size_t m_at = 0;
};

// Qt's JPEG reader says nothing of a file that ends early: it fills the missing rows and
// succeeds. A walk over the markers tells whether the data reaches its end-of-image marker.
// Empty when it does.
QString JpegDamage(ParkedFile& file) {
  ByteWalk bytes(file);
  if (bytes.Next() != 0xFF || bytes.Next() != 0xD8) return {};  // not for us to judge
  const QString cut = QStringLiteral("the file ends before the end of its JPEG data");
  bool inScan = false;
  for (;;) {
    if (inScan && !bytes.ToNextFF()) return cut;
    int marker = bytes.Next();
    if (marker != 0xFF) {
      if (marker < 0) return cut;
      if (!inScan) return {};  // not a marker where one belongs: Qt's reader judged it
      continue;
    }
    do marker = bytes.Next();
    while (marker == 0xFF);
    if (marker < 0) return cut;
    if (marker == 0xD9) return {};
    // Stuffed zero bytes and restart markers belong to the entropy-coded data.
    if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    const int high = bytes.Next();
    const int low = bytes.Next();
    if (low < 0) return cut;
    const int length = high << 8 | low;
    if (length < 2) return {};
    if (!bytes.Skip(length - 2)) return cut;
    inScan = marker == 0xDA;
  }
}

class QtSource final : public FrameSource {
 public:
  static Status Open(std::unique_ptr<ParkedFile> parked, std::unique_ptr<FrameSource>& source);

  Status Next(QImage& frame, QString& damage) override;
  Status Rewind() override;
  void Park() override;
  void SetOptions(const DecodeOptions& options) override;

 private:
  bool Resume();
  bool ReadWhole(std::vector<std::uint8_t>& bytes);
  bool DecodeJpegInBands(QImage& frame, JpegWarnings& warnings);
  // The file as Qt's reader reads it right, held in memory, when it does not read the file
  // itself right (MendedBytes.h).
  void Mend();

  std::unique_ptr<ParkedFile> m_parked;  // the identity, and the bytes for JPEG's check
  std::unique_ptr<QFile> m_file;
  QByteArray m_mended;                     // the file mended, read instead of it; empty for most
  QString m_mendedDamage;                  // what the mended file lacks, told with its last frame
  std::unique_ptr<QBuffer> m_buffer;       // over m_mended
  std::unique_ptr<QImageReader> m_reader;  // declared after the devices: it reads from one
  QByteArray m_format;
  std::uint32_t m_next = 0;  // index of the frame the reader gives next
  qint64 m_parkedAt = 0;     // where the reader stopped in the closed file
};

Status QtSource::Open(std::unique_ptr<ParkedFile> parked, std::unique_ptr<FrameSource>& source) {
  std::unique_ptr<QtSource> qt(new QtSource);
  const QString path = parked->Path();
  qt->m_parked = std::move(parked);
  qt->m_parked->Park();
  qt->m_file = std::make_unique<QFile>(path);
  if (!qt->Resume())
    return Fail(Win32Error, QStringLiteral("%1: changed or vanished while it was read").arg(path));
  qt->Mend();
  // The reader takes the file name's suffix as a hint and falls back to the content.
  qt->m_reader = qt->m_buffer ? std::make_unique<QImageReader>(qt->m_buffer.get())
                              : std::make_unique<QImageReader>(qt->m_file.get());
  if (!qt->m_reader->canRead()) {
    const QString words = qt->m_reader->errorString();
    return Undecodable(path, words == QLatin1String("Unknown error") ? QString() : words);
  }
  qt->m_format = qt->m_reader->format();
  if (qt->m_reader->supportsAnimation()) {
    qt->m_info.animated = true;
    const int count = qt->m_reader->imageCount();
    qt->m_info.frameCount = count > 0 ? static_cast<std::uint32_t>(count) : 1;
    // Qt counts the repeats after the first play, -1 for ever.
    const int loops = qt->m_reader->loopCount();
    qt->m_info.loopCount = loops < 0 ? 0u : static_cast<std::uint32_t>(loops) + 1;
  }
  source = std::move(qt);
  return Ok;
}

void QtSource::SetOptions(const DecodeOptions& options) {
  FrameSource::SetOptions(options);
  // Read from the header only when asked: the reader is still before the first frame.
  if (options.autoOrient && m_next == 0) m_info.orientation = m_reader->transformation();
}

void QtSource::Mend() {
  char head[kBmpHeadBytes] = {};
  m_parked->Seek(0);
  const std::size_t got = m_parked->Read(head, sizeof head);
  // Only the few files that may need it are read whole here.
  const bool bmp = MayMendBmp(QByteArray(head, qsizetype(got)));
  const bool webp = got >= 12 && std::memcmp(head, "RIFF", 4) == 0 &&
                    std::memcmp(head + 8, "WEBP", 4) == 0 &&
                    qFromLittleEndian<std::uint32_t>(head + 4) + std::int64_t{8} > m_parked->Size();
  std::vector<std::uint8_t> bytes;
  if ((!bmp && !webp) || !ReadWhole(bytes)) {
    m_parked->Park();
    return;
  }
  m_parked->Park();
  const QByteArray file =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  const bool mended = bmp ? MendBmp(file, m_mended) : MendCutWebp(file, m_mended, m_mendedDamage);
  if (!mended) {
    m_mended.clear();
    return;
  }
  m_mended.detach();
  m_buffer = std::make_unique<QBuffer>(&m_mended);
  m_buffer->open(QIODevice::ReadOnly);
}

bool QtSource::Resume() {
  if (m_buffer) return true;
  if (m_file->isOpen()) return true;
  if (!m_file->open(QIODevice::ReadOnly)) return false;
  // Only the very file decoded so far can be read on.
  struct stat st {};
  if (::fstat(m_file->handle(), &st) != 0 || !(IdentityOf(st) == m_parked->Identity()) ||
      !m_file->seek(m_parkedAt)) {
    m_file->close();
    return false;
  }
  return true;
}

void QtSource::Park() {
  if (m_buffer || !m_file->isOpen()) return;
  m_parkedAt = m_file->pos();
  m_file->close();
}

Status QtSource::Rewind() {
  m_reader.reset();
  m_next = 0;
  m_parkedAt = 0;
  QIODevice* device = m_buffer ? static_cast<QIODevice*>(m_buffer.get()) : m_file.get();
  if (device->isOpen() && !device->seek(0)) {
    return Fail(Win32Error,
                QStringLiteral("%1: cannot be read from its start again").arg(m_parked->Path()));
  }
  m_reader = std::make_unique<QImageReader>(device, m_format);
  return Ok;
}

Status QtSource::Next(QImage& frame, QString& damage) {
  frame = QImage();
  damage.clear();
  const QString& path = m_parked->Path();
  if (!m_reader || !Resume()) {
    return Fail(Win32Error,
                QStringLiteral("%1: changed or vanished while its frames were read").arg(path));
  }
  const bool jpeg = m_format == "jpeg";
  JpegWarnings warnings;  // what libjpeg warned of, when the bands read the data through
  // Qt's reader gives the frame its profile's colour space; the bands know none.
  if (jpeg && m_next == 0 && !m_options.colourManaged && DecodeJpegInBands(frame, warnings)) {
    ++m_next;
    return Ok;
  }
  // Qt's reader keeps libjpeg's warnings to itself: where the bands did not read the data
  // through, libjpeg reads it again for them, beside the reader's decode when there is a
  // thread for it. A clean file decoded in bands is read only once.
  std::vector<std::uint8_t> bytes;
  const bool readAgain = jpeg && !warnings.readThrough && ReadWhole(bytes);
  m_parked->Park();
  std::thread reading;
  if (readAgain && m_threads > 1)
    StartThread(reading, [&] { warnings = ReadJpegThrough(bytes.data(), bytes.size()); });
  frame = m_reader->read();
  if (reading.joinable())
    reading.join();
  else if (readAgain && !frame.isNull())
    warnings = ReadJpegThrough(bytes.data(), bytes.size());
  if (frame.isNull()) {
    const QString words = m_reader->errorString();
    // The reader is spent; the next request starts over.
    m_reader.reset();
    Park();
    if (m_next == 0)
      return Undecodable(path, words == QLatin1String("Unknown error") ? QString() : words);
    return Fail(
        GenericError,
        QStringLiteral("%1: frame %2 cannot be decoded (%3)").arg(path).arg(m_next + 1).arg(words));
  }
  ++m_next;
  if (m_info.animated) {
    // The reader draws its next frame on the very canvas it handed out, while this one may
    // still be read on another thread: the frame leaves as a copy of its own.
    if (const Status status = FrameOfCanvas(frame, path, frame); status != Ok) return status;
    const int delay = m_reader->nextImageDelay();
    if (m_info.delaysMs.size() < m_next)
      m_info.delaysMs.push_back(delay > 0 ? std::uint32_t(delay) : 0);
  }
  if (m_next == m_info.frameCount) damage = m_mendedDamage;
  if (jpeg) {
    damage = JpegDamage(*m_parked);
    if (!warnings.damage.isEmpty()) {
      damage = damage.isEmpty() ? warnings.damage
                                : QStringLiteral("%1; %2").arg(damage, warnings.damage);
    }
    m_parked->Park();
  }
  return Ok;
}

bool QtSource::ReadWhole(std::vector<std::uint8_t>& bytes) {
  constexpr std::int64_t kMaxFileBytes = std::int64_t{256} << 20;  // held whole while read
  if (m_parked->Size() > kMaxFileBytes) return false;
  bytes.resize(static_cast<std::size_t>(m_parked->Size()));
  m_parked->Seek(0);
  return m_parked->Read(bytes.data(), bytes.size()) == bytes.size();
}

// A whole JPEG is decoded side by side in bands, to the pixels Qt's reader would give; a file
// cut short, or anything else the bands leave alone, goes to Qt's reader.
bool QtSource::DecodeJpegInBands(QImage& frame, JpegWarnings& warnings) {
  if (m_reader->autoTransform() &&
      m_reader->transformation() != QImageIOHandler::TransformationNone)
    return false;
  std::vector<std::uint8_t> bytes;
  const bool whole = JpegDamage(*m_parked).isEmpty() && ReadWhole(bytes);
  m_parked->Park();
  return whole && imaging::DecodeJpegInBands(bytes.data(), bytes.size(), m_threads, MaxFrameBytes(),
                                             frame, &warnings);
}

}  // namespace

Status OpenQtSource(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source) {
  return QtSource::Open(std::move(file), source);
}

}  // namespace tessarin::imaging
