#pragma once
// The application object: start-up, the data the dialogs share, and the main dialog's run.

#include <QString>

#include <cstdint>

#include "platform/widgets/WinApp.h"

namespace tessarin {

class CTessarinApp : public CWinApp {
 public:
  CTessarinApp() = default;

  // Starts the imaging layer, sets the filter and the exe directory, runs the main dialog
  // modally; false, so the process ends when the dialog does.
  bool InitInstance() override;

  std::uintptr_t m_gdiplusToken = 0;
  QString m_strFilter;  // given to the import dialog
  QString m_strExeDir;  // the executable's folder with its trailing '/'; work/ goes there
};

extern CTessarinApp theApp;

}  // namespace tessarin
