/*
 * Converts a template's font and dialog units into pixels. DialogFont picks the font,
 * DialogBaseUnits measures it, and MapDialogRect scales rectangles by that measure; LineHeight
 * separately measures a line of mixed Latin and Chinese text.
 */
#include "platform/widgets/DialogTemplate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTextLayout>

#include <cmath>

namespace tessarin {

QSize DialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  static const QString kAlphabet =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Rounded average over both alphabets, as dialog managers have always measured it.
  const int width = (metrics.horizontalAdvance(kAlphabet) / 26 + 1) / 2;
  // An alphabet advance of 390 gives 390 / 26 = 15, then (15 + 1) / 2 = 8, rounding 7.5 up. The
  // minimum of 1 keeps a font without metrics from collapsing every control to nothing.
  return {qMax(1, width), qMax(1, metrics.height())};
}

QRect MapDialogRect(const QRect& dialogUnits, QSize baseUnits) {
  // Multiplies before dividing to keep precision: with a base width of 7, 50 units give 350 / 4 =
  // 87 pixels.
  const auto mapX = [&](int v) { return v * baseUnits.width() / 4; };
  const auto mapY = [&](int v) { return v * baseUnits.height() / 8; };
  return {mapX(dialogUnits.x()), mapY(dialogUnits.y()), mapX(dialogUnits.width()),
          mapY(dialogUnits.height())};
}

int LineHeight(const QFont& font) {
  // Descenders in Latin, and the CJK fallback, whose line is taller than most Latin fonts'.
  QTextLayout layout(QStringLiteral("Ågjpqy 玫瑰图片"), font);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  const int laidOut = line.isValid() ? static_cast<int>(std::ceil(line.height())) : 0;
  return qMax(laidOut, QFontMetrics(font).height());
}

QFont DialogFont(const DialogTemplate& dialogTemplate) {
  QFont font = QApplication::font();
  // This one name keeps the application font's family.
  if (dialogTemplate.fontName != QLatin1String("MS Shell Dlg"))
    font.setFamily(dialogTemplate.fontName);
  font.setPointSize(dialogTemplate.pointSize);
  if (dialogTemplate.weight >= 700) font.setBold(true);
  font.setItalic(dialogTemplate.italic);
  return font;
}

}  // namespace tessarin
