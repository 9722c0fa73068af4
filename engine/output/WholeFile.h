#pragma once
// A small file of the result written in one go, with every way it can fail told.

#include <QString>

#include <cstddef>

namespace tessarin {

// Writes `size` bytes as the whole of `path`; false, with the system's words in `error`, when
// any of them did not reach the file (a full disk shows at the flush or the close).
bool WriteWholeFile(const QString& path, const char* data, std::size_t size, QString& error);

}  // namespace tessarin
