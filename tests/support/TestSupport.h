#pragma once
// Small helpers every test area uses.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <map>
#include <ostream>

namespace tessarin::testing {

// A folder in the build tree for files a person may want to look at after a run
// (screenshots, generated sources); made when missing.
QString TestOutputDir();

QByteArray ReadWholeFile(const QString& path);
bool WriteWholeFile(const QString& path, const QByteArray& bytes);
// The image as a file of `format` ("PNG", "JPEG", ...) would hold it, by Qt's writer.
QByteArray EncodedImage(const QImage& image, const char* format, int quality = -1);

// The JPEG with an EXIF block (APP1) holding only its orientation, right after its start.
QByteArray WithOrientation(const QByteArray& jpeg, int orientation);

// What this process holds open: where each of its descriptors leads. The listing's own
// descriptor is among them, so counts taken before and after a call compare.
QStringList OpenDescriptors();
int OpenDescriptorCount();
// Whether this process holds a descriptor open on the file.
bool HeldOpen(const QString& path);

// Every file in dir by name, hidden ones included, with its bytes.
using Files = std::map<QString, QByteArray>;
Files FilesIn(const QString& dir);

// Runs `make` in a child process and says whether it succeeded: generators that hold whole
// animations in memory keep that out of a benchmark's own peak.
bool MakeInChild(bool (*make)());

// The process's peak resident memory so far, in MiB.
long PeakResidentMb();

}  // namespace tessarin::testing

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
