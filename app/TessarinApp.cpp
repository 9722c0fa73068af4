/*
 * Start-up has a fixed order: the process is tuned, the imaging layer started, then the filter and
 * executable folder filled in, because CTessarinDlg reads both through theApp.
 */
#include "app/TessarinApp.h"

#include "app/TessarinDlg.h"
#include "engine/core/ProcessTuning.h"
#include "engine/imaging/Imaging.h"
#include "platform/Paths.h"

namespace tessarin {

CTessarinApp theApp;

bool CTessarinApp::InitInstance() {
  SetRegistryKey(QStringLiteral("应用程序向导生成的本地应用程序"));

  TuneProcess();
  GdiplusStartupInput input;
  GdiplusStartup(&m_gdiplusToken, &input, nullptr);

  m_strFilter = QStringLiteral(
      "Picture File(*.jpg;*.jpeg;*.jpe;*.bmp;*.png;*.gif;*.webp;*.apng)|"
      "*.jpg;*.jpeg;*.jpe;*.bmp;*.png;*.gif;*.webp;*.apng|All files(*)|*||");
  m_strExeDir = ExeDirectoryOf(GetModuleFileName());

  CTessarinDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  // dlg lives in this stack frame, so the pointer is dropped before it goes.
  m_pMainWnd = nullptr;
  return false;
}

}  // namespace tessarin
