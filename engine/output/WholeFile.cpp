/*
 * Empties the file, writes the buffer and flushes, stopping at the first failure; a partly written
 * file is left there.
 */
#include "engine/output/WholeFile.h"

#include <QFile>

namespace tessarin {

bool WriteWholeFile(const QString& path, const char* data, std::size_t size, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size) || !file.flush()) {
    error = file.errorString();
    return false;
  }
  file.close();
  // close() returns nothing, so its failure shows only here.
  if (file.error() != QFileDevice::NoError) {
    error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace tessarin
