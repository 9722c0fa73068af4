#pragma once
// File-type filters written the class library's way, "Text(*.txt)|*.txt|All(*.*)|*.*||",
// in the form a Qt file dialog takes.

#include <QString>
#include <QStringList>

namespace tessarin {

// One Qt name filter per description/pattern pair: "Text (*.txt)". A pattern list written
// with ';' between its patterns is given with spaces; a description's own parenthesised
// pattern list is replaced by the pair's patterns. Pairs without patterns are left out.
QStringList NameFiltersFromFilter(const QString& filter);

}  // namespace tessarin
