// The one main of every test executable: a real Qt application on the offscreen platform,
// with folders of the build tree for what it stores, the imaging layer started, and the test
// result as the exit status.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "engine/core/ProcessTuning.h"
#include "engine/imaging/Imaging.h"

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
  // What Qt stores (settings, runtime files) stays in the build tree, never the user's own;
  // the processes the tests start inherit it.
  qputenv("XDG_CONFIG_HOME", TESSARIN_TEST_HOME "/config");
  qputenv("XDG_RUNTIME_DIR", TESSARIN_TEST_HOME "/runtime");
  if (qEnvironmentVariableIsEmpty("TESSARIN_TEST_OUTPUT"))
    qputenv("TESSARIN_TEST_OUTPUT", TESSARIN_TEST_OUTPUT_DIR);
  TestApplication app(argc, argv);
  std::uintptr_t token = 0;
  tessarin::TuneProcess();
  tessarin::GdiplusStartupInput input;
  tessarin::GdiplusStartup(&token, &input, nullptr);
  return RUN_ALL_TESTS();
}
