#pragma once

#include "platform/widgets/Dialog.h"

namespace tessarin {

// The program's icon, name and version; its button, Enter, Escape and Close end it.
class CAboutDlg : public CDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
};

}  // namespace tessarin
