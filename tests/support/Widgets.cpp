#include "tests/support/Widgets.h"

#include <QApplication>
#include <QEvent>
#include <QFont>

#include "picker/ImagePreviewStatic.h"

namespace tessarin::testing {

bool ResetCounter::event(QEvent* event) {
  if (event->type() == WM_PREVIEW_RESET) {
    ++resets;
    return true;
  }
  return QWidget::event(event);
}

void UseTestFont() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9)); }

}  // namespace tessarin::testing
