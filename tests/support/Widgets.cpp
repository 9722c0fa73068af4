/*
 * Support for widget tests: a parent that counts preview resets, lookups in dialog templates, and
 * a fixed application font.
 */
#include "tests/support/Widgets.h"

#include <QApplication>
#include <QEvent>
#include <QFont>

#include "picker/ImagePreviewStatic.h"

namespace tessarin::testing {

bool ResetCounter::event(QEvent* event) {
  if (event->type() == WM_PREVIEW_RESET) {
    ++resets;
    // Handled here, so QWidget never sees the message.
    return true;
  }
  return QWidget::event(event);
}

const DialogControl* FindControl(const DialogTemplate& dialogTemplate, int id) {
  // The first match wins; the pointer leads into the template, which must outlive it.
  for (const DialogControl& control : dialogTemplate.controls)
    if (control.id == id) return &control;
  return nullptr;
}

QRect DialogUnitsRect(const DialogControl& control) {
  return {control.x, control.y, control.cx, control.cy};
}

void UseTestFont() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9)); }

}  // namespace tessarin::testing
