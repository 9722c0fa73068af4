#include "platform/widgets/InputBlocker.h"

#include <QCoreApplication>
#include <QEvent>

namespace tessarin {

InputBlocker::InputBlocker() {
  QCoreApplication::instance()->installEventFilter(this);
  m_sincePump.start();
}

InputBlocker::~InputBlocker() {
  // What the user did meanwhile and the window system has not handed over yet goes too.
  Pump();
  QCoreApplication::instance()->removeEventFilter(this);
}

void InputBlocker::Pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  m_sincePump.restart();
}

bool InputBlocker::PumpEvery(int intervalMs) {
  if (m_sincePump.elapsed() < intervalMs) return false;
  Pump();
  return true;
}

bool InputBlocker::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
      return true;
    case QEvent::Close:
      // The window manager's close button; a program closing its own windows is let through.
      return event->spontaneous();
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace tessarin
