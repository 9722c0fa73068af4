#pragma once
// Every choice that readies a conversion for a device, in one plain value: how the frames are
// made, how logo.c names, places and packs them, and which files go with it. A host hands it to
// the run, which writes every file it asks for as part of its one result; the defaults are the
// dialog's conversion, every file as it always was.

#include <QString>

#include <cstdint>
#include <optional>

#include "engine/device/FrameOptions.h"
#include "engine/output/FrameCodec.h"
#include "engine/output/LogoStyle.h"

namespace tessarin {

struct DeviceChoices {
  FrameOptions frame;
  LogoStyle logo;                         // names, qualifier, alignment, logo.h
  CodecOptions codec;                     // none: logo.c holds the words as they are
  QString rawPath;                        // empty: no raw file of the encoded frames
  QString timingPath;                     // empty: no timing header
  QString contactSheetPath;               // empty: no contact sheet
  std::optional<std::uint64_t> maxBytes;  // what the frames may take in flash, if limited

  bool Compresses() const { return codec.mode != CompressMode::None; }
};

}  // namespace tessarin
