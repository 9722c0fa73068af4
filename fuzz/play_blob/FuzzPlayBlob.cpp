// Arbitrary bytes as a frame codec blob, played by the player.
#include <QGuiApplication>

#include "fuzz/FuzzMain.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tessarin::fuzzing::StartFuzzer<QGuiApplication>(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tessarin::fuzzing::Verdict(tessarin::fuzzing::PlayBlobOnce(data, size));
}
