#include "engine/decode/FrameSource.h"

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
  file->Seek(0);
  if (file->Failed())
    return Fail(Win32Error, QStringLiteral("%1: cannot be read").arg(file->Path()));
  if (got >= 4 && std::memcmp(signature, "GIF8", 4) == 0)
    return OpenGifSource(std::move(file), source);
  if (got == 8 && std::memcmp(signature, kPngSignature, 8) == 0)
    return OpenPngSource(std::move(file), source);
  return OpenQtSource(std::move(file), source);
}

}  // namespace

Status OpenFrameSource(std::unique_ptr<ParkedFile> file, unsigned threads,
                       std::unique_ptr<FrameSource>& source) {
  source.reset();
  const Status status = OpenSourceOfFormat(std::move(file), source);
  if (status == Ok) source->SetThreads(threads);
  return status;
}

}  // namespace tessarin::imaging
