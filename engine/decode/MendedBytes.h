#pragma once
// Files that Qt's readers get wrong, put into the form those readers get right, as other
// decoders read them: nothing is decoded here, only headers and codes laid out anew.

#include <QByteArray>
#include <QString>

namespace tessarin::imaging {

// A BMP that Qt's reader scrambles, as a BMP it reads right: an OS/2 1.x file (12-byte core
// header) whose palette is shorter than its bit depth allows, in a Windows info header; an
// RLE8 file whose runs reach past the end of their row, the runs cut at the row's end. False,
// `mended` untouched, for every other file.
bool MendBmp(const QByteArray& file, QByteArray& mended);
// Whether MendBmp may mend the file that starts with `head` (its first kBmpHeadBytes bytes, or
// all of a shorter file): only then need it be read whole.
inline constexpr int kBmpHeadBytes = 34;
bool MayMendBmp(const QByteArray& head);

// An animated WebP that ends inside its chunks, as the whole file of the frames it holds
// complete; `damage` says what is missing. False for a whole file, a still, or a file holding
// no complete frame.
bool MendCutWebp(const QByteArray& file, QByteArray& mended, QString& damage);

}  // namespace tessarin::imaging
