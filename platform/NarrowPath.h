#pragma once
// Paths for the C runtime's file functions.

#include <QString>

#include <array>

#include "platform/Paths.h"

namespace tessarin {

using NarrowPath = std::array<char, MAX_PATH>;

// The path in the file-system encoding (UTF-8), zero-terminated, in a buffer the caller has
// zeroed. A path whose narrow form does not fit is left out entirely (an empty string, so an
// open fails) rather than cut into the name of some other file.
void ToNarrowPath(const QString& path, NarrowPath& narrow);

}  // namespace tessarin
