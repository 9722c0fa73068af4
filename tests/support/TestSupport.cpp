/*
 * Gives the tests their file, process and image helpers. The file helpers report failure through
 * their return value, and FilesIn builds on ReadWholeFile. OpenDescriptors reads the process's own
 * descriptor table from /proc, and both OpenDescriptorCount and HeldOpen work from its list, so
 * these need Linux.
 */
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tessarin::testing {

QString TestOutputDir() {
  QString dir = qEnvironmentVariable("TESSARIN_TEST_OUTPUT");
  if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/tessarin-test-output");
  QDir().mkpath(dir);
  return dir;
}

QByteArray ReadWholeFile(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads the same as an empty one.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // QFile buffers what it writes, so the flush is what brings a full disk to light here.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes) == bytes.size() && file.flush();
}

QStringList OpenDescriptors() {
  QStringList targets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    // A descriptor closed while listing leads nowhere; it still counted when listed.
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    targets.append(QString::fromStdString(target.string()));
  }
  return targets;
}

int OpenDescriptorCount() { return static_cast<int>(OpenDescriptors().size()); }

bool HeldOpen(const QString& path) {
  // The links in /proc lead to resolved paths, so the path is resolved as well. A file that no
  // longer exists resolves to an empty string and counts as not held.
  const QString target = QFileInfo(path).canonicalFilePath();
  return !target.isEmpty() && OpenDescriptors().contains(target);
}

long PeakResidentMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB.
  return usage.ru_maxrss / 1024;
}

Files FilesIn(const QString& dir) {
  Files files;
  for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
    files[name] = ReadWholeFile(dir + u'/' + name);
  return files;
}

bool MakeInChild(bool (*make)()) {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and static destructors the child has inherited from the test
  // process.
  if (child == 0) _exit(make() ? 0 : 1);
  int status = 0;
  // A failed fork gives -1 and is never waited for. A child killed by a signal fails WIFEXITED and
  // so counts as a failure.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

QByteArray WithOrientation(const QByteArray& jpeg, int orientation) {
  QByteArray tiff("II*\0\x08\0\0\0", 8);              // little-endian, the first IFD at 8
  tiff += QByteArray("\x01\0", 2);                    // one entry
  tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);  // 0x0112 Orientation, one SHORT
  // The SHORT sits in the low bytes of a four-byte value field: orientation 6 is stored as 06 00
  // 00 00.
  tiff += char(orientation) + QByteArray(3, '\0') + QByteArray(4, '\0');  // no next IFD
  const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
  // The segment length counts its own two bytes but not the marker: 6 + 26 bytes of EXIF give 34,
  // written high byte first as 00 22.
  const int length = int(exif.size()) + 2;
  return jpeg.left(2) + "\xff\xe1" + char(length >> 8) + char(length & 0xff) + exif + jpeg.mid(2);
}

QByteArray EncodedImage(const QImage& image, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

}  // namespace tessarin::testing
