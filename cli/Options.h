#pragma once
// The command line of tessarin-convert, parsed into the choices of one conversion.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "engine/device/DeviceChecks.h"
#include "engine/device/DeviceChoices.h"
#include "engine/device/FrameOptions.h"
#include "engine/run/Conversion.h"

namespace tessarin::cli {

inline constexpr int kMinSize = 1;
inline constexpr int kMaxSize = 8192;

struct Options {
  // One picture, several pictures taken as the frames of one animation, or one folder of them.
  QStringList pictures;
  int width = 200;  // the dialog's first entries
  int height = 100;
  std::uint8_t pixelFormatChoice = 0;
  QString workDir = QStringLiteral("work");
  QString echoPath;  // empty: no echo picture
  bool quiet = false;
  unsigned threads = 0;                   // 0: the engine's default
  FrameOptions frame;                     // defaults: the dialog's frames and words
  QString timingPath;                     // empty: no timing header
  std::optional<std::uint64_t> maxBytes;  // the pixel array's budget, if any
  QString contactSheetPath;               // empty: no contact sheet
  LogoStyle logo;                         // names, qualifier, alignment, logo.h
  CodecOptions codec;                     // none: logo.c holds the words as they are
  QString rawPath;                        // empty: no raw file of the encoded frames

  // The choices the run takes for the device, as the options give them.
  DeviceChoices Device() const;
};

struct ParsedCommandLine {
  enum class Action { Convert, ShowHelp, ShowVersion, UsageError };
  Action action = Action::UsageError;
  Options options;
  QString helpText;      // for ShowHelp
  QString error;         // for UsageError: one line, without the program name
  QStringList warnings;  // lines to tell before converting, without the program name
};

// arguments include the program name first, as QCoreApplication::arguments() gives them.
// environmentThreads: TESSARIN_THREADS, the thread count when --threads gives none; a value
// that is not a count is warned about and the default taken.
ParsedCommandLine ParseCommandLine(const QStringList& arguments,
                                   const QString& environmentThreads = {});

using tessarin::PixelFormatChoiceOf;

}  // namespace tessarin::cli
