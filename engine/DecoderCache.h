#pragma once
// Decoders of picture files, and the one decoder kept between loads.
//
// Qt reaches frame n of an animation only by decoding frames 0..n in order. A conversion loads
// the same file once per frame and selects the next frame each time, so the decoders of the
// last two files loaded are kept, each positioned after the frame it decoded last, for as long
// as its file is unchanged. Only the first frame and the last decoded one are held, whatever the
// frame count, and the file is open only while frames are decoded.

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

#include "engine/Imaging.h"

class QFile;
class QImageReader;

namespace tessarin::imaging {

// What tells one state of a file from another without reading it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  std::int64_t mtimeNanoseconds = 0;
  std::int64_t ctimeSeconds = 0;
  std::int64_t ctimeNanoseconds = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class Decoder {
 public:
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Opens the file and decodes its first frame.
  static Status Open(const QString& path, std::shared_ptr<Decoder>& decoder);

  const QString& Path() const { return m_path; }
  const FileIdentity& Identity() const { return m_identity; }
  // True for formats whose frames are the steps of an animation.
  bool Animated() const { return m_animated; }
  std::uint32_t FrameCount() const { return m_frameCount; }
  const QImage& FirstFrame() const { return m_first; }

  // Frame `index`, composed as the format says. Decodes forward from the current position,
  // or from the start when the frame lies behind it.
  Status Frame(std::uint32_t index, QImage& frame);

 private:
  Decoder() = default;
  Status Restart();
  void Park();
  bool Resume();

  QString m_path;
  FileIdentity m_identity;
  bool m_animated = false;
  bool m_gif = false;  // its frames need Qt's cleared pixels read as transparent
  std::uint32_t m_frameCount = 1;
  std::unique_ptr<QFile> m_file;
  std::unique_ptr<QImageReader> m_reader;  // declared after m_file: it reads from it
  std::uint32_t m_next = 0;                // index of the frame the reader gives next
  qint64 m_parkedAt = 0;                   // where the reader stopped in the closed file
  QImage m_first;
  QImage m_last;
  std::uint32_t m_lastIndex = 0;
};

// The decoder for the file at `path`: a kept one when the file is the same and unchanged,
// else a new one (which is then kept in place of the least recently used). Fails like a fresh
// load.
Status AcquireDecoder(const QString& path, std::shared_ptr<Decoder>& decoder);

// Drops the kept decoders.
void ClearDecoderCache();

// Frames decoded by Qt's readers since the process started: lets tests and benchmarks see how
// much decoding a sequence of operations cost.
std::uint64_t DecodedFrameCount();

}  // namespace tessarin::imaging
