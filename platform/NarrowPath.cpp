#include "platform/NarrowPath.h"

#include <QFile>

#include <cstring>

namespace tessarin {

void ToNarrowPath(const QString& path, NarrowPath& narrow) {
  const QByteArray encoded = QFile::encodeName(path);
  const auto length = static_cast<std::size_t>(encoded.size());
  // An embedded zero would also name another file.
  if (length + 1 > narrow.size() || encoded.contains('\0')) {
    narrow[0] = '\0';
    return;
  }
  std::memcpy(narrow.data(), encoded.constData(), length);
  narrow[length] = '\0';
}

}  // namespace tessarin
