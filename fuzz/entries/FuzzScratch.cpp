#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/core/ProcessTuning.h"
#include "engine/imaging/Imaging.h"
#include "fuzz/entries/FuzzEntries.h"

namespace tessarin::fuzzing {

void StartImaging(int allocationLimitMb) {
  static const bool started = [] {
    std::uintptr_t token = 0;
    TuneProcess();
    GdiplusStartupInput input;
    GdiplusStartup(&token, &input, nullptr);
    return true;
  }();
  (void)started;
  QImageReader::setAllocationLimit(allocationLimitMb);
}

const QString& ScratchDir() {
  static const std::unique_ptr<QTemporaryDir> dir = [] {
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() &&
                                 QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                             ? QStringLiteral("/dev/shm")
                             : QDir::tempPath();
    auto made = std::make_unique<QTemporaryDir>(base + QStringLiteral("/tessarin-fuzz-XXXXXX"));
    if (!made->isValid()) {
      std::fprintf(stderr, "fuzz: no scratch folder under %s\n", qPrintable(base));
      std::abort();
    }
    return made;
  }();
  static const QString path = dir->path();
  return path;
}

bool WriteInputFile(const QString& path, const std::uint8_t* data, std::size_t size) {
  // A new file (a new inode) each time: two inputs of one size written within one tick of a
  // coarse file clock would otherwise look like one unchanged file to the decoder cache.
  const QByteArray native = QFile::encodeName(path);
  std::remove(native.constData());
  std::FILE* file = std::fopen(native.constData(), "wb");
  if (file == nullptr) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace tessarin::fuzzing
