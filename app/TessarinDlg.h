#pragma once
// The main dialog: three lists for the target size and pixel format, the File button that
// runs one conversion, and the echo canvas the frames are drawn on.

#include <QIcon>

#include "app/ConversionReport.h"
#include "app/DeviceSettings.h"
#include "engine/run/Conversion.h"
#include "platform/widgets/Dialog.h"

namespace tessarin {

class InputBlocker;

class CTessarinDlg : public CDialog, public ConversionHost {
  Q_OBJECT
 public:
  explicit CTessarinDlg(QWidget* parent = nullptr);

  // The about item (0x0010 to 0x001F) opens the about box, the device item (0x0020 to 0x002F)
  // the device window; the rest as in any dialog.
  void OnSysCommand(unsigned nID, std::intptr_t lParam) override;
  // The device window; what it ends with by OK is kept for this and later runs of the program.
  void OnDeviceButton();
  // One conversion: pick a picture, convert it with the three choices, finish logo.c.
  void OnFileButton();
  // The conversion of a picture once chosen (chosenCount files; path is their folder when
  // there are several), with the three choices: the canvas shows this run's frames alone, the
  // whole dialog keeps painting while it takes no input, and the outcome is told.
  void ConvertPicture(const QString& path, int chosenCount = 1);

  QString GetWorkDirectory() const override;
  DeviceChoices GetDeviceChoices() const override;
  HWND GetEchoWindow() override;
  void OnFrameDone(std::uint32_t frameNumber, FrameResult result, const QString& reason) override;
  void OnRunDone(RunResult result, const QString& reason) override;
  void OnWaitForWorkFolder() override;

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

 private:
  void TellOutcome();
  // What the command line refuses before writing anything, told as a failed conversion.
  bool RefusedByDeviceChoices(const QString& path, int chosenCount);
  QString Caption() const;

  QString m_strWorkDir;  // where the current or last conversion writes
  ConversionReport m_report;
  DeviceWindowChoices m_device;     // the device window's, as remembered
  InputBlocker* m_pBusy = nullptr;  // while converting
  bool m_bTitleWaits = false;       // the title says the run waits for the work folder
};

}  // namespace tessarin
