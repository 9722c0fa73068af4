#pragma once
// Helpers of the tests that show real widgets.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/widgets/DialogTemplate.h"

namespace tessarin::testing {

// The preview control's parent as the import dialog is one: counts the reset messages the
// control sends it.
class ResetCounter : public QWidget {
 public:
  using QWidget::QWidget;
  int resets = 0;

 protected:
  bool event(QEvent* event) override;
};

// The control of a dialog template with the id; null when it has none.
const DialogControl* FindControl(const DialogTemplate& dialogTemplate, int id);
// Where a control of a template stands, in dialog units.
QRect DialogUnitsRect(const DialogControl& control);

// Acts once a modal window of type T is up. The modal run's own event loop drives the timer,
// so the test body simply runs the dialog after arming this. Gives up after a while, failing
// and ending whatever modal window is up, so a missing dialog cannot hang the run.
template <class T>
void WhenModal(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  auto polls = std::make_shared<int>(0);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, polls, act] {
    auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
    if (window != nullptr && window->isVisible()) {
      timer->stop();
      timer->deleteLater();
      act(window);
    } else if (++*polls > 2000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " appeared";
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->done(0);
    }
  });
  timer->start();
}

// The application font the tests lay dialogs out in, so that dialog units come out the same
// in every locale and on every machine.
void UseTestFont();

}  // namespace tessarin::testing
