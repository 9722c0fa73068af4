#pragma once
// The readers of one format's frames behind a decoder.
//
// GIF goes through giflib and PNG (with APNG) through libspng, each composing its frames
// itself; every other format through Qt's readers.

#include <QImage>
#include <QImageIOHandler>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/Status.h"
#include "engine/decode/Canvas.h"
#include "engine/decode/ParkedFile.h"

namespace tessarin::imaging {

// How frames are shown beyond what the file's pixels say, when asked; by default, as stored.
struct DecodeOptions {
  bool autoOrient = false;     // turned as the file's EXIF orientation says
  bool colourManaged = false;  // from the file's ICC profile into sRGB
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
  // How many times the animation plays as the file says it (0: for ever), whatever the
  // format counts (a GIF's loop extension counts the plays after the first, as browsers take
  // it); none when it says nothing.
  std::optional<std::uint32_t> loopCount;
  // How the stored pixels are to be turned to be seen upright (its EXIF orientation).
  QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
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
  // With colourManaged, every frame comes with the colour space its file's profile gives it.
  virtual void SetOptions(const DecodeOptions& options) { m_options = options; }

 protected:
  PictureInfo m_info;
  unsigned m_threads = 1;
  DecodeOptions m_options;
};

// The reader for the file's format, its first frame not yet decoded; fails with the reason
// recorded when the file is none of the formats or its header cannot be read.
// threads, options: as SetThreads, SetOptions.
Status OpenFrameSource(std::unique_ptr<ParkedFile> file, unsigned threads,
                       std::unique_ptr<FrameSource>& source, const DecodeOptions& options = {});

// The frame as `options` ask it to be shown: turned upright as `orientation` says, and from
// the colour space it comes with into sRGB.
void ShowAsAsked(QImage& frame, const DecodeOptions& options,
                 QImageIOHandler::Transformations orientation);

// A PNG file's first eight bytes (and a terminating zero).
inline constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// The readers of each kind; each takes the file positioned at its start.
Status OpenGifSource(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source);
Status OpenPngSource(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source);
Status OpenQtSource(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source);

// "PATH: cannot be decoded as a picture (WORDS)", recorded as the reason of the failure.
Status Undecodable(const QString& path, const QString& words);

}  // namespace tessarin::imaging
