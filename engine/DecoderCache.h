#pragma once
// Decoders of picture files, and the one decoder kept between loads.
//
// Most formats reach frame n of an animation only by decoding frames 0..n in order. A
// conversion loads the same file once per frame and selects the next frame each time, so the
// decoders of the last two files loaded are kept, each positioned after the frame it decoded
// last, for as long as its file is unchanged. Only the first frame and the last decoded one are
// held, whatever the frame count, and the file is open only while frames are decoded.

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/FrameSource.h"
#include "engine/Imaging.h"

namespace tessarin::imaging {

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
  bool Animated() const { return m_info.animated; }
  std::uint32_t FrameCount() const { return m_info.frameCount; }
  // Frame delays and loop count, where the format has them.
  const PictureInfo& Info() const { return m_info; }
  const QImage& FirstFrame() const { return m_first; }
  // What data the first frame lacks (damaged or cut off); empty when it is whole.
  const QString& FirstFrameDamage() const { return m_firstDamage; }

  // Frame `index`, composed as the format says, and what data it lacks (empty when whole).
  // Decodes forward from the current position, or from the start when the frame lies behind
  // it. A frame that cannot be decoded at all fails (with its reason recorded), and the frames
  // after it can still be had.
  Status Frame(std::uint32_t index, QImage& frame, QString& damage);

 private:
  Decoder() = default;

  QString m_path;
  FileIdentity m_identity;
  PictureInfo m_info;
  std::unique_ptr<FrameSource> m_source;  // none once every frame is held
  std::uint32_t m_next = 0;               // index of the frame the source gives next
  bool m_spent = false;                   // the source must start over
  QImage m_first;
  QString m_firstDamage;
  QImage m_last;
  QString m_lastDamage;
  std::uint32_t m_lastIndex = 0;
};

// The decoder for the file at `path`: a kept one when the file is the same and unchanged,
// else a new one (which is then kept in place of the least recently used). Fails like a fresh
// load.
Status AcquireDecoder(const QString& path, std::shared_ptr<Decoder>& decoder);

// Drops the kept decoders.
void ClearDecoderCache();

// Frames decoded since the process started: lets tests and benchmarks see how much decoding a
// sequence of operations cost.
std::uint64_t DecodedFrameCount();

// The state of the file an image was decoded from; none for a bitmap made in memory. Two loads
// decoded the same picture only when these agree: a file changed between them gives another.
std::optional<FileIdentity> SourceIdentity(const GpImage* image);

}  // namespace tessarin::imaging
