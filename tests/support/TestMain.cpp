// The one main of every test executable: a real Qt application on the offscreen platform,
// the imaging layer started, and the test result as the exit status.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "engine/Imaging.h"

#ifdef TESSARIN_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TestApplication app(argc, argv);
  std::uintptr_t token = 0;
  tessarin::GdiplusStartupInput input;
  tessarin::GdiplusStartup(&token, &input, nullptr);
  return RUN_ALL_TESTS();
}
