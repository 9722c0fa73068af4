#pragma once
// One frame's own work, independent of the picture and of every other frame: converted,
// stretched (or fitted), saved under its temporary name and read back. Any thread may do it:
// it touches neither the stream nor the window nor the host.

#include <QString>

#include <cstdint>

#include "engine/device/FrameOptions.h"
#include "engine/imaging/Imaging.h"
#include "engine/output/FrameBmp.h"
#include "engine/run/Conversion.h"
#include "engine/run/FrameWordStore.h"

namespace tessarin {

struct FrameOutcome {
  FrameResult result;
  QString reason;
};

// The reason of the failure recorded on this thread, behind the step that failed unless it is
// the saving itself (step null).
FrameOutcome NotSaved(const char* step, Status status);

// What a frame's own work needs: the decoder's images stay on the run's thread, the rendered
// frame is a bitmap of its own.
struct FrameJob {
  std::uint32_t number = 0;  // 1-based
  BitmapPtr render;
  int frameWidth = 0;
  int frameHeight = 0;
  QString framePath;  // the temporary name; empty, with the reason, when there is none
  QString unplaceable;
  bool keepConverted = false;  // the run's last frame: its converted bitmap stays the current image
  const FrameWordStore* words = nullptr;  // takes the frame's words in place of logo.c's block
};

// A frame's work done, waiting for its turn at the stream, the echo and the observers.
struct FrameDone {
  std::uint32_t number = 0;
  FrameOutcome outcome{FrameResult::NotSaved, {}};
  bool saved = false;  // the separator, the echo and the words are still to come
  FrameBmpReadBack readBack;
  BitmapPtr converted;
  QString damage;
  QString wordsLost;  // why the word store did not get the frame's words; empty when it did
};

// The frame rendered on the run's thread, converted to `format`, stretched (or fitted as
// `options` say) to width x height, saved and read back (for the echo too when `forEcho`).
FrameDone ConvertAndSaveFrame(FrameJob job, int width, int height, PixelFormat format,
                              const FrameOptions& options, bool forEcho);

// About what a frame's own work holds while it is in flight: the rendered frame, the stretched
// one in 32 bits and reduced, and the block of words.
std::uint64_t FrameWorkBytes(std::uint32_t frameWidth, std::uint32_t frameHeight, int width,
                             int height);

// A new bitmap of width x height in the image's own pixel format, the whole image stretched
// into it; none when it cannot be made.
Status ScaleToSize(GpImage* image, int width, int height, BitmapPtr& scaled);

// Saves with the encoder whose MIME type is "image/bmp".
Status SaveAsBmp(GpImage* bitmap, const QString& path);

}  // namespace tessarin
