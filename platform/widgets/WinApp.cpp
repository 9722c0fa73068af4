/*
 * Runs start-up first and enters Qt's event loop only if InitInstance returned true.
 */
#include "platform/widgets/WinApp.h"

#include <QApplication>

namespace tessarin {

int CWinApp::Run() {
  if (!InitInstance()) return 0;
  return QApplication::exec();
}

void CWinApp::SetRegistryKey(const QString& key) { QCoreApplication::setOrganizationName(key); }

}  // namespace tessarin
