#include <QApplication>

#include "app/TessarinApp.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return tessarin::theApp.Run();
}
