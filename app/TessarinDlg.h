#pragma once
// The main dialog: three lists for the target size and pixel format, the File button that
// runs one conversion, and the echo canvas the frames are drawn on.

#include <QElapsedTimer>
#include <QIcon>
#include <QStringList>

#include "app/ConversionReport.h"
#include "app/DeviceSettings.h"
#include "engine/run/Conversion.h"
#include "platform/widgets/Dialog.h"

class QLabel;

namespace tessarin {

class InputBlocker;

class CTessarinDlg : public CDialog, public ConversionHost {
  Q_OBJECT
 public:
  explicit CTessarinDlg(QWidget* parent = nullptr);

  // The about item (0x0010 to 0x001F) opens the about box, the work-folder item (0x0020 to
  // 0x002F) the folder, the device item (0x0030 to 0x003F) the device window; the rest as in any
  // dialog.
  void OnSysCommand(unsigned nID, std::intptr_t lParam) override;
  // The device window; what it ends with by OK is kept for this and later runs of the program.
  void OnDeviceButton();
  // One conversion: pick a picture, convert it with the three choices, finish logo.c.
  void OnFileButton();
  // The conversion of the pictures once chosen, with the three choices: one file as it is,
  // several as the frames of one animation in their order. The canvas shows this run's frames
  // alone, the title tells the progress, the whole dialog keeps painting while it takes no
  // input, and the outcome is told.
  void ConvertPictures(const QStringList& files);
  void ConvertPicture(const QString& path) { ConvertPictures(QStringList{path}); }
  // Shows the work folder in the desktop's file manager.
  void OpenWorkFolder();
  // The offer to open the work folder that shows after a run.
  QLabel* WorkFolderLink() const { return m_pWorkFolderLink; }

  QString GetWorkDirectory() const override;
  DeviceChoices GetDeviceChoices() const override;
  HWND GetEchoWindow() override;
  void OnFrameDone(std::uint32_t frameNumber, FrameResult result, const QString& reason) override;
  void OnRunDone(RunResult result, const QString& reason) override;
  void OnFramesPacked(const PackedFrames& packed) override;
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
  bool RefusedByDeviceChoices(const QStringList& files);
  // How the report names the files: one by its own name, several as one animation.
  static ConversionReport ReportFor(const QStringList& files, const QString& workFolder, int width,
                                    int height, std::uint8_t format);
  QString Caption() const;
  void SetControlsEnabled(bool enabled);
  // Runs the engine on the files; the report has what came of it.
  void RunPictures(const QStringList& files, int width, int height, std::uint8_t format);
  void ShowProgress(std::uint32_t frameNumber);

  QString m_strWorkDir;  // where the current or last conversion writes
  ConversionReport m_report;
  DeviceWindowChoices m_device;     // the device window's, as remembered
  InputBlocker* m_pBusy = nullptr;  // while converting
  bool m_bTitleWaits = false;       // the title says the run waits for the work folder
  QElapsedTimer m_sinceProgress;    // since the title last told the progress
  QLabel* m_pWorkFolderLink = nullptr;
};

}  // namespace tessarin
