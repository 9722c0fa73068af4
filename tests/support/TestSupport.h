#pragma once
// Small helpers every test area uses.

#include <QByteArray>
#include <QString>

namespace tessarin::testing {

// A folder in the build tree for files a person may want to look at after a run
// (screenshots, generated sources); made when missing.
QString TestOutputDir();

QByteArray ReadWholeFile(const QString& path);
bool WriteWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace tessarin::testing
