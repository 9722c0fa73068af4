#pragma once
// The decoder of one picture file: its first frame, and the frames after it in order.
//
// Most formats reach frame n of an animation only by decoding frames 0..n in order, so a
// decoder stays positioned after the frame it decoded last. Only the first frame and the last
// decoded one are held, whatever the frame count, and the file is open only while frames are
// decoded.

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

#include "engine/core/Status.h"
#include "engine/decode/FrameSource.h"

namespace tessarin::imaging {

class Decoder {
 public:
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Opens the file and decodes its first frame; `threads` as FrameSource::SetThreads. Every
  // frame is shown as `options` ask.
  static Status Open(const QString& path, unsigned threads, std::shared_ptr<Decoder>& decoder,
                     const DecodeOptions& options = {});
  // What the file holds (its frames, delays, loop count) without decoding any of it: the
  // header of every frame source is read at its opening.
  static Status Probe(const QString& path, PictureInfo& info, FileIdentity& identity);

  const QString& Path() const { return m_path; }
  const FileIdentity& Identity() const { return m_identity; }
  // True for formats whose frames are the steps of an animation.
  bool Animated() const { return m_info.animated; }
  std::uint32_t FrameCount() const { return m_info.frameCount; }
  // Frame delays and loop count, where the format has them. Delays that a format gives only
  // frame by frame are there for the frames decoded so far.
  const PictureInfo& Info() const { return m_source ? m_source->Info() : m_info; }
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
  DecodeOptions m_options;
  std::unique_ptr<FrameSource> m_source;  // none once every frame is held
  std::uint32_t m_next = 0;               // index of the frame the source gives next
  bool m_spent = false;                   // the source must start over
  QImage m_first;
  QString m_firstDamage;
  QImage m_last;
  QString m_lastDamage;
  std::uint32_t m_lastIndex = 0;
};

// Frames decoded since the process started: lets tests and benchmarks see how much decoding a
// sequence of operations cost.
std::uint64_t DecodedFrameCount();

}  // namespace tessarin::imaging
