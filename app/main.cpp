#include <QApplication>

#include "app/TessarinApp.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Lets the desktop match the windows to the installed entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.tessarin.Tessarin"));
  return tessarin::theApp.Run();
}
