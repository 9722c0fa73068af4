#pragma once
// The shared start of every fuzzer: a Qt application of the given kind on the offscreen
// platform (created once, never destroyed: libFuzzer may exit from anywhere), the imaging
// layer started, and the decoders held to a small allocation limit
// (TESSARIN_FUZZ_ALLOCATION_MB, 8 by default): a picture of a million pixels reaches every
// path a larger one does, and big renders under the sanitizers only slow the search down.
// Qt's warnings about broken files are dropped: every other input draws some, and writing
// them costs more than the input itself.

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/entries/FuzzEntries.h"

namespace tessarin::fuzzing {

inline void DropWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) return;
  std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
  std::abort();
}

template <class Application>
void StartFuzzer(int* argc, char*** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("TESSARIN_FUZZ_QT_WARNINGS"))
    qInstallMessageHandler(DropWarnings);
  static Application* app = new Application(*argc, *argv);
  (void)app;
  bool ok = false;
  const int limitMb = qEnvironmentVariableIntValue("TESSARIN_FUZZ_ALLOCATION_MB", &ok);
  StartImaging(ok && limitMb > 0 ? limitMb : 8);
}

// Aborts with the entry's complaint, so libFuzzer keeps the input.
inline int Verdict(const std::string& problem) {
  if (problem.empty()) return 0;
  std::fprintf(stderr, "fuzz: unsound handling: %s\n", problem.c_str());
  std::abort();
}

}  // namespace tessarin::fuzzing

// Sanitizer settings for a fuzzer run by hand; ASAN_OPTIONS and UBSAN_OPTIONS add to them.
// Defined here because every fuzzer includes this header from its one source file. Qt frees
// its plugin and font caches only at exit, so leaks are looked for per input, not at exit.
extern "C" const char* __asan_default_options() {
  return "abort_on_error=1:allocator_may_return_null=1:detect_stack_use_after_return=1:"
         "check_initialization_order=1:strict_string_checks=1:leak_check_at_exit=0";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
