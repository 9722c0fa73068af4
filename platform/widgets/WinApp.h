#pragma once
// The application object's base: start-up work in InitInstance, the main window, and the
// name the application's settings would be kept under.

#include <QString>

class QWidget;

namespace tessarin {

class CWinApp {
 public:
  virtual ~CWinApp() = default;

  // False: no message loop follows and the process ends.
  virtual bool InitInstance() { return true; }
  // Runs InitInstance, then the event loop when it asked for one; the process's exit status.
  int Run();

  QWidget* m_pMainWnd = nullptr;

 protected:
  // Names the organisation settings would go under; nothing is stored here.
  void SetRegistryKey(const QString& key);
};

}  // namespace tessarin
