#pragma once
// One conversion: a picture file to numbered frame BMP files in the work directory, the echo
// of every frame, and the words of logo.c.

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/decode/DecoderCache.h"
#include "engine/decode/Picture.h"
#include "engine/device/DeviceChoices.h"
#include "engine/device/FrameOptions.h"
#include "engine/imaging/Imaging.h"
#include "engine/output/FrameBmp.h"
#include "engine/output/WorkFolder.h"
#include "platform/DeviceContext.h"

namespace tessarin {

// What the run keeps between its steps; lives as long as its host.
struct ConversionState {
  BitmapPtr m_pImage;  // the current image, or none
  std::uint32_t m_nFrameWidth = 0;
  std::uint32_t m_nFrameHeight = 0;
  std::uint32_t m_nFrameCount = 0;
  std::uint32_t m_nFrameIndex = 0;  // frames begun in this run
};

enum class FrameResult {
  Saved,             // saved, separator and words written
  NotSaved,          // the frame BMP file could not be made or saved; the run goes on
  LoadFailed,        // the picture could not be loaded again; the run ends here
  SavedNotReadBack,  // saved, but the reader could not open it again: an empty block
  Damaged,           // saved and written as decoded, but the decoder found damaged or missing data
};

// Only a completed run changes the result in the work folder; every other outcome leaves the
// files of the earlier run there as they were.
enum class RunResult {
  Completed,          // every frame saved and read back; its files replaced the earlier ones
  PictureUnreadable,  // the first load failed: nothing was touched
  OutputUnopenable,   // the work folder or logo.c cannot be written: no frame processed
  ReloadFailed,       // a later load failed: nothing was replaced
  FramesMissing,      // every frame processed, some not saved or not read back: nothing replaced
  NotEnoughSpace,     // the files would not fit on the disk: nothing was written
  OutputIncomplete,   // logo.c, or a side file of the host, could not be written whole:
                      // nothing was replaced
  NotPutInPlace,      // the files could not take their names; the reason says what was kept
  OverBudget,         // the encoded frames take more bytes than the budget: nothing replaced
  PathNotUtf8,        // the picture's or the work folder's name is not UTF-8: nothing touched
  Stopped,            // its host asked it to stop before its end: nothing was replaced
};

// The side of the main dialog (or of the command line) that the run works on.
class ConversionHost : public EchoHost {
 public:
  // Where frame files and logo.c go, without a trailing '/'.
  virtual QString GetWorkDirectory() const = 0;
  // Every device choice of the run: the frames, logo.c's names and form, the files that go
  // with it; the defaults are the dialog's.
  virtual DeviceChoices GetDeviceChoices() const { return {}; }
  // How frames are fitted, reduced and laid out as words; the defaults are the dialog's.
  virtual FrameOptions GetFrameOptions() const { return GetDeviceChoices().frame; }
  WordLayout GetWordLayout() const final { return GetFrameOptions().Words(); }
  // Threads for the frames' own work; 0 for the default (ConversionThreads).
  virtual unsigned GetThreadCount() const { return 0; }
  // Where the run keeps the picture's decoder, for the host to ask it more afterwards (its
  // timing, say); none: the run keeps it for itself alone. Its thread count is the run's.
  virtual imaging::DecoderCache* GetDecoderCache() { return nullptr; }
  // Asked before each frame and after the wait for the work folder: true ends the run there,
  // once the frames in flight are finished, with its temporaries removed (RunResult::Stopped).
  virtual bool StopRequested() const { return false; }

  // Files of the host's own that go with the run's result, at most this large for a run of
  // `frameCount` frames: the room check counts them with the run's files.
  struct SideOutputSize {
    QString path;
    std::uint64_t maxBytes = 0;
  };
  virtual std::vector<SideOutputSize> SideOutputSizes(std::uint32_t /*frameCount*/) const {
    return {};
  }
  // Writes those files through `sink` once every frame and logo.c are written, before any file
  // takes its place; false, with the reason naming the file, replaces nothing.
  virtual bool WriteSideOutputs(SideOutputSink& /*sink*/, QString& /*reason*/) { return true; }

  // Observers of the run. `reason` says what went wrong, naming the file it concerns (the
  // decoder's own words where it has any); empty when everything went as it should.
  virtual void OnFrameDone(std::uint32_t /*frameNumber*/, FrameResult /*result*/,
                           const QString& /*reason*/) {}
  virtual void OnRunDone(RunResult /*result*/, const QString& /*reason*/) {}
  // Another run holds the work folder; this one waits until it is done. Called once, before
  // the wait.
  virtual void OnWaitForWorkFolder() {}
  // The frames were encoded (a run that compresses). Called before the budget is checked and
  // anything takes its place.
  struct PackedFrames {
    std::uint64_t bytes = 0;               // of the encoded frames, what the budget counts
    std::uint64_t rawBytes = 0;            // of their words
    std::string encodings;                 // which, e.g. "lz4 12, delta 36, palette of 16 colours"
    std::uint32_t framesWithinBudget = 0;  // about how many would fit, with a budget
  };
  virtual void OnFramesPacked(const PackedFrames& /*packed*/) {}

  ConversionState m_conversion;
};

// Writes the frame files and logo.c under temporary names, holding the work folder for itself,
// and puts them in place when the whole result is there. The output stream is closed again
// when it returns, whatever happened.
void RunConversion(ConversionHost& dialog, const imaging::Picture& picture, int width, int height,
                   std::uint8_t pixelFormatChoice);

inline constexpr unsigned kMaxConversionThreads = 256;
// Workers by default, at most (fewer on machines with fewer cores).
inline constexpr unsigned kDefaultConversionThreads = 4;

// The threads a run uses: `asked` when it is not 0, else one per core up to
// kDefaultConversionThreads. One thread does every frame's work in turn on the run's own.
unsigned ConversionThreads(unsigned asked);

// Sets the frame index to 0 and the frame count from the current image.
void CountFrames(ConversionHost& dialog);

// The pixel format of a pixel format choice: 0, 1, anything else.
PixelFormat PixelFormatOfChoice(std::uint8_t pixelFormatChoice);

// The frame BMP file of a 1-based frame number: workDir (ending in '/'), the number with at
// least four digits, ".bmp".
QString FrameBmpPath(const QString& workDir, std::uint32_t frameNumber);

}  // namespace tessarin
