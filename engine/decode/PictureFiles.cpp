#include "engine/decode/PictureFiles.h"

#include <QCollator>
#include <QDir>
#include <QImageReader>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace tessarin::imaging {

bool NaturalLess(const QString& a, const QString& b) {
  // One per thread: a collator may not be shared between threads.
  thread_local const QCollator collator = [] {
    QCollator c{QLocale(QLocale::English, QLocale::UnitedStates)};
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  const int order = collator.compare(a, b);
  // Names the collation finds equal (a2 and a02, say) still get one order.
  return order != 0 ? order < 0 : a < b;
}

QStringList PictureFilesIn(const QString& folder) {
  QSet<QString> suffixes;
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    suffixes.insert(QString::fromLatin1(format).toLower());
  // Formats the imaging layer reads beside Qt's own.
  suffixes << QStringLiteral("apng");

  const QDir dir(folder);
  QStringList names;
  for (const QString& name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0 && suffixes.contains(name.mid(dot + 1).toLower())) names << name;
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  QStringList paths;
  paths.reserve(names.size());
  for (const QString& name : names) paths << dir.filePath(name);
  return paths;
}

}  // namespace tessarin::imaging
