#pragma once
// A picture's first frame made small enough to show in an area of a given size, for previews.
// Safe on any thread: it decodes through a decoder of its own, never one kept for conversions.

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "engine/decode/Decoder.h"
#include "engine/imaging/Imaging.h"

namespace tessarin::imaging {

struct PreviewPicture {
  Status status = GenericError;
  QSize size;    // the picture's own size, when it was read
  QImage image;  // RGB888, transparency over black, no larger than the area asked for
};

// Decodes the first frame of the file at `path` for an area of `fit` pixels: JPEG at the
// decoder's reduced scale (QImageReader::setScaledSize), every other format whole and then
// shrunk. Each side is shrunk only when it is longer than the area's; an empty `fit` keeps the
// picture's size. `cancelled` is asked between the steps; once it says yes, the result is
// Aborted.
PreviewPicture DecodePreview(const QString& path, QSize fit,
                             const std::function<bool()>& cancelled = {});

// The identity of a regular file, or none for anything else (missing, a folder, a device).
std::optional<FileIdentity> RegularFileIdentity(const QString& path);

// Previews decoded since the process started, for tests and benchmarks.
std::uint64_t PreviewDecodeCount();

}  // namespace tessarin::imaging
