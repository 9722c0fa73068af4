#pragma once
// The files a run's device choices add to its result: logo.h, logo_player.h, the timing
// header, the raw file of the encoded frames and the contact sheet. Each is written under a
// temporary name through the run's sink once logo.c is written, and takes its place with the run's
// own files or not at all; those an earlier run made and this one does not are taken out of the
// result with it.

#include <QString>

#include <cstdint>
#include <vector>

#include "engine/decode/DecoderCache.h"
#include "engine/decode/Picture.h"
#include "engine/device/DeviceChoices.h"
#include "engine/output/WorkFolder.h"
#include "engine/run/Conversion.h"

namespace tessarin {

// What the files are made of.
struct DeviceOutputSource {
  const imaging::Picture* picture = nullptr;
  imaging::DecoderCache* cache = nullptr;  // the decoders that decoded it, for its timing
  int width = 0;
  int height = 0;
  std::uint32_t frameCount = 0;
  std::uint64_t words = 0;                             // in logo.c's array
  const std::vector<std::uint32_t>* blocks = nullptr;  // frame numbers with a block in logo.c
  QString workDir;                                     // without a trailing '/'
  const EncodedAnimation* encoded = nullptr;           // a run that compresses: its frames
};

// Where they go and at most how large, for the room check.
std::vector<ConversionHost::SideOutputSize> DeviceOutputSizes(const DeviceChoices& choices,
                                                              const DeviceOutputSource& source);

// Writes them through `sink`; false, with the reason naming the file, when one cannot be.
bool WriteDeviceOutputs(const DeviceChoices& choices, const DeviceOutputSource& source,
                        SideOutputSink& sink, QString& reason);

// Takes out of the result the files in the work folder that an earlier run wrote and this one
// does not (logo.h without --header, logo_player.h without compression).
void WithdrawStaleOutputs(const DeviceChoices& choices, WorkFolder& folder);

}  // namespace tessarin
