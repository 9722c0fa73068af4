#include "platform/widgets/DialogTemplate.h"

#include <QApplication>
#include <QFontMetrics>

namespace tessarin {

QSize DialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  static const QString kAlphabet =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Rounded average over both alphabets, as dialog managers have always measured it.
  const int width = (metrics.horizontalAdvance(kAlphabet) / 26 + 1) / 2;
  return {qMax(1, width), qMax(1, metrics.height())};
}

QRect MapDialogRect(const QRect& dialogUnits, QSize baseUnits) {
  const auto mapX = [&](int v) { return v * baseUnits.width() / 4; };
  const auto mapY = [&](int v) { return v * baseUnits.height() / 8; };
  return {mapX(dialogUnits.x()), mapY(dialogUnits.y()), mapX(dialogUnits.width()),
          mapY(dialogUnits.height())};
}

QFont DialogFont(const DialogTemplate& dialogTemplate) {
  QFont font = QApplication::font();
  if (dialogTemplate.fontName != QLatin1String("MS Shell Dlg"))
    font.setFamily(dialogTemplate.fontName);
  font.setPointSize(dialogTemplate.pointSize);
  if (dialogTemplate.weight >= 700) font.setBold(true);
  font.setItalic(dialogTemplate.italic);
  return font;
}

}  // namespace tessarin
