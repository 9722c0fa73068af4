#pragma once
// The one map from what happened to the exit status of tessarin-convert.

#include <cstdint>
#include <optional>

#include "engine/run/Conversion.h"

namespace tessarin::cli {

enum class ExitStatus : int {
  Success = 0,            // every frame written, logo.c complete
  PictureUnreadable = 1,  // the picture cannot be read or decoded; nothing was touched
  Usage = 2,              // bad command line, a name that is not UTF-8, or a side output
                          // that names a file the run reads or writes
  OutputUnwritable = 3,   // the work directory, logo.c (or the echo picture, the timing
                          // header, the contact sheet) cannot be written, or the files do not fit
  FramesNotSaved = 4,     // some frames could not be saved, not read back, or were damaged
  OverBudget = 5,         // the pixel array (or the encoded frames, with --compress) would
                          // need more bytes than --max-bytes allows; nothing was replaced
  Interrupted = 128,      // plus the signal's number: 130 for SIGINT, 143 for SIGTERM; the run
                          // stopped before its end and nothing was replaced
};

// What a conversion came to, as the command line saw it.
struct Outcome {
  std::optional<RunResult> run;   // none: the run was never started
  bool pictureReadable = true;    // checked before anything is made
  bool withinBudget = true;       // likewise
  bool workDirMade = true;        // the parents of the work directory
  bool sideNamesUsable = true;    // no side output names a file the run reads or writes
  bool sideTargetsUsable = true;  // every side output's folder is there, none is a folder
  bool echoSaved = true;
  bool timingSaved = true;
  bool sheetSaved = true;
  std::uint32_t unsavedFrames = 0;  // includes frames lost to a failed reload
  std::uint32_t unreadFrames = 0;   // saved, but their words are missing from logo.c
  std::uint32_t damagedFrames = 0;  // written as far as a damaged picture holds them
};

// When several things went wrong, the worst one decides: a name that cannot be used, an
// unreadable picture, then a result over budget, then an unwritable output, then missing frames.
// A stopped run had no say in how it would have ended.
constexpr ExitStatus StatusOf(const Outcome& o) {
  if (o.run == RunResult::Stopped) return ExitStatus::Interrupted;
  if (o.run == RunResult::PathNotUtf8 || !o.sideNamesUsable) return ExitStatus::Usage;
  if (!o.pictureReadable || o.run == RunResult::PictureUnreadable) {
    return ExitStatus::PictureUnreadable;
  }
  if (!o.withinBudget || o.run == RunResult::OverBudget) return ExitStatus::OverBudget;
  if (!o.workDirMade || !o.sideTargetsUsable || o.run == RunResult::OutputUnopenable ||
      o.run == RunResult::NotEnoughSpace || o.run == RunResult::OutputIncomplete ||
      o.run == RunResult::NotPutInPlace || !o.echoSaved || !o.timingSaved || !o.sheetSaved) {
    return ExitStatus::OutputUnwritable;
  }
  if (o.unsavedFrames > 0 || o.unreadFrames > 0 || o.damagedFrames > 0 ||
      o.run == RunResult::ReloadFailed || o.run == RunResult::FramesMissing) {
    return ExitStatus::FramesNotSaved;
  }
  return ExitStatus::Success;
}

}  // namespace tessarin::cli
