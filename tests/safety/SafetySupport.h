#pragma once
// What the safety tests share: a work folder's files as they stand, and pictures made in code.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <ostream>

namespace tessarin::testing {

// Every file in dir by name, hidden ones included, with its bytes.
using Files = std::map<QString, QByteArray>;
Files FilesIn(const QString& dir);

// The temporaries a run left in dir.
QStringList TemporariesIn(const QString& dir);

// An animation of `frames` frames of width x height: a background of its own per frame and a
// square that moves; `seed` gives another animation of the same shape.
bool WriteAnimation(const QString& path, int frames, int width, int height, int seed = 0);

}  // namespace tessarin::testing

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
