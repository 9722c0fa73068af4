#pragma once
// The readers of one format's frames behind the kept decoder, and the file they read from.
//
// GIF goes through giflib and PNG (with APNG) through libspng, each composing its frames
// itself; every other format through Qt's readers.

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/Status.h"

struct stat;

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
FileIdentity IdentityOf(const struct stat& st);

// A picture file read through a buffer. Between frames it is parked: closed, so that a kept
// decoder holds no file open (a removable disk can be unmounted), and read on afterwards only
// while it is the very file first opened.
class ParkedFile {
 public:
  ~ParkedFile();
  ParkedFile(const ParkedFile&) = delete;
  ParkedFile& operator=(const ParkedFile&) = delete;

  // Opens a regular file; fails with its reason recorded.
  static Status Open(const QString& path, std::unique_ptr<ParkedFile>& file);

  const QString& Path() const { return m_path; }
  const FileIdentity& Identity() const { return m_identity; }
  std::int64_t Size() const { return m_identity.size; }

  // Up to `length` bytes from the current position; fewer at the end of the file or when it
  // cannot be read (AtEnd, Failed tell which).
  std::size_t Read(void* into, std::size_t length);
  void Seek(std::int64_t position);
  std::int64_t Position() const { return m_position; }
  std::int64_t Left() const { return m_identity.size - m_position; }
  // The last read stopped at the end of the file.
  bool AtEnd() const { return m_atEnd; }
  // A read failed, or the file changed or vanished while parked.
  bool Failed() const { return m_failed; }

  void Park();
  // False when the file is no longer the one first opened.
  bool Resume();

 private:
  ParkedFile() = default;
  bool Fill(std::int64_t at);

  QString m_path;
  QByteArray m_native;
  int m_fd = -1;
  FileIdentity m_identity;
  std::int64_t m_position = 0;
  std::vector<std::uint8_t> m_buffer;
  std::int64_t m_bufferAt = 0;  // file offset of m_buffer[0]
  std::size_t m_buffered = 0;
  bool m_atEnd = false;
  bool m_failed = false;
};

// What a picture holds beyond its first frame, known once it is opened.
struct PictureInfo {
  std::uint32_t frameCount = 1;
  bool animated = false;  // its frames are the steps of an animation
  // Per frame, in 1/100 s, as a GIF or APNG gives them; empty for formats without delays.
  std::vector<std::uint32_t> delays;
  // Per frame, in milliseconds, for the formats that give them so (Qt's animated readers):
  // known frame by frame as the frames are decoded.
  std::vector<std::uint32_t> delaysMs;
  // How often the animation plays as the file says it (0: forever); none when it says nothing.
  std::optional<std::uint32_t> loopCount;
};

// The frames of one file, decoded in order.
class FrameSource {
 public:
  virtual ~FrameSource() = default;

  const PictureInfo& Info() const { return m_info; }

  // Decodes the next frame and moves past it.
  //  Ok, `frame` not null: the frame as shown; `damage` says what data it lacked, if any.
  //  Ok, `frame` null: this frame cannot be decoded at all (`damage` says why); the source
  //    has moved past it and the frames after it follow.
  //  anything else: the source cannot go on until it is rewound (the reason is recorded).
  virtual Status Next(QImage& frame, QString& damage) = 0;
  // Back to the first frame.
  virtual Status Rewind() = 0;
  // Lets go of the file until the next frame is asked for.
  virtual void Park() = 0;

  // The threads one frame's decoding may use (a still decoded in bands); 1 by default.
  void SetThreads(unsigned threads) { m_threads = threads > 0 ? threads : 1; }

 protected:
  PictureInfo m_info;
  unsigned m_threads = 1;
};

// The reader for the file's format, its first frame not yet decoded; fails with the reason
// recorded when the file is none of the formats or its header cannot be read.
// threads: as SetThreads.
Status OpenFrameSource(std::unique_ptr<ParkedFile> file, unsigned threads,
                       std::unique_ptr<FrameSource>& source);

// The readers of each kind; each takes the file positioned at its start.
Status OpenGifSource(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source);
Status OpenPngSource(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source);
Status OpenQtSource(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source);

// "PATH: cannot be decoded as a picture (WORDS)", recorded as the reason of the failure.
Status Undecodable(const QString& path, const QString& words);

// How large a decoded frame may be, in bytes: the decoders' allocation limit.
std::int64_t MaxFrameBytes();

// A transparent ARGB32 image whose memory is not touched until it is drawn on, so that a
// header declaring a vast picture costs nothing until its pixels are there; null when it
// cannot be had or is larger than MaxFrameBytes.
QImage ClearCanvas(int width, int height);

// The frame an animation's canvas shows now, as `frame`: a copy of its own, since the canvas
// is drawn on for the next frame while this one may still be read on another thread, and a
// shared image's own check for sharing is no fence.
Status FrameOfCanvas(const QImage& canvas, const QString& path, QImage& frame);

}  // namespace tessarin::imaging
