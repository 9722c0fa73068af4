#pragma once
// Helpers of the tests that show real widgets.

#include <QRect>
#include <QWidget>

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

// The application font the tests lay dialogs out in, so that dialog units come out the same
// in every locale and on every machine.
void UseTestFont();

}  // namespace tessarin::testing
