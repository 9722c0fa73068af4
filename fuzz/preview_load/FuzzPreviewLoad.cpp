// Arbitrary bytes as the file the picker's preview control loads.
#include <QApplication>

#include "fuzz/FuzzMain.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tessarin::fuzzing::StartFuzzer<QApplication>(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tessarin::fuzzing::Verdict(tessarin::fuzzing::PreviewLoadOnce(data, size));
}
