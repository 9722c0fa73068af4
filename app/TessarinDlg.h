#pragma once
// The main dialog: three lists for the target size and pixel format, the File button that
// runs one conversion, and the echo canvas the frames are drawn on.

#include <QIcon>

#include "engine/Conversion.h"
#include "platform/widgets/Dialog.h"

namespace tessarin {

class CTessarinDlg : public CDialog, public ConversionHost {
  Q_OBJECT
 public:
  explicit CTessarinDlg(QWidget* parent = nullptr);

  // The about item (0x0010 to 0x001F) opens the about box; the rest as in any dialog.
  void OnSysCommand(unsigned nID, std::intptr_t lParam) override;
  // One conversion: pick a picture, convert it with the three choices, finish logo.c.
  void OnFileButton();

  QString GetWorkDirectory() const override;
  HWND GetEchoWindow() override;
  void OnFrameDone(std::uint32_t frameNumber, FrameResult result, const QString&) override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnInitDialog() override;
  void OnCommand(int nID) override;
  void OnPaint(QPaintEvent* event) override;

  QIcon m_hIcon;
  CComboBox m_comboWidth;
  CComboBox m_comboHeight;
  CStatic m_staticCanvas;
  CComboBox m_comboFormat;
};

}  // namespace tessarin
