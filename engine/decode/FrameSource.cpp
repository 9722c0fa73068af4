/*
 * Chooses a frame reader by a file's first bytes, not its name, and turns decoded frames into the
 * form asked for. Threads and options are set once a reader exists, before it decodes any frame.
 * ShowAsAsked works on one finished frame at a time and keeps no state.
 */
#include "engine/decode/FrameSource.h"

#include <QColorSpace>
#include <QTransform>

#include <cstring>

#include "engine/core/FailureReason.h"

namespace tessarin::imaging {

Status Undecodable(const QString& path, const QString& words) {
  QString reason = QStringLiteral("%1: cannot be decoded as a picture").arg(path);
  if (!words.isEmpty()) reason += QStringLiteral(" (%1)").arg(words);
  return Fail(UnknownImageFormat, reason);
}

namespace {

Status OpenSourceOfFormat(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source) {
  char signature[8] = {};
  const std::size_t got = file->Read(signature, sizeof signature);
  // The readers expect the file at its start, so the bytes read for the signature are given back.
  file->Seek(0);
  if (file->Failed())
    return Fail(Win32Error, QStringLiteral("%1: cannot be read").arg(file->Path()));
  if (got >= 4 && std::memcmp(signature, "GIF8", 4) == 0)
    return OpenGifSource(std::move(file), source);
  // A file shorter than eight bytes cannot match here and falls through to Qt's readers.
  if (got == 8 && std::memcmp(signature, kPngSignature, 8) == 0)
    return OpenPngSource(std::move(file), source);
  return OpenQtSource(std::move(file), source);
}

}  // namespace

Status OpenFrameSource(std::unique_ptr<ParkedFile> file, unsigned threads,
                       std::unique_ptr<FrameSource>& source, const DecodeOptions& options) {
  source.reset();
  const Status status = OpenSourceOfFormat(std::move(file), source);
  if (status == Ok) {
    source->SetThreads(threads);
    source->SetOptions(options);
  }
  return status;
}

void ShowAsAsked(QImage& frame, const DecodeOptions& options,
                 QImageIOHandler::Transformations orientation) {
  if (frame.isNull()) return;
  // A frame without a valid colour space is left as it is, and one already in sRGB is spared the
  // conversion.
  if (options.colourManaged && frame.colorSpace().isValid() &&
      frame.colorSpace() != QColorSpace(QColorSpace::SRgb))
    frame.convertToColorSpace(QColorSpace::SRgb);
  if (!options.autoOrient || orientation == QImageIOHandler::TransformationNone) return;
  // Qt's own order: mirrored first, then turned a quarter clockwise.
  const bool mirror = orientation.testFlag(QImageIOHandler::TransformationMirror);
  const bool flip = orientation.testFlag(QImageIOHandler::TransformationFlip);
  // Mirror swaps left and right, flip swaps top and bottom; both together make a half turn, which
  // the quarter turn below extends to 270 degrees.
  if (mirror || flip) frame = std::move(frame).mirrored(mirror, flip);
  if (orientation.testFlag(QImageIOHandler::TransformationRotate90))
    frame = frame.transformed(QTransform().rotate(90));
}

}  // namespace tessarin::imaging
