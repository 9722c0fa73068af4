#pragma once
// The picture files of a folder, in the order a person reads their names.

#include <QString>
#include <QStringList>

namespace tessarin::imaging {

// The picture files directly in `folder` (by their suffixes; hidden files left out), as paths
// in natural order: digits compare as numbers, so 2.png comes before 10.png.
QStringList PictureFilesIn(const QString& folder);

// Natural order of file names, the same whatever the user's locale.
bool NaturalLess(const QString& a, const QString& b);

}  // namespace tessarin::imaging
