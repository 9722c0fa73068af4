#include "platform/widgets/FileFilter.h"

namespace tessarin {

QStringList NameFiltersFromFilter(const QString& filter) {
  QStringList result;
  // The list ends at the first empty field ("||"), as the class library reads it.
  const QStringList fields = filter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
    QString description = fields[i].trimmed();
    if (description.isEmpty()) break;
    QStringList patterns = fields[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) pattern = pattern.trimmed();
    patterns.removeAll(QString());
    if (patterns.isEmpty()) continue;
    // Qt reads the patterns from the last parentheses; a description that shows them
    // already would otherwise say them twice.
    if (description.endsWith(QLatin1Char(')'))) {
      const qsizetype open = description.lastIndexOf(QLatin1Char('('));
      if (open > 0) description = description.left(open).trimmed();
    }
    result.append(description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                  QLatin1Char(')'));
  }
  return result;
}

}  // namespace tessarin
